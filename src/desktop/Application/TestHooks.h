#pragma once

#include "App/AppCore.h"
#include "Instance/InstanceServer.h"

#include <atomic>
#include <memory>
#include <optional>
#include <string>

namespace leafshade {

// What the desktop tests count in the running program, read through
// "test.stats".
struct TestCounters {
    std::atomic<int64_t> renders{0};
    std::atomic<int64_t> windowsMade{0};
};

// The overlay host of the display back end, counting the windows made: a
// rebuild makes one per screen, so the count tells how often the overlay
// was rebuilt.
class CountingOverlayHost final : public OverlayHost {
public:
    CountingOverlayHost(OverlayHost& host, std::shared_ptr<TestCounters> counters)
        : m_host(host)
        , m_counters(std::move(counters)) {}

    OverlayAvailability availability() const override { return m_host.availability(); }
    Subscription onAvailabilityChange(std::function<void()> handler) override {
        return m_host.onAvailabilityChange(std::move(handler));
    }
    std::unique_ptr<OverlayWindow> makeWindow(const Screen& screen, std::shared_ptr<const TileImage> tile,
                                              float intensity, double tileSize) override {
        ++m_counters->windowsMade;
        return m_host.makeWindow(screen, std::move(tile), intensity, tileSize);
    }

private:
    OverlayHost& m_host;
    std::shared_ptr<TestCounters> m_counters;
};

// The requests the desktop tests send the running program, on its instance
// socket like any other and only in the builds with the test hooks. Each
// answers "line", the words a test script reads:
//   test.nextPreset []     select the next preset of the catalogue
//   test.dumpTile [SCALE, PATH]  write the current tile at that scale as raw
//                          premultiplied RGBA; "tile=<edge in pixels>"
//   test.stats []          "renders=<n> windows=<n> pause=<reason or ->"
//                          (tiles rendered, overlay windows made)
//   test.focus []          "focus=<title>" for the program's window that
//                          holds the keyboard focus as the toolkit sees it
//                          ("focus=-" for none, "focus=*" for one without a
//                          title, such as a menu). The toolkit takes in a
//                          loss of the focus a moment after the window
//                          system reports it, and closes any popup still
//                          open then.
// They are not a user interface: the shipped ways to drive Leafshade are the
// panel, the shortcut, the commands and the URLs.
void addTestRequests(InstanceCommandTable& table, AppCore& core, std::shared_ptr<TestCounters> counters);

// What the desktop tests see of the running program. Built with the test
// hooks, the overlay host counts the windows it makes, the renderer counts
// its tiles and addRequests() adds the test requests; built without, the
// host and the renderer pass through untouched and addRequests() adds
// nothing.
class TestHooks {
public:
    TestHooks(OverlayHost& overlayHost, TileRenderFunction renderTile);
    TestHooks(const TestHooks&) = delete;
    TestHooks& operator=(const TestHooks&) = delete;

    OverlayHost& overlayHost() { return m_countingHost ? *m_countingHost : m_overlayHost; }
    const TileRenderFunction& renderTile() const { return m_renderTile; }

    // The test requests over the finished core (see addTestRequests).
    void addRequests(InstanceCommandTable& table, AppCore& core) const;

private:
    OverlayHost& m_overlayHost;
    std::shared_ptr<TestCounters> m_counters;
    std::optional<CountingOverlayHost> m_countingHost;
    TileRenderFunction m_renderTile;
};

} // namespace leafshade
