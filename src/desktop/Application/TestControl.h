#pragma once

#include "App/AppDelegate.h"

#include <QSocketNotifier>
#include <atomic>
#include <memory>
#include <string>

namespace leafshade {

// A test hook, off unless the environment variable LEAFSHADE_TEST_CONTROL
// names a FIFO. The desktop tests drive the running program through it and
// read its answers from the file of the same name with ".out" appended.
// Commands, one per line:
//   on | off            switch the overlay
//   intensity <value>   set the intensity
//   next-preset         select the next preset of the catalogue
//   dump-tile <scale> <path>  write the current tile at that scale as raw
//                       premultiplied RGBA and answer "tile=<edge in pixels>"
//   stats               append "renders=<n> pause=<reason or ->" to the answers
// It is not a user interface: the shipped ways to drive Leafshade are the
// panel, the shortcut and the URL commands.
class TestControl {
public:
    static constexpr char const* environmentVariable = "LEAFSHADE_TEST_CONTROL";

    // Null unless the variable is set; a FIFO that cannot be opened is
    // reported on standard error and leaves the hook off.
    static std::unique_ptr<TestControl> fromEnvironment(AppDelegate& delegate,
                                                        std::shared_ptr<std::atomic<int64_t>> renderCount);
    ~TestControl();

private:
    TestControl(AppDelegate& delegate, std::shared_ptr<std::atomic<int64_t>> renderCount, int fd,
                std::string answersPath);
    void readCommands();
    void run(const std::string& line);

    AppDelegate& m_delegate;
    std::shared_ptr<std::atomic<int64_t>> m_renderCount;
    int m_fd;
    std::string m_answersPath;
    std::string m_pending;
    QSocketNotifier m_notifier;
};

} // namespace leafshade
