#include "UI/StatusArea.h"

#include "State/AppState.h"
#include "Support/AppLog.h"

#include <QApplication>
#include <QCursor>
#include <QDir>
#include <QFileInfo>
#include <QImageReader>
#include <QMenu>
#include <QPainter>
#include <QSet>
#include <QSettings>
#include <QSystemTrayIcon>
#include <malloc.h>

namespace leafshade {

namespace {

// At login the desktop's panel often comes up a moment after the programs
// it starts. Waiting this long before falling back to the ordinary window
// keeps that window from opening at every login.
constexpr int trayGraceMilliseconds = 2000;
// A new XEmbed item is placed by its tray asynchronously; how long to wait
// for its position before hanging the first panel from the pointer.
constexpr int placementAttempts = 20;
constexpr int placementIntervalMilliseconds = 100;
// How long a closed panel is kept before its memory is given back: a panel
// closed and opened again at once opens as fast as ever, and one closed for
// the day costs nothing. Far longer than the click on the item that closed
// it takes to arrive (the panel must still know that it was just dismissed).
constexpr int releaseDelayMilliseconds = 10000;

QIcon bundledIcon() {
    // Bitmaps drawn from the SVG at build time, read by Qt's own PNG reader:
    // the SVG would keep Qt's SVG module resident for this one picture, and
    // a reader left to guess the format loads every image plugin first.
    QIcon icon;
    for (auto const& entry : QDir(QStringLiteral(":/leafshade/icons")).entryList(QDir::Dirs)) {
        QImageReader reader(QStringLiteral(":/leafshade/icons/%1/leafshade.png").arg(entry), "png");
        reader.setAutoDetectImageFormat(false);
        if (QImage image = reader.read(); !image.isNull())
            icon.addPixmap(QPixmap::fromImage(std::move(image)));
    }
    return icon.isNull() ? QIcon(QStringLiteral(":/leafshade/leafshade.svg")) : icon;
}

// Whether the desktop's icon theme, or a theme it inherits from, draws its
// own Leafshade icon. hicolor does not count: there is only the installed
// copy of the bundled icon, and Qt's theme loader reads it with an image
// reader that loads every image plugin first.
bool themeDrawsItsOwnIcon() {
    QStringList themes{QIcon::themeName()};
    QSet<QString> seen;
    for (qsizetype next = 0; next < themes.size() && next < 8; ++next) {
        auto const theme = themes[next];
        if (theme.isEmpty() || theme == QLatin1String("hicolor") || seen.contains(theme))
            continue;
        seen.insert(theme);
        for (auto const& base : QIcon::themeSearchPaths()) {
            auto const folder = base + QLatin1Char('/') + theme;
            QSettings index(folder + QStringLiteral("/index.theme"), QSettings::IniFormat);
            if (index.status() != QSettings::NoError ||
                !QFileInfo::exists(folder + QStringLiteral("/index.theme")))
                continue;
            for (auto const& directory :
                 index.value(QStringLiteral("Icon Theme/Directories")).toStringList()) {
                for (auto const* suffix : {"png", "svg", "svgz", "xpm"}) {
                    if (QFileInfo::exists(QStringLiteral("%1/%2/leafshade.%3")
                                              .arg(folder, directory, QLatin1String(suffix))))
                        return true;
                }
            }
            themes += index.value(QStringLiteral("Icon Theme/Inherits")).toStringList();
        }
    }
    return false;
}

QIcon programIcon() {
    // An icon theme that draws its own Leafshade icon has it; else the
    // bundled one, the same picture as the installed one.
    if (themeDrawsItsOwnIcon())
        return QIcon::fromTheme(QStringLiteral("leafshade"), bundledIcon());
    return bundledIcon();
}

// The item's picture for what the overlay is doing: a one-colour sheet,
// filled while the texture shows, crossed out while it is off, with a pause
// sign while something holds it back. Bitmaps of the installed symbolic
// icons, for the same reason as bundledIcon(), drawn in the colour given (a
// symbolic icon takes the colour of the text around it); none before the
// build drew them.
QIcon stateIcon(const char* state, const QColor& color) {
    QIcon icon;
    for (auto const& size : QDir(QStringLiteral(":/leafshade/status")).entryList(QDir::Dirs)) {
        QImageReader reader(
            QStringLiteral(":/leafshade/status/%1/leafshade-%2-symbolic.png").arg(size, QLatin1String(state)),
            "png");
        reader.setAutoDetectImageFormat(false);
        QImage image = reader.read();
        if (image.isNull())
            continue;
        image = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
        QPainter painter(&image);
        painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
        painter.fillRect(image.rect(), color);
        painter.end();
        icon.addPixmap(QPixmap::fromImage(std::move(image)));
    }
    return icon;
}

// Calls back when the application's palette changes (the desktop switched
// between light and dark), as the item's icon takes its colour from it.
class PaletteWatcher final : public QObject {
public:
    explicit PaletteWatcher(std::function<void()> changed)
        : m_changed(std::move(changed)) {}

private:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::ApplicationPaletteChange)
            m_changed();
        return QObject::eventFilter(watched, event);
    }
    std::function<void()> m_changed;
};

