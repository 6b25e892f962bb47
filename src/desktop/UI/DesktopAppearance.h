#pragma once

#include <QDBusConnection>
#include <QObject>
#include <QPalette>
#include <QString>
#include <memory>
#include <optional>

class QDBusMessage;
class QFileSystemWatcher;

namespace leafshade {

class GnomeColorScheme;

// The desktop's choice between light and dark, as the desktop portal's
// "org.freedesktop.appearance" "color-scheme" names it (0, 1 and 2).
enum class ColorScheme {
    noPreference = 0,
    preferDark = 1,
    preferLight = 2,
};

// The palette Leafshade's windows are drawn in: KDE's colour scheme where
// the session is KDE's and one is set, else a light or dark palette after
// the desktop's choice. Every text colour in it reads at 4.5:1 or more on its
// background.
QPalette palette(ColorScheme scheme, const std::optional<QPalette>& desktopColors);

// KDE's colour scheme as kdeglobals holds it ([Colors:Window], [Colors:View],
// [Colors:Button], [Colors:Selection]), none when the file sets none.
std::optional<QPalette> readKdeColors(const QString& kdeglobalsPath);

// Follows the desktop's look while the program runs and gives the
// application its palette: the portal's color-scheme and its SettingChanged
// signal, GNOME's own setting where no portal answers, and KDE's colour
// scheme file on KDE sessions.
class DesktopAppearance final : public QObject {
    Q_OBJECT
public:
    explicit DesktopAppearance(QDBusConnection session, QObject* parent = nullptr);
    ~DesktopAppearance() override;

    ColorScheme colorScheme() const { return m_scheme; }

Q_SIGNALS:
    void changed();

private Q_SLOTS:
    void onSettingChanged(const QDBusMessage& message);

private:
    void readFromPortal();
    void useGnomeSetting();
    void setScheme(ColorScheme scheme);
    void apply();

    QDBusConnection m_session;
    ColorScheme m_scheme = ColorScheme::noPreference;
    bool m_hasPortal{};
    QString m_kdeglobals;
    QFileSystemWatcher* m_watcher{};
    // GNOME's own setting, followed where no portal answers.
    std::unique_ptr<GnomeColorScheme> m_gnome;
};

} // namespace leafshade
