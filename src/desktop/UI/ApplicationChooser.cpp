/*
 * Shows the installed applications as rows that a search text hides or shows, and ends with one
 * application in m_chosen or with a cancel. Each row carries an index into m_applications, through
 * which filtering and accepting reach the full record. Typing, moving in the list and activating a
 * row all meet in the current item, which decides whether Exclude is enabled. Choosing a file goes
 * round the list and fills m_chosen from the catalog. choose() runs the dialog and turns the
 * result into the record to keep.
 */
#include "UI/ApplicationChooser.h"

#include <QCoreApplication>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QIcon>
#include <QKeyEvent>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QStandardPaths>
#include <QUrl>
#include <QVBoxLayout>

namespace leafshade {

namespace {

constexpr int applicationIndexRole = Qt::UserRole;

// An icon is named in one of two ways: an absolute path is loaded as a file, anything else is
// looked up in the icon theme. An empty name, or one the theme lacks, gives the generic executable
// icon.
QIcon applicationIcon(const std::string& iconName) {
    if (iconName.empty())
        return QIcon::fromTheme(QStringLiteral("application-x-executable"));
    auto const name = QString::fromStdString(iconName);
    if (QDir::isAbsolutePath(name))
        return QIcon(name);
    return QIcon::fromTheme(name, QIcon::fromTheme(QStringLiteral("application-x-executable")));
}

} // namespace

// The catalog is kept by reference and must outlive the dialog, as chooseFile() asks it again. The
// list of applications is taken once and not changed afterwards, which keeps the indexes stored in
// the rows valid.
ApplicationChooser::ApplicationChooser(const ApplicationCatalog& catalog, QWidget* parent)
    : QDialog(parent)
    , m_catalog(catalog)
    , m_applications(catalog.installedApplications()) {
    setWindowTitle(tr("Choose an application to exclude"));
    setModal(true);
    resize(380, 440);

    auto* layout = new QVBoxLayout(this);
    m_search = new QLineEdit(this);
    m_search->setPlaceholderText(tr("Search"));
    m_search->setAccessibleName(tr("Search applications"));
    m_search->setClearButtonEnabled(true);
    layout->addWidget(m_search);

    m_list = new QListWidget(this);
    m_list->setAccessibleName(tr("Installed applications"));
    m_list->setIconSize(QSize(24, 24));
    m_list->setUniformItemSizes(true);
    for (size_t index = 0; index < m_applications.size(); ++index) {
        auto const& application = m_applications[index];
        auto* item = new QListWidgetItem(applicationIcon(application.iconName),
                                         QString::fromStdString(application.displayName), m_list);
        item->setData(applicationIndexRole, static_cast<qulonglong>(index));
        item->setToolTip(QString::fromStdString(application.id));
    }
    layout->addWidget(m_list, 1);

    // Picking a file is another way to choose, not an answer to the dialog:
    // it sits apart from Cancel and Exclude.
    auto* buttonRow = new QHBoxLayout();
    auto* chooseFile = new QPushButton(tr("Choose File\u2026"), this);
    chooseFile->setObjectName(QStringLiteral("chooseFile"));
    // Push buttons in a dialog are auto-default, so this one would take over Enter from Exclude
    // whenever it had the focus.
    chooseFile->setAutoDefault(false);
    chooseFile->setAccessibleName(chooseFile->text());
    chooseFile->setAccessibleDescription(tr("Picks an application's desktop entry anywhere on disk"));
    buttonRow->addWidget(chooseFile);
    buttonRow->addStretch(1);
    auto* buttons = new QDialogButtonBox(this);
    buttons->addButton(QDialogButtonBox::Cancel);
    m_exclude = buttons->addButton(tr("Exclude"), QDialogButtonBox::AcceptRole);
    m_exclude->setObjectName(QStringLiteral("exclude"));
    m_exclude->setDefault(true);
    buttonRow->addWidget(buttons);
    layout->addLayout(buttonRow);

    connect(m_search, &QLineEdit::textChanged, this, &ApplicationChooser::filter);
    connect(m_list, &QListWidget::currentItemChanged, this, &ApplicationChooser::updateButtons);
    connect(m_list, &QListWidget::itemActivated, this, &ApplicationChooser::acceptSelection);
    connect(m_exclude, &QPushButton::clicked, this, &ApplicationChooser::acceptSelection);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(chooseFile, &QPushButton::clicked, this, &ApplicationChooser::chooseFile);

    // Typing narrows the list straight away; arrows then move in it.
    m_search->installEventFilter(this);
    setFocusProxy(m_search);
    // With a row current from the start, Enter can accept without a move into the list first.
    if (m_list->count() > 0)
        m_list->setCurrentRow(0);
    // Needed for an empty list, where no current item is set and so no signal comes to disable
    // Exclude.
    updateButtons();
}

// Lets the list be steered while the focus stays in the search field. Only the vertical keys are
// passed on; Left, Right, Home and End still move the text cursor.
bool ApplicationChooser::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_search && event->type() == QEvent::KeyPress) {
        auto const key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Up || key == Qt::Key_Down || key == Qt::Key_PageUp || key == Qt::Key_PageDown) {
            QCoreApplication::sendEvent(m_list, event);
            // Stops the key here, so the search field does not handle it as well.
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

// Matches the trimmed text, ignoring case, against the name or the ID, so an application can be
// found by an ID its name does not show. Rows are hidden, not removed, and blank text shows them
// all.
void ApplicationChooser::filter(const QString& text) {
    auto const needle = text.trimmed();
    QListWidgetItem* firstShown = nullptr;
    for (int row = 0; row < m_list->count(); ++row) {
        auto* item = m_list->item(row);
        auto const& application = m_applications[item->data(applicationIndexRole).toULongLong()];
        bool const matches = needle.isEmpty() || item->text().contains(needle, Qt::CaseInsensitive) ||
                             QString::fromStdString(application.id).contains(needle, Qt::CaseInsensitive);
        item->setHidden(!matches);
        if (matches && !firstShown)
            firstShown = item;
    }
    // A current row that still matches stays current. Otherwise the first match takes over, or
    // nothing when no row matches, since firstShown is then null.
    if (!m_list->currentItem() || m_list->currentItem()->isHidden())
        m_list->setCurrentItem(firstShown);
    updateButtons();
}

void ApplicationChooser::updateButtons() {
    auto* current = m_list->currentItem();
    // A hidden row can still be the list's current item, so being current is not enough.
    m_exclude->setEnabled(current && !current->isHidden());
}

void ApplicationChooser::acceptSelection() {
    auto* current = m_list->currentItem();
    // Row activation reaches this without passing through the Exclude button, so its enabled state
    // is not relied on here.
    if (!current || current->isHidden())
        return;
    m_chosen = m_applications[current->data(applicationIndexRole).toULongLong()];
    accept();
}

namespace {

// Starts in the user's own applications folder, or in the system's when that one does not exist.
// Blocks in a nested modal loop until the dialog closes.
std::optional<QString> pickWithFileDialog(ApplicationChooser& chooser) {
    auto folder = QStandardPaths::writableLocation(QStandardPaths::ApplicationsLocation);
    if (!QFileInfo(folder).isDir())
        folder = QStringLiteral("/usr/share/applications");
    QFileDialog dialog(&chooser, chooser.windowTitle(), folder,
                       ApplicationChooser::tr("Application entries (*.desktop)"));
    dialog.setObjectName(QStringLiteral("desktopEntryDialog"));
    dialog.setFileMode(QFileDialog::ExistingFile);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setLabelText(QFileDialog::Accept, ApplicationChooser::tr("Exclude"));
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return std::nullopt;
    return dialog.selectedFiles().constFirst();
}

} // namespace

void ApplicationChooser::chooseFile() {
    auto path = m_pickFile ? m_pickFile(*this) : pickWithFileDialog(*this);
    // Cancelling the picker leaves the chooser open with its selection as it was.
    if (!path)
        return;
    // Whatever the file holds, the choice is over: an unreadable entry adds
    // nothing, as a cancel would.
    m_chosen = m_catalog.readApplicationAt(path->toStdString());
    // m_chosen may be left holding an entry without an ID after a reject, so callers must look at
    // the dialog's result before chosen().
    if (m_chosen && !m_chosen->id.empty())
        accept();
    else
        reject();
}

std::optional<ExcludedApplication>
ApplicationChooser::excludedApplication(const InstalledApplication& application) {
    // The ID is the one field required; a missing name or location still gives a record.
    if (application.id.empty())
        return std::nullopt;
    ExcludedApplication excluded{
        .desktopEntryId = application.id, .displayName = application.displayName, .location = std::nullopt};
    if (!application.location.empty())
        excluded.location = application.location;
    if (excluded.displayName.empty()) {
        // The location may be a file URL or a plain path. A plain path has no scheme, so
        // isLocalFile() is false and the text is used as it stands.
        auto const url = QUrl(QString::fromStdString(application.location));
        auto const path =
            url.isLocalFile() ? url.toLocalFile() : QString::fromStdString(application.location);
        // Only the last extension goes: /usr/share/applications/org.foo.Viewer.desktop gives
        // org.foo.Viewer, where baseName() would give just org. Without a location the result is
        // empty and the ID serves as the name.
        excluded.displayName = QFileInfo(path).completeBaseName().toStdString();
        if (excluded.displayName.empty())
            excluded.displayName = application.id;
    }
    return excluded;
}

std::optional<ExcludedApplication> ApplicationChooser::choose(const ApplicationCatalog& catalog,
                                                              QWidget* parent) {
    ApplicationChooser chooser(catalog, parent);
    if (chooser.exec() != QDialog::Accepted || !chooser.chosen())
        return std::nullopt;
    return excludedApplication(*chooser.chosen());
}

} // namespace leafshade
