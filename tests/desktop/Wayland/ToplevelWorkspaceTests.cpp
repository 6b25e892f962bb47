/*
 * Feeds ToplevelWorkspace made-up window events and compares the ordered list of reports it sends.
 * The fixture subscribes to activations and terminations and writes both into one vector, so their
 * order relative to each other is checked too. Reports that wait for a gap to pass stay in
 * ManualLoop until a test calls fireTimers, so no test has to sleep. The windows are stood for by
 * the addresses of three ints.
 */
#include "Wayland/ToplevelWorkspace.h"

#include <gtest/gtest.h>
#include <map>

namespace leafshade {
namespace {

// Timers that fire only when the test says so.
class ManualLoop final : public EventLoop {
public:
    // Runs the task inside the call, so posted work is finished when post returns.
    void post(std::function<void()> task) override { task(); }
    Subscription watchReadable(int, std::function<void()>) override { return {}; }
    Subscription watchWritable(int, std::function<void()>) override { return {}; }
    Subscription startTimer(std::chrono::milliseconds, std::function<void()> onTimeout) override {
        auto id = m_next++;
        m_timers.emplace(id, std::move(onTimeout));
        // Cancelling erases by id. Ids are not reused, so cancelling a timer that has already
        // fired finds nothing and cannot hit a later one.
        return Subscription([this, id] { m_timers.erase(id); });
    }
    void fireTimers() {
        // The map is emptied before the callbacks run, because a callback may start a timer and so
        // change the map under the loop. A timer started that way waits for the next call.
        auto timers = std::move(m_timers);
        m_timers.clear();
        for (auto& [id, timer] : timers)
            timer();
    }
    size_t pendingTimers() const { return m_timers.size(); }

private:
    uint64_t m_next = 1;
    std::map<uint64_t, std::function<void()>> m_timers;
};

class ToplevelWorkspaceTest : public testing::Test {
protected:
    // The lambda returns a reference to index, which is declared before workspace and so is built
    // first and destroyed last.
    ToplevelWorkspaceTest()
        : index({entry("org.example.Editor"), entry("org.example.Viewer"), classed("classic", "classic-app")})
        , workspace(loop, [this]() -> const DesktopEntryIndex& { return index; }) {
        activations =
            workspace.onDidActivateApplication([this](const std::optional<RunningApplication>& app) {
                // An empty optional means nothing is in front; an application without an entry id
                // means a window whose app ID matched no entry. The two texts keep these apart.
                reports.push_back(app ? app->desktopEntryId.value_or("(unknown)") : "(none)");
            });
        terminations = workspace.onDidTerminateApplication([this] { reports.push_back("(terminated)"); });
    }

    static DesktopEntry entry(std::string id) {
        DesktopEntry result;
        result.id = std::move(id);
        result.displayName = result.id;
        result.isApplication = true;
        return result;
    }
    // The window class differs from the id, so a match must come through startupWMClass.
    static DesktopEntry classed(std::string id, std::string wmClass) {
        auto result = entry(std::move(id));
        result.startupWMClass = std::move(wmClass);
        return result;
    }

    ManualLoop loop;
    DesktopEntryIndex index;
    ToplevelWorkspace workspace;
    std::vector<std::string> reports;
    // Declared after workspace and reports, so the subscriptions end before the things their
    // callbacks use are destroyed.
    Subscription activations;
    Subscription terminations;
    // Only the addresses serve, as window handles; the values are not read.
    int a = 0, b = 0, c = 0;
};

TEST_F(ToplevelWorkspaceTest, matchesAppIDsToEntriesAsShellsDo) {
    workspace.windowChanged(&a, "org.example.Editor", true);
    workspace.windowChanged(&b, "classic-app", true);
    // Differs from the entry's id only in case.
    workspace.windowChanged(&c, "ORG.EXAMPLE.VIEWER", true);
    workspace.windowChanged(&a, "org.example.Nothing", true);
    workspace.windowChanged(&b, "", true);
    EXPECT_EQ(reports, (std::vector<std::string>{"org.example.Editor", "classic", "org.example.Viewer",
                                                 "(unknown)", "(unknown)"}));
    // A window without a matching entry still counts as an application in front; just its entry id
    // is missing.
    ASSERT_TRUE(workspace.frontmostApplication());
    EXPECT_FALSE(workspace.frontmostApplication()->desktopEntryId);
}

TEST_F(ToplevelWorkspaceTest, focusPassingBetweenWindowsReportsNoMomentWithNothingInFront) {
    workspace.windowChanged(&a, "org.example.Editor", true);
    workspace.windowChanged(&b, "org.example.Viewer", false);
    // The compositor's two halves of one focus change, in either order.
    workspace.windowChanged(&a, "org.example.Editor", false);
    // Comes before the timer has fired, so the gap left by the first window must be dropped
    // unreported.
    workspace.windowChanged(&b, "org.example.Viewer", true);
    workspace.windowChanged(&a, "org.example.Editor", true);
    // Here the gain came first, so this late loss must not clear the window now in front.
    workspace.windowChanged(&b, "org.example.Viewer", false);
    // A "(none)" still waiting would be reported now and break the comparison.
    loop.fireTimers();
    EXPECT_EQ(reports,
              (std::vector<std::string>{"org.example.Editor", "org.example.Viewer", "org.example.Editor"}));
}

TEST_F(ToplevelWorkspaceTest, nothingInFrontIsReportedOnceTheGapLasts) {
    workspace.windowChanged(&a, "org.example.Editor", true);
    workspace.windowChanged(&a, "org.example.Editor", false);
    // The state changes at once; only the report is held back.
    EXPECT_FALSE(workspace.frontmostApplication());
    EXPECT_EQ(reports.size(), 1u);
    loop.fireTimers();
    EXPECT_EQ(reports, (std::vector<std::string>{"org.example.Editor", "(none)"}));

    // The window in front closing is a termination, reported after the gap.
    workspace.windowChanged(&b, "org.example.Viewer", true);
    workspace.windowClosed(&b);
    // Editor, none and Viewer so far; the closing is still waiting for its timer.
    EXPECT_EQ(reports.size(), 3u);
    loop.fireTimers();
    EXPECT_EQ(reports.back(), "(terminated)");
    EXPECT_EQ(loop.pendingTimers(), 0u);
}

TEST_F(ToplevelWorkspaceTest, aWindowThatStaysInFrontIsReportedAgainOnlyForANewAppID) {
    workspace.windowChanged(&a, "org.example.Editor", true);
    workspace.windowChanged(&a, "org.example.Editor", true);
    workspace.windowChanged(&a, "org.example.Viewer", true);
    // A window in the background changing is no news either.
    workspace.windowChanged(&b, "classic-app", false);
    EXPECT_EQ(reports, (std::vector<std::string>{"org.example.Editor", "org.example.Viewer"}));
}

} // namespace
} // namespace leafshade
