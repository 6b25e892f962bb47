// GLib's headers first: they name struct members "signals", which Qt's
// keywords would replace.
#include "UI/DesktopAppearance.h"

#include "Support/AppLog.h"
#include "UI/GnomeColorScheme.h"
#include "UI/PanelStyle.h"

#include <QApplication>
#include <QDBusArgument>
#include <QDBusError>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusServiceWatcher>
#include <QDBusVariant>
#include <QDir>
#include <QFileInfo>
#include <QFileSystemWatcher>
#include <QSettings>
#include <QStandardPaths>
#include <map>

namespace leafshade {

namespace {

// The subscription, the first read and the filter on change signals share these names, so all of
// them look at the same setting.
const QString portalService = QStringLiteral("org.freedesktop.portal.Desktop");
const QString portalPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString settingsInterface = QStringLiteral("org.freedesktop.portal.Settings");
const QString appearanceGroup = QStringLiteral("org.freedesktop.appearance");
const QString colorSchemeKey = QStringLiteral("color-scheme");

// Every number but 1 and 2 counts as no preference. That includes 0, which is also what toUInt()
// gives for a value that is not a number.
ColorScheme schemeFromNumber(uint value) {
    switch (value) {
    case 1:
        return ColorScheme::preferDark;
    case 2:
        return ColorScheme::preferLight;
    default:
        return ColorScheme::noPreference;
    }
}

// A value the portal sends may come wrapped in variants more than once.
QVariant unwrap(QVariant value) {
    // Peels one layer a pass: a number wrapped twice comes out after two. An exact type test goes
    // with canConvert, so only a real D-Bus variant is opened, and an invalid value comes back
    // unchanged.
    while (value.canConvert<QDBusVariant>() && value.userType() == qMetaTypeId<QDBusVariant>())
        value = value.value<QDBusVariant>().variant();
    return value;
}

// Whether XDG_CURRENT_DESKTOP names the desktop (it may list several).
bool isDesktop(const QString& name) {
    // Whole entries are compared: "ubuntu:GNOME" names GNOME, while "GNOME-Classic" alone does
    // not.
    auto const desktops = qEnvironmentVariable("XDG_CURRENT_DESKTOP").split(QLatin1Char(':'));
    return desktops.contains(name, Qt::CaseInsensitive);
}

// Gives the path whether or not the file exists; callers check that themselves.
QString kdeglobalsPath() {
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
           QStringLiteral("/kdeglobals");
}

// Greys blended between two colours, for the bevels the style draws.
QColor mix(const QColor& from, const QColor& to, double amount) {
    // An amount of 0 gives the first colour and 1 the second. From 255 to 31 at 0.04 a channel
    // becomes 255 - 224 * 0.04, about 246. Alpha is not carried over, so the result is opaque.
    auto part = [amount](double a, double b) { return a + (b - a) * amount; };
    return QColor::fromRgbF(static_cast<float>(part(from.redF(), to.redF())),
                            static_cast<float>(part(from.greenF(), to.greenF())),
                            static_cast<float>(part(from.blueF(), to.blueF())));
}

// The colours a palette is built from; makePalette() derives the rest. The designated initialisers
// below follow this order of members, which C++ requires, so reordering them means changing those
// too.
struct Colors {
    QColor window;
    QColor windowText;
    QColor base;
    QColor text;
    QColor button;
    QColor buttonText;
    QColor highlight;
    QColor highlightedText;
    QColor disabledText;
};

QPalette makePalette(const Colors& colors) {
    // The arguments go by position: window text, button, light, dark, mid, text, bright text,
    // base, window. The three bevel shades come from the button colour, with mid (130) lying
    // between the button and dark (160).
    QPalette palette(colors.windowText, colors.button, colors.button.lighter(130), colors.button.darker(160),
                     colors.button.darker(130), colors.text, Qt::white, colors.base, colors.window);
    palette.setColor(QPalette::ButtonText, colors.buttonText);
    palette.setColor(QPalette::Highlight, colors.highlight);
    palette.setColor(QPalette::HighlightedText, colors.highlightedText);
    palette.setColor(QPalette::AlternateBase, mix(colors.base, colors.text, 0.04));
    palette.setColor(QPalette::ToolTipBase, colors.base);
    palette.setColor(QPalette::ToolTipText, colors.text);
    palette.setColor(QPalette::PlaceholderText, mix(colors.base, colors.text, 0.62));
    palette.setColor(QPalette::Link, colors.highlight);
    // Must come after the calls above: setting a role without a group sets it for every group,
    // which would overwrite the disabled colours.
    for (auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
        palette.setColor(QPalette::Disabled, role, colors.disabledText);
    // Halfway to the window colour, so a selection in a disabled control looks faded: a red
    // channel of 250 in the window and 28 in the highlight gives 139.
    palette.setColor(QPalette::Disabled, QPalette::Highlight, mix(colors.window, colors.highlight, 0.5));
    return palette;
}

// Reads one colour, or nothing when the key is missing, has fewer than three parts, or holds a
// part that is no number or lies outside 0 to 255. "61,174,233" gives that colour; a fourth part
// is ignored.
std::optional<QColor> kdeColor(QSettings& file, const QString& group, const QString& key) {
    // "r,g,b" reads as a list of three.
    auto const parts = file.value(group + QLatin1Char('/') + key).toStringList();
    if (parts.size() < 3)
        return std::nullopt;
    // toInt() answers 0 on failure, which is also a proper channel value. Without the flags
    // "61,x,233" would pass as 61,0,233.
    bool okRed = false, okGreen = false, okBlue = false;
    QColor const color(parts[0].trimmed().toInt(&okRed), parts[1].trimmed().toInt(&okGreen),
                       parts[2].trimmed().toInt(&okBlue));
    if (!okRed || !okGreen || !okBlue || !color.isValid())
        return std::nullopt;
    return color;
}

} // namespace

// Colours read from the desktop win outright, whatever the scheme says. The scheme therefore picks
// a palette only when there are none.
QPalette palette(ColorScheme scheme, const std::optional<QPalette>& desktopColors) {
    if (desktopColors)
        return *desktopColors;
    if (scheme == ColorScheme::preferDark) {
        return makePalette({.window = QColor(0x2e, 0x2e, 0x32),
                            .windowText = QColor(0xff, 0xff, 0xff),
                            .base = QColor(0x1f, 0x1f, 0x23),
                            .text = QColor(0xff, 0xff, 0xff),
                            .button = QColor(0x41, 0x41, 0x46),
                            .buttonText = QColor(0xff, 0xff, 0xff),
                            .highlight = QColor(0x1c, 0x71, 0xd8),
                            .highlightedText = QColor(0xff, 0xff, 0xff),
                            .disabledText = QColor(0x8e, 0x8e, 0x93)});
    }
    // No preference ends up here as well, so the light palette is the default.
    return makePalette({.window = QColor(0xfa, 0xfa, 0xfb),
                        .windowText = QColor(0x1f, 0x1f, 0x22),
                        .base = QColor(0xff, 0xff, 0xff),
                        .text = QColor(0x1f, 0x1f, 0x22),
                        .button = QColor(0xf0, 0xf0, 0xf2),
                        .buttonText = QColor(0x1f, 0x1f, 0x22),
                        .highlight = QColor(0x1c, 0x71, 0xd8),
                        .highlightedText = QColor(0xff, 0xff, 0xff),
                        .disabledText = QColor(0x8a, 0x8a, 0x90)});
}

// Builds a palette from the colour groups of a KDE settings file. Only the window's background and
// text are required; every other colour has a fallback.
std::optional<QPalette> readKdeColors(const QString& path) {
    if (!QFileInfo::exists(path))
        return std::nullopt;
    QSettings file(path, QSettings::IniFormat);
    auto const window = kdeColor(file, QStringLiteral("Colors:Window"), QStringLiteral("BackgroundNormal"));
    auto const windowText =
        kdeColor(file, QStringLiteral("Colors:Window"), QStringLiteral("ForegroundNormal"));
    // Both or neither: one colour from the file beside a built-in one might not be readable
    // together.
    if (!window || !windowText)
        return std::nullopt;
    auto orElse = [&file](const QString& group, const QString& key, const QColor& fallback) {
        return kdeColor(file, group, key).value_or(fallback);
    };
    auto const view = QStringLiteral("Colors:View");
    auto const button = QStringLiteral("Colors:Button");
    auto const selection = QStringLiteral("Colors:Selection");
    // Views and buttons fall back to the window's pair, so a sparse file still gives colours that
    // belong together. The selection falls back to fixed colours, and inactive text to a blend a
    // little nearer the text than the window.
    Colors colors{
        .window = *window,
        .windowText = *windowText,
        .base = orElse(view, QStringLiteral("BackgroundNormal"), *window),
        .text = orElse(view, QStringLiteral("ForegroundNormal"), *windowText),
        .button = orElse(button, QStringLiteral("BackgroundNormal"), *window),
        .buttonText = orElse(button, QStringLiteral("ForegroundNormal"), *windowText),
        .highlight = orElse(selection, QStringLiteral("BackgroundNormal"), QColor(0x3d, 0xae, 0xe9)),
        .highlightedText = orElse(selection, QStringLiteral("ForegroundNormal"), QColor(Qt::white)),
        .disabledText = orElse(QStringLiteral("Colors:Window"), QStringLiteral("ForegroundInactive"),
                               mix(*window, *windowText, 0.55)),
    };
    // A scheme may put text on the highlight that does not read there:
    // take whichever of black and white reads better.
    if (PanelStyle::contrastRatio(colors.highlightedText, colors.highlight) < 4.5) {
        // A pair that reaches 4.5 is kept as the scheme has it. When black and white read equally
        // well, white is taken.
        colors.highlightedText = PanelStyle::contrastRatio(Qt::white, colors.highlight) >=
                                         PanelStyle::contrastRatio(Qt::black, colors.highlight)
                                     ? QColor(Qt::white)
                                     : QColor(Qt::black);
    }
    // Comes after the contrast check, because the palette copies the colours as they are at this
    // point.
    return makePalette(colors);
}

// Sets up the sources of change first and reads the present state last. The palette is applied at
// once from what is known locally; the portal's answer comes later through the event loop and
// applies again if it changes the scheme.
DesktopAppearance::DesktopAppearance(QDBusConnection session, QObject* parent)
    : QObject(parent)
    , m_session(std::move(session)) {
    if (isDesktop(QStringLiteral("KDE"))) {
        // Stays empty on other desktops, which is how apply() knows that there is no file to read.
        m_kdeglobals = kdeglobalsPath();
        m_watcher = new QFileSystemWatcher(this);
        // KDE writes the file anew (a rename): watch the folder too.
        m_watcher->addPath(QFileInfo(m_kdeglobals).absolutePath());
        if (QFileInfo::exists(m_kdeglobals))
            m_watcher->addPath(m_kdeglobals);
        // A file that was replaced or deleted drops out of the watcher, so it is added again as
        // soon as it exists. Events for other files in the folder land here too; they cost a
        // reread, and apply() stays quiet if the colours are the same.
        auto reread = [this] {
            if (QFileInfo::exists(m_kdeglobals) && !m_watcher->files().contains(m_kdeglobals))
                m_watcher->addPath(m_kdeglobals);
            apply();
        };
        connect(m_watcher, &QFileSystemWatcher::fileChanged, this, reread);
        connect(m_watcher, &QFileSystemWatcher::directoryChanged, this, reread);
    }
    // Subscribed before the first read, so a change made between the two is not missed. A failure
    // is only logged, and the scheme can still be read once. The slot takes the whole message, so
    // it unpacks the arguments itself.
    if (!m_session.connect(portalService, portalPath, settingsInterface, QStringLiteral("SettingChanged"),
                           this, SLOT(onSettingChanged(QDBusMessage))))
        AppLog::lifecycle().error("Cannot follow the desktop portal's settings: " +
                                  m_session.lastError().message().toStdString());
    auto* portalWatcher =
        new QDBusServiceWatcher(portalService, m_session, QDBusServiceWatcher::WatchForRegistration, this);
    // Covers a portal that starts after this program, and one that restarts, perhaps with another
    // setting.
    connect(portalWatcher, &QDBusServiceWatcher::serviceRegistered, this, [this] { readFromPortal(); });
    // Without this the application would keep Qt's own palette until the portal answered, or for
    // good if the answer changed nothing.
    apply();
    readFromPortal();
}

DesktopAppearance::~DesktopAppearance() = default;

// Returns at once. The reply later ends in setScheme(), or in useGnomeSetting() when there is none
// to use.
void DesktopAppearance::readFromPortal() {
    // Asked without waiting: the bus may have to start the portal first.
    auto message = QDBusMessage::createMethodCall(portalService, portalPath, settingsInterface,
                                                  QStringLiteral("ReadAll"));
    // Asks for the one group needed rather than for every setting the portal knows.
    message << QStringList{appearanceGroup};
    // Only a portal that runs already: starting one here would bring the
    // desktop's portal back ends into sessions that never asked for them.
    // One that comes later is read when it does.
    message.setAutoStartService(false);
    // After 5000 ms without a reply the call finishes as an error, so the fallback is reached in
    // any case. The watcher is a child of this object and goes with it, so the handler cannot run
    // on a destroyed one.
    auto* watcher = new QDBusPendingCallWatcher(m_session.asyncCall(message, 5000), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* call) {
        // Deleted later, not now, because the watcher is still emitting the signal that runs this
        // code.
        call->deleteLater();
        QDBusMessage const reply = call->reply();
        // A portal that is not running, a timeout and a refused call all arrive here as error
        // replies.
        if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) {
            AppLog::lifecycle().info("No desktop portal settings (" + reply.errorName().toStdString() +
                                     "); following GNOME's colour scheme setting where there is one");
            useGnomeSetting();
            return;
        }
        m_hasPortal = true;
        // The portal speaks for the desktop once it answers.
        m_gnome.reset();
        // a{sa{sv}}: the groups asked for, each with its keys.
        std::map<QString, QVariantMap> groups;
        // The argument is read as a stream: each begin needs its matching end, and the key must be
        // taken before the value, or the entries after it come out wrong.
        auto const argument = reply.arguments().at(0).value<QDBusArgument>();
        argument.beginMap();
        while (!argument.atEnd()) {
            QString group;
            QVariantMap values;
            argument.beginMapEntry();
            argument >> group >> values;
            argument.endMapEntry();
            groups[group] = values;
        }
        argument.endMap();
        // A reply without the group or the key gives an invalid value here, and the scheme then
        // stays as it was.
        auto const value = unwrap(groups[appearanceGroup].value(colorSchemeKey));
        if (value.isValid())
            setScheme(schemeFromNumber(value.toUInt()));
    });
}

