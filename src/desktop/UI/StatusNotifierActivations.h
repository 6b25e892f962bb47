#pragma once

#include <QPoint>
#include <chrono>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

struct sd_bus;
class QSocketNotifier;

namespace leafshade {

// Where a StatusNotifierItem host says its item was clicked. A host passes
// the point with each Activate(x, y) call (on Plasma where the popup is to
// go, on others where the pointer was, in the host's screen coordinates),
// but the toolkit's item drops it and reports only that the item was
// activated. This reads the same calls from a monitoring connection of its
// own on the session bus, which the bus grants any program of the user who
// owns it, and keeps the last point for the activation that follows.
class StatusNotifierActivations {
public:
    // Watches the Activate calls addressed to this process's items (the bus
    // names the toolkit registers them under carry the process ID). None
    // when the session bus refuses a monitor.
    static std::unique_ptr<StatusNotifierActivations> watch();
    ~StatusNotifierActivations();
    StatusNotifierActivations(const StatusNotifierActivations&) = delete;
    StatusNotifierActivations& operator=(const StatusNotifierActivations&) = delete;

    // The point of the Activate call the item has just reported, taken so
    // it is used once. The monitor's copy of the call travels on its own
    // connection and may come a moment after the toolkit's; it is waited
    // for up to `wait`. None when no call came within the last second.
    std::optional<QPoint> take(std::chrono::milliseconds wait);

private:
    explicit StatusNotifierActivations(sd_bus* bus);
    void readPending();
    // Whether a call to `destination` is one to this process's items.
    bool isAddressedToUs(std::string_view destination);

    sd_bus* m_bus;
    std::string m_ownPrefix;
    std::map<std::string, bool> m_uniqueNames;
    std::unique_ptr<QSocketNotifier> m_notifier;
    std::optional<QPoint> m_point;
    std::chrono::steady_clock::time_point m_pointTime;
};

} // namespace leafshade
