/*
 * Learns where a tray host clicked by opening a second, monitoring connection to the session bus
 * and reading the Activate calls addressed to this process. A socket notifier drains the
 * connection from the event loop into one remembered point, a later call replacing an earlier one.
 * When the item reports an activation, take() drains the connection as well, waits a little if no
 * fresh point has come, and hands the point out once. Without LEAFSHADE_HAVE_JOURNAL watch() gives
 * null, so callers must cope with having no watcher.
 */
#include "UI/StatusNotifierActivations.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QSocketNotifier>
#include <cerrno>
#include <cstdlib>
#include <poll.h>
#include <unistd.h>
#ifdef LEAFSHADE_HAVE_JOURNAL
#include <systemd/sd-bus.h>
#endif

namespace leafshade {

namespace {

// Counted from when the monitor read the call: a point read at 10.0 s still serves at 10.9 s but
// not at 11.0 s.
constexpr auto pointLifetime = std::chrono::seconds(1);

// The bus name the toolkit registers each of its items under.
std::string ownItemPrefix() {
    // Process 432 gives "org.kde.StatusNotifierItem-432-"; the closing dash keeps it from matching
    // the items of process 4321.
    return "org.kde.StatusNotifierItem-" + std::to_string(::getpid()) + "-";
}

} // namespace

#ifndef LEAFSHADE_HAVE_JOURNAL
// Built without libsystemd: the panel goes by the pointer alone.
std::unique_ptr<StatusNotifierActivations> StatusNotifierActivations::watch() {
    return nullptr;
}
StatusNotifierActivations::~StatusNotifierActivations() = default;
std::optional<QPoint> StatusNotifierActivations::take(std::chrono::milliseconds) {
    return std::nullopt;
}
#else
std::unique_ptr<StatusNotifierActivations> StatusNotifierActivations::watch() {
    sd_bus* bus = nullptr;
    if (sd_bus_new(&bus) < 0)
        return nullptr;
    // The connection is a raw pointer until the constructor takes it over, so each failure from
    // here on has to leave through this.
    auto fail = [&] {
        sd_bus_flush_close_unref(bus);
        return nullptr;
    };
    char const* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    std::string fallback;
    // An empty variable counts as unset. The fallback string is declared outside this block
    // because address points into it until the bus has been given it.
    if (!address || !*address) {
        char const* runtime = std::getenv("XDG_RUNTIME_DIR");
        if (!runtime)
            return fail();
        fallback = std::string("unix:path=") + runtime + "/bus";
        address = fallback.c_str();
    }
    // The address and both modes have to be set before the start; sd-bus refuses them on a
    // connection already started.
    if (sd_bus_set_address(bus, address) < 0 || sd_bus_set_bus_client(bus, 1) < 0 ||
        sd_bus_set_monitor(bus, 1) < 0 || sd_bus_start(bus) < 0)
        return fail();

    sd_bus_message* request = nullptr;
    if (sd_bus_message_new_method_call(bus, &request, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                       "org.freedesktop.DBus.Monitoring", "BecomeMonitor") < 0)
        return fail();
    // One match rule, then flags of 0. The rule names no destination, so calls to other programs'
    // items arrive too and readPending() has to sort them out.
    int appended = sd_bus_message_append(
        request, "asu", 1, "type='method_call',interface='org.kde.StatusNotifierItem',member='Activate'", 0u);
    sd_bus_error error = SD_BUS_ERROR_NULL;
    // Waits at most two seconds (the timeout is in microseconds). A failed append is carried along
    // as the result, so the error and the request are released on either path.
    int called = appended < 0 ? appended : sd_bus_call(bus, request, 2'000'000, &error, nullptr);
    sd_bus_error_free(&error);
    sd_bus_message_unref(request);
    if (called < 0)
        return fail();
    return std::unique_ptr<StatusNotifierActivations>(new StatusNotifierActivations(bus));
}

StatusNotifierActivations::StatusNotifierActivations(sd_bus* bus)
    : m_bus(bus)
    , m_ownPrefix(ownItemPrefix()) {
    m_notifier = std::make_unique<QSocketNotifier>(sd_bus_get_fd(m_bus), QSocketNotifier::Read);
    QObject::connect(m_notifier.get(), &QSocketNotifier::activated, [this] { readPending(); });
    // Messages may already sit in sd-bus's own queue after the BecomeMonitor call. The socket need
    // not turn readable for those, so the notifier alone could miss them.
    readPending();
}

StatusNotifierActivations::~StatusNotifierActivations() {
    // The notifier watches the connection's descriptor, so it goes before the descriptor is
    // closed.
    m_notifier.reset();
    sd_bus_flush_close_unref(m_bus);
}

bool StatusNotifierActivations::isAddressedToUs(std::string_view destination) {
    // The name the item was registered under, or (as hosts that follow the
    // name's owner send it) the unique name of the toolkit's connection
    // holding it, which is asked of the bus once.
    if (destination.size() > m_ownPrefix.size() && destination.starts_with(m_ownPrefix))
        return true;
    if (!destination.starts_with(':'))
        return false;
    std::string const name(destination);
    if (auto known = m_uniqueNames.find(name); known != m_uniqueNames.end())
        return known->second;
    // This asks the bus and blocks for the answer, hence the cache, which keeps a no as well as a
    // yes. A bus does not reuse unique names, so an answer stays true.
    auto const pid = QDBusConnection::sessionBus().interface()->servicePid(QString::fromStdString(name));
    bool const isOurs = pid.isValid() && pid.value() == static_cast<uint>(::getpid());
    m_uniqueNames.emplace(name, isOurs);
    return isOurs;
}

void StatusNotifierActivations::readPending() {
    for (;;) {
        sd_bus_message* message = nullptr;
        int processed = sd_bus_process(m_bus, &message);
        if (processed < 0) {
            // The bus went away: nothing more will come.
            m_notifier->setEnabled(false);
            return;
        }
        if (message) {
            char const* destination = sd_bus_message_get_destination(message);
            int32_t x = 0, y = 0;
            // The arguments are read last, once the call is known to be an Activate for one of our
            // items; a call without two integers leaves the earlier point alone.
            if (sd_bus_message_is_method_call(message, "org.kde.StatusNotifierItem", "Activate") > 0 &&
                destination && isAddressedToUs(destination) &&
                sd_bus_message_read(message, "ii", &x, &y) > 0) {
                m_point = QPoint(x, y);
                m_pointTime = std::chrono::steady_clock::now();
            }
            sd_bus_message_unref(message);
        }
        // Only 0 means the queue is empty. A positive result without a message is progress inside
        // sd-bus, so the loop goes on.
        if (processed == 0)
            return;
    }
}

std::optional<QPoint> StatusNotifierActivations::take(std::chrono::milliseconds wait) {
    readPending();
    auto const deadline = std::chrono::steady_clock::now() + wait;
    auto isFresh = [this] {
        return m_point && std::chrono::steady_clock::now() - m_pointTime < pointLifetime;
    };
    while (!isFresh()) {
        auto const left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            break;
        // Sleeps for what is left of the wait. With a wait of 50 ms and a call arriving after 20
        // ms, poll returns at 20 ms, readPending() stores the point and the loop ends. An
        // interrupted poll just goes round again with the time that remains.
        pollfd fd{sd_bus_get_fd(m_bus), POLLIN, 0};
        if (::poll(&fd, 1, static_cast<int>(left.count())) < 0 && errno != EINTR)
            break;
        readPending();
    }
    if (!isFresh())
        return std::nullopt;
    auto point = m_point;
    m_point.reset();
    return point;
}

#endif

} // namespace leafshade