QString toggleTitle(AppState const& state) {
    return *state.userEnabled() ? QStringLiteral("Turn Overlay Off") : QStringLiteral("Turn Overlay On");
}

} // namespace

StatusArea::StatusArea(StatusAreaContext context)
    : m_context(std::move(context))
    , m_trayWatcher(m_context.systemTray) {
    m_menu = std::make_unique<QMenu>();
    m_paletteWatcher = std::make_unique<PaletteWatcher>([this] { redraw(); });
    m_menu->installEventFilter(m_paletteWatcher.get());
    m_menu->addAction(QStringLiteral("Open Panel"), [this] { showHanging(Opening::request); });
    m_toggleAction = m_menu->addAction(toggleTitle(m_context.state), [this] { toggleOverlay(); });
    m_menu->addSeparator();
    m_menu->addAction(QStringLiteral("Quit Leafshade"), [this] { quit(); });
    // The item's menu opens at a click on the item too.
    QObject::connect(m_menu.get(), &QMenu::aboutToShow, [this] { m_lastClick = QCursor::pos(); });

    m_releaseTimer.setSingleShot(true);
    m_releaseTimer.setInterval(releaseDelayMilliseconds);
    QObject::connect(&m_releaseTimer, &QTimer::timeout, [this] { releaseClosedWindow(); });
    m_stateChanges = m_context.state.onChange([this] { redraw(); });
    m_availabilityChanges = m_context.overlayHost.onAvailabilityChange([this] {
        redraw();
        if (m_window)
            m_window->panel().redraw();
    });
    if (m_context.shellItem) {
        m_shellItemShown = m_context.shellItem->onShownChange([this] {
            if (!isShellItemShown()) {
                // The shell's item went (the extension was disabled): the
                // desktop's tray, where it has one, shows Leafshade's own.
                if (m_trayWatcher.isTrayAvailable())
                    createItem();
                return;
            }
            // The shell's item came late (the extension answered after
            // start, or was enabled): it replaces the tray's, so the top
            // bar shows one; no ordinary window any more, and a new user's
            // first panel at it if it came while starting.
            m_item.reset();
            bool const isStarting = m_graceTimer.isActive();
            m_graceTimer.stop();
            if (isStarting && m_context.start == StartKind::first && !(m_window && m_window->isVisible()))
                openAtShellItemOnceLaidOut(placementAttempts);
        });
        m_shellItemActivation = m_context.shellItem->onActivated(
            [this](const ShellStatusItem::Geometry& item) { shellItemActivated(item); });
    }
    if (m_context.onAbilitiesChange) {
        m_abilitiesObservation = m_context.onAbilitiesChange([this] { abilitiesChanged(); });
    }
    // Watched even while the shell's item is shown: the tray's is the one
    // left when the shell's goes.
    m_trayObservation = m_trayWatcher.onTrayAppeared([this] {
        bool isStarting = m_graceTimer.isActive();
        m_graceTimer.stop();
        if (isShellItemShown())
            return;
        createItem();
        if (isStarting && m_context.start == StartKind::first)
            openNextToItemOnceShown(placementAttempts);
    });
    if (isShellItemShown()) {
        if (m_context.start == StartKind::first)
            openAtShellItemOnceLaidOut(placementAttempts);
        return;
    }

    if (m_trayWatcher.isTrayAvailable()) {
        createItem();
        if (m_context.start == StartKind::first)
            openNextToItemOnceShown(placementAttempts);
        return;
    }
    m_graceTimer.setSingleShot(true);
    m_graceTimer.setInterval(trayGraceMilliseconds);
    QObject::connect(&m_graceTimer, &QTimer::timeout, [this] {
        // Opened by itself a moment after start: the user may be typing
        // elsewhere by now.
        if (!m_item && !isShellItemShown())
            showOrdinary(PanelWindow::Activation::leaveFocus);
    });
    m_graceTimer.start();
}

