#pragma once

#include "Platform/ApplicationCatalog.h"
#include "State/ExcludedApplication.h"

#include <QDialog>
#include <functional>
#include <optional>
#include <vector>

class QLineEdit;
class QListWidget;
class QPushButton;

namespace leafshade {

// A modal chooser of one application to exclude: a searchable list of the
// installed applications, and a way to pick an application's desktop entry
// anywhere on disk.
class ApplicationChooser final : public QDialog {
    Q_OBJECT
public:
    explicit ApplicationChooser(const ApplicationCatalog& catalog, QWidget* parent = nullptr);

    // The application chosen once the dialog was accepted.
    const std::optional<InstalledApplication>& chosen() const { return m_chosen; }

    // Runs the chooser modally. Empty when the person cancels, or picks a file
    // that describes no application, or one without an ID: nothing to add and
    // nothing to say.
    static std::optional<ExcludedApplication> choose(const ApplicationCatalog& catalog, QWidget* parent);

    // The record kept for a chosen application. The name falls back to the
    // file name without its extension when the entry gives none.
    static std::optional<ExcludedApplication> excludedApplication(const InstalledApplication& application);

    // How "Choose File…" asks for a desktop entry: the path, or nothing when
    // the person cancels. A file dialog unless replaced (tests answer at once
    // rather than run a second modal loop inside the chooser's).
    using FilePicker = std::function<std::optional<QString>(ApplicationChooser&)>;
    void setFilePicker(FilePicker picker) { m_pickFile = std::move(picker); }

private:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void filter(const QString& text);
    void updateButtons();
    void acceptSelection();
    void chooseFile();

    const ApplicationCatalog& m_catalog;
    std::vector<InstalledApplication> m_applications;
    QLineEdit* m_search{};
    QListWidget* m_list{};
    QPushButton* m_exclude{};
    std::optional<InstalledApplication> m_chosen;
    FilePicker m_pickFile;
};

} // namespace leafshade
