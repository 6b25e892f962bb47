/*
 * Describes the monitors by joining two sources: the X server's RandR list gives names and pixel
 * rectangles, and the toolkit's screen of the same name gives scale and identity. The list is
 * built afresh on each call to screens() and nothing is cached. The toolkit's signals carry no
 * layout here; they only lead, through notifyChanged(), to m_changed being emitted.
 */
#include "X11/X11ScreenService.h"

#include <QGuiApplication>
#include <QObject>
#include <QScreen>
#include <cstdlib>
#include <memory>
#include <xcb/randr.h>

namespace leafshade {

namespace {

// Null when no toolkit screen bears the monitor's name; screens() then uses scale 1 and leaves
// make, model and serial unset.
QScreen* toolkitScreen(const std::string& monitorName) {
    auto name = QString::fromStdString(monitorName);
    for (QScreen* screen : QGuiApplication::screens()) {
        if (screen->name() == name)
            return screen;
    }
    return nullptr;
}

} // namespace

X11ScreenService::X11ScreenService(X11Connection& connection, MainQueue& mainQueue)
    : m_connection(connection)
    , m_notifyChanged(mainQueue, [this] { m_changed.emit(); })
    , m_toolkitConnections(std::make_unique<QObject>()) {
    auto* context = m_toolkitConnections.get();
    // Screens already present emit no screenAdded, so they are watched here; later ones are
    // watched by the handler below.
    for (QScreen* screen : QGuiApplication::screens())
        watch(screen);
    auto* application = qGuiApp;
    QObject::connect(application, &QGuiApplication::screenAdded, context, [this](QScreen* screen) {
        watch(screen);
        notifyChanged();
    });
    QObject::connect(application, &QGuiApplication::screenRemoved, context, [this] { notifyChanged(); });
}

// Defined here because the header only forward-declares QObject, and the unique_ptr needs the
// complete type to delete it.
X11ScreenService::~X11ScreenService() = default;

void X11ScreenService::watch(QScreen* screen) {
    auto* context = m_toolkitConnections.get();
    QObject::connect(screen, &QScreen::geometryChanged, context, [this] { notifyChanged(); });
    QObject::connect(screen, &QScreen::physicalDotsPerInchChanged, context, [this] { notifyChanged(); });
    QObject::connect(screen, &QScreen::logicalDotsPerInchChanged, context, [this] { notifyChanged(); });
}

// One change of layout arrives as a burst of the toolkit's signals (a screen
// added, others moved). They are folded into one notification in the next
// turn of the main loop, so the overlay is rebuilt once per burst rather than
// flickering through each step.
void X11ScreenService::notifyChanged() {
    m_notifyChanged.request();
}

std::vector<Screen> X11ScreenService::screens() const {
    auto reply = m_connection.reply(xcb_randr_get_monitors_reply,
                                    xcb_randr_get_monitors(m_connection.get(), m_connection.root(), 1),
                                    "listing the monitors");
    std::vector<Screen> result;
    if (!reply)
        return result;
    // Each monitor record is followed by its list of outputs, so records differ in length and only
    // the xcb iterator can step over them. The data points into the reply, which must outlive the
    // loop.
    for (auto monitors = xcb_randr_get_monitors_monitors_iterator(reply.get()); monitors.rem;
         xcb_randr_monitor_info_next(&monitors)) {
        auto const& info = *monitors.data;
        if (info.width == 0 || info.height == 0)
            continue;
        Screen screen;
        screen.name = m_connection.atomName(info.name);
        auto* known = toolkitScreen(screen.name);
        double scale = known ? known->devicePixelRatio() : 1.0;
        // The toolkit reads the monitor's EDID from its RandR output.
        if (known) {
            screen.make = known->manufacturer().toStdString();
            screen.model = known->model().toStdString();
            screen.serial = known->serialNumber().toStdString();
        }
        // Written as a negation so that NaN is caught along with zero and negatives, before the
        // divisions below.
        if (!(scale > 0))
            scale = 1.0;
        screen.scale = scale;
        screen.pixelFrame = {static_cast<double>(info.x), static_cast<double>(info.y),
                             static_cast<double>(info.width), static_cast<double>(info.height)};
        // Position and size are both divided: a 3840x2160 monitor at x 1920 with scale 2 gets a
        // frame 1920x1080 at x 960.
        screen.frame = {info.x / scale, info.y / scale, info.width / scale, info.height / scale};
        result.push_back(std::move(screen));
    }
    return result;
}

} // namespace leafshade