StatusArea::~StatusArea() = default;

void StatusArea::createItem() {
    if (m_item)
        return;
    if (QGuiApplication::platformName() == QLatin1String("wayland") && !m_activations)
        m_activations = StatusNotifierActivations::watch();
    m_item = std::make_unique<QSystemTrayIcon>(programIcon());
    m_item->setContextMenu(m_menu.get());
    QObject::connect(m_item.get(), &QSystemTrayIcon::activated,
                     [this](QSystemTrayIcon::ActivationReason reason) { itemActivated(reason); });
    redraw();
    m_item->show();
    m_unplacedItemGeometry = m_item->geometry();
}

void StatusArea::itemActivated(int reason) {
    switch (reason) {
    case QSystemTrayIcon::Trigger:
        togglePanel();
        break;
    case QSystemTrayIcon::MiddleClick:
        toggleOverlay();
        break;
    default:
        // A double click arrives after the click that already opened the
        // panel; the context menu is shown by the item itself.
        break;
    }
}

void StatusArea::togglePanel() {
    if (m_window && m_window->isVisible()) {
        m_window->hide();
        return;
    }
    // The press on the item took the focus from the open panel, which closed
    // itself: that press was meant to close it.
    if (wasJustDismissedByPressOnItem())
        return;
    showHanging(Opening::click);
}

bool StatusArea::wasJustDismissedByPressOnItem() const {
    auto const point = m_window ? m_window->justDismissedAt() : std::nullopt;
    if (!point)
        return false;
    // The panel takes in that it lost the focus a moment after the click
    // that took it (a tenth of a second, more on a busy machine), so the
    // time alone would also swallow a quick click on the item that follows a
    // click elsewhere. Where the pointer was tells them apart, but only an
    // XEmbed item says where it is, and only there is the pointer's place
    // the X server's own; with a host of another kind, or the shell's item
    // over XWayland, the time alone decides.
    if (isShellItemShown() || !m_item || !m_item->geometry().isValid())
        return true;
    return m_item->geometry().contains(*point);
}

void StatusArea::openPanel() {
    // A tray that went away takes the item with it.
    if ((m_item && m_trayWatcher.isTrayAvailable()) || isShellItemShown())
        showHanging(Opening::request);
    else
        showOrdinary(PanelWindow::Activation::activate);
}

PanelContext StatusArea::panelContext() {
    PanelContext context{
        .state = m_context.state,
        .pauseReason = m_context.pauseReason,
        .applications = m_context.applications,
        .quit = [this] { quit(); },
        .startAtLogin = m_context.startAtLogin,
        .globalShortcut = m_context.globalShortcut,
        .frontmostApplication = m_context.frontmostApplication,
    };
    if (m_context.abilities)
        m_context.abilities(context);
    return context;
}

PanelWindow& StatusArea::window() {
    // Built on first use: a panel never opened costs no memory.
    if (!m_window) {
        m_window = std::make_unique<PanelWindow>(panelContext());
        m_window->onHidden([this] { m_releaseTimer.start(); });
    }
    return *m_window;
}

void StatusArea::abilitiesChanged() {
    if (!m_window)
        return;
    // A closed panel is dropped and built with the new notes when it next
    // opens; one on screen gets them in the same window (under an open menu
    // or chooser, once that closes).
    if (!m_window->isVisible()) {
        m_window.reset();
        return;
    }
    m_window->replacePanel(panelContext());
}

// A closed panel holds several megabytes: its widgets, the window's
// buffers in device pixels (two or three on Wayland), the heap its painting
// grew. The toolkit keeps a window's buffers until the window itself goes,
// so the panel goes, and opening it again builds a new one, as the first
// opening did (a few tens of milliseconds).
void StatusArea::releaseClosedWindow() {
    if (!m_window || m_window->isVisible() || m_window->panel().hasOpenPopup())
        return;
    m_window.reset();
    malloc_trim(0);
}