// The signal carries group, key and value, and comes for every setting the portal follows; all but
// the colour scheme are dropped here.
void DesktopAppearance::onSettingChanged(const QDBusMessage& message) {
    auto const arguments = message.arguments();
    if (arguments.size() < 3)
        return;
    auto const group = arguments[0].toString();
    auto const key = arguments[1].toString();
    auto const value = arguments[2];
    if (group != appearanceGroup || key != colorSchemeKey)
        return;
    m_hasPortal = true;
    setScheme(schemeFromNumber(unwrap(value).toUInt()));
}

void DesktopAppearance::useGnomeSetting() {
    // GNOME's setting is the desktop's choice on GNOME only; elsewhere it
    // would bring GIO into the process for a setting nobody looks at.
    if (m_gnome || !isDesktop(QStringLiteral("GNOME")))
        return;
    // A value outside the three names also leaves the switch and counts as no preference.
    auto convert = [](GnomeColorScheme::Value value) {
        switch (value) {
        case GnomeColorScheme::Value::preferDark:
            return ColorScheme::preferDark;
        case GnomeColorScheme::Value::preferLight:
            return ColorScheme::preferLight;
        case GnomeColorScheme::Value::noPreference:
            break;
        }
        return ColorScheme::noPreference;
    };
    // The callback uses this object, which holds the follower in m_gnome and drops it once the
    // portal answers.
    m_gnome = GnomeColorScheme::follow(
        [this, convert](GnomeColorScheme::Value value) { setScheme(convert(value)); });
    // Following can fail and leave m_gnome empty, in which case the scheme stays as it was.
    // Otherwise the present value is taken here, not left to the next change.
    if (m_gnome)
        setScheme(convert(m_gnome->value()));
}

// The one way in for the portal and GNOME alike. A repeated scheme ends at the first test, without
// a log line or a new palette.
void DesktopAppearance::setScheme(ColorScheme scheme) {
    if (scheme == m_scheme)
        return;
    // Stored before apply(), which picks the palette from m_scheme.
    m_scheme = scheme;
    AppLog::lifecycle().info(std::string("Desktop colour scheme: ") +
                             (scheme == ColorScheme::preferDark    ? "dark"
                              : scheme == ColorScheme::preferLight ? "light"
                                                                   : "no preference"));
    apply();
}

// Works the palette out anew from the scheme and, on KDE, from the file as it is now, so callers
// need not say what changed.
void DesktopAppearance::apply() {
    std::optional<QPalette> kdeColors;
    if (!m_kdeglobals.isEmpty())
        kdeColors = readKdeColors(m_kdeglobals);
    auto const chosen = palette(m_scheme, kdeColors);
    // Compared with what the application uses, so a file event that left the colours alone sets
    // nothing and emits nothing. The signal follows setPalette(), so its receivers already find
    // the new colours.
    if (chosen != QApplication::palette()) {
        QApplication::setPalette(chosen);
        Q_EMIT changed();
    }
}

} // namespace leafshade
