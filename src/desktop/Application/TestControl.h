#pragma once

#include "App/AppCore.h"
#include "EventLoop/EventLoop.h"
#include "EventLoop/UniqueFd.h"

#include <atomic>
#include <memory>
#include <optional>
#include <string>

namespace leafshade {

// What the desktop tests count in the running program, read through "stats".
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

// A test hook, off unless the environment variable LEAFSHADE_TEST_CONTROL
// names a FIFO. The desktop tests drive the running program through it and
// read its answers from the file of the same name with ".out" appended.
// Commands, one per line:
//   on | off            switch the overlay
//   intensity <value>   set the intensity
//   next-preset         select the next preset of the catalogue
//   dump-tile <scale> <path>  write the current tile at that scale as raw
//                       premultiplied RGBA and answer "tile=<edge in pixels>"
//   stats               append "renders=<n> windows=<n> pause=<reason or ->"
//                       to the answers (tiles rendered, overlay windows made)
//   focus               append "focus=<title>" for the program's window that
//                       holds the keyboard focus as the toolkit sees it
//                       ("focus=-" for none, "focus=*" for one without a
//                       title, such as a menu). The toolkit takes in a loss
//                       of the focus a moment after the window system
//                       reports it, and closes any popup still open then.
// It is not a user interface: the shipped ways to drive Leafshade are the
// panel, the shortcut and the URL commands.
class TestControl {
public:
    static constexpr char const* environmentVariable = "LEAFSHADE_TEST_CONTROL";

    // Null unless the variable is set; a FIFO that cannot be opened is
    // reported on standard error and leaves the hook off.
    static std::unique_ptr<TestControl> fromEnvironment(AppCore& core, EventLoop& loop,
                                                        std::shared_ptr<TestCounters> counters);

private:
    TestControl(AppCore& core, EventLoop& loop, std::shared_ptr<TestCounters> counters, UniqueFd fd,
                std::string answersPath);
    void readCommands();
    void run(const std::string& line);

    AppCore& m_delegate;
    std::shared_ptr<TestCounters> m_counters;
    UniqueFd m_fd;
    std::string m_answersPath;
    std::string m_pending;
    Subscription m_watch;
};

// What the desktop tests see of the running program. Built with the test
// hooks, the overlay host counts the windows it makes, the renderer counts
// its tiles and listen() opens the control FIFO; built without, the host and
// the renderer pass through untouched and listen() gives nothing.
class TestHooks {
public:
    TestHooks(OverlayHost& overlayHost, TileRenderFunction renderTile);
    TestHooks(const TestHooks&) = delete;
    TestHooks& operator=(const TestHooks&) = delete;

    OverlayHost& overlayHost() { return m_countingHost ? *m_countingHost : m_overlayHost; }
    const TileRenderFunction& renderTile() const { return m_renderTile; }

    // The control FIFO over the finished core, when the environment
    // names one (see TestControl).
    std::unique_ptr<TestControl> listen(AppCore& core, EventLoop& loop) const;

private:
    OverlayHost& m_overlayHost;
    std::shared_ptr<TestCounters> m_counters;
    std::optional<CountingOverlayHost> m_countingHost;
    TileRenderFunction m_renderTile;
};

} // namespace leafshade