void StatusArea::showHanging(Opening opening) {
    std::optional<QRect> itemGeometry;
    if (m_item && m_item->geometry().isValid())
        itemGeometry = m_item->geometry();
    else if (isShellItemShown()) {
        // Asked afresh when the panel is opened otherwise than from the
        // item (the first start, `leafshade` run again).
        if (!m_shellItemGeometry) {
            if (auto item = m_context.shellItem->geometry())
                m_shellItemGeometry = QRect(item->x, item->y, item->width, item->height);
        }
        itemGeometry = m_shellItemGeometry;
    }
    if (opening == Opening::click) {
        // The host's point is waited for a moment: its copy of the call may
        // come just after the toolkit's.
        auto const hostPoint =
            m_activations ? m_activations->take(std::chrono::milliseconds(50)) : std::nullopt;
        if (hostPoint)
            m_lastClick = *hostPoint;
        else if (!m_activations)
            m_lastClick = QCursor::pos();
    }
    // Not the pointer when the panel was asked for some other way: it may be
    // anywhere, on another monitor even.
    window().showHanging(itemGeometry, m_lastClick);
}

bool StatusArea::isShellItemShown() const {
    return m_context.shellItem && m_context.shellItem->isShown();
}

void StatusArea::shellItemActivated(const ShellStatusItem::Geometry& item) {
    m_shellItemGeometry = QRect(item.x, item.y, item.width, item.height);
    togglePanel();
}

void StatusArea::showOrdinary(PanelWindow::Activation activation) {
    window().showOrdinary(activation);
}

void StatusArea::openNextToItemOnceShown(int attemptsLeft) {
    if (!m_item)
        return;
    // An XEmbed item reports its own size at the origin until its tray has
    // taken it in and moved it into place. A StatusNotifierItem never tells
    // where it is: there is nothing to wait for, and the item is there as
    // soon as it is made (its host shows it as it registers).
    QRect geometry = m_item->geometry();
    if (!m_unplacedItemGeometry.isValid() || (geometry.isValid() && geometry != m_unplacedItemGeometry) ||
        attemptsLeft <= 0) {
        showFirstPanel();
        return;
    }
    QTimer::singleShot(placementIntervalMilliseconds, m_menu.get(),
                       [this, attemptsLeft] { openNextToItemOnceShown(attemptsLeft - 1); });
}

void StatusArea::openAtShellItemOnceLaidOut(int attemptsLeft) {
    if (!isShellItemShown())
        return;
    // The top bar lays out a new item in a frame after it was added; until
    // then the shell reports it without a size.
    auto const item = m_context.shellItem->geometry();
    if ((item && item->width > 0 && item->height > 0) || attemptsLeft <= 0) {
        if (item && item->width > 0 && item->height > 0)
            m_shellItemGeometry = QRect(item->x, item->y, item->width, item->height);
        showFirstPanel();
        return;
    }
    QTimer::singleShot(placementIntervalMilliseconds, m_menu.get(),
                       [this, attemptsLeft] { openAtShellItemOnceLaidOut(attemptsLeft - 1); });
}

void StatusArea::showFirstPanel() {
    showHanging(Opening::request);
    if (m_context.firstPanelShown && m_window && m_window->isVisible())
        m_context.firstPanelShown();
}

void StatusArea::quit() {
    // Through the application's own way out, which also saves and cleans up.
    if (m_context.quit)
        m_context.quit();
    else
        QApplication::quit();
}

void StatusArea::toggleOverlay() {
    m_context.state.toggleOverlay();
    AppLog::statusChanged(m_context.state.statusText());
}

void StatusArea::redraw() {
    m_toggleAction->setText(toggleTitle(m_context.state));
    if (!m_item)
        return;
    auto const pause =
        pauseReasonOf(m_context.state, m_context.pauseReason ? m_context.pauseReason() : std::nullopt);
    m_item->setToolTip(QStringLiteral("Leafshade\n") +
                       QString::fromStdString(statusLine(*m_context.state.userEnabled(), pause)));

    std::string_view const state = !*m_context.state.userEnabled() ? "off" : pause ? "paused" : "on";
    auto const color = QApplication::palette().color(QPalette::Active, QPalette::WindowText);
    if (state != m_shownState || color != m_shownColor) {
        m_shownState = state;
        m_shownColor = color;
        if (auto icon = stateIcon(state.data(), color); !icon.isNull())
            m_item->setIcon(icon);
    }
}

} // namespace leafshade
