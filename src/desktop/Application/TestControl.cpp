/*
 * Lets desktop tests drive the running program through lines written to a FIFO, with replies
 * collected in a second file beside it. The factory opens the FIFO, and the constructor has the
 * event loop watch it for input. Bytes then pass from the descriptor into m_pending, and each
 * completed line goes to run(), which acts on the core or appends an answer. Commands that only
 * change state answer nothing; since lines run in order, a later "stats" answer shows that they
 * have run.
 */
#include "Application/TestControl.h"

#include "Texture/TextureRenderer.h"

#include <QGuiApplication>
#include <QWindow>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <unistd.h>

namespace leafshade {

std::unique_ptr<TestControl> TestControl::fromEnvironment(AppCore& core, EventLoop& loop,
                                                          std::shared_ptr<TestCounters> counters) {
    char const* path = std::getenv(environmentVariable);
    // A variable set to nothing counts as unset.
    if (!path || !*path)
        return nullptr;
    // Read and write, so the FIFO never reports end-of-file between writers.
    UniqueFd fd(::open(path, O_RDWR | O_NONBLOCK | O_CLOEXEC));
    if (!fd.isValid()) {
        std::fprintf(stderr, "leafshade: cannot open the test control FIFO %s: %s\n", path,
                     std::strerror(errno));
        return nullptr;
    }
    return std::unique_ptr<TestControl>(
        new TestControl(core, loop, std::move(counters), std::move(fd), std::string(path) + ".out"));
}

// The watch takes its descriptor from m_fd, because the parameter has been moved from by then;
// m_fd must therefore stay declared before m_watch.
TestControl::TestControl(AppCore& core, EventLoop& loop, std::shared_ptr<TestCounters> counters, UniqueFd fd,
                         std::string answersPath)
    : m_delegate(core)
    , m_counters(std::move(counters))
    , m_fd(std::move(fd))
    , m_answersPath(std::move(answersPath))
    , m_watch(loop.watchReadable(m_fd.get(), [this] { readCommands(); })) {}

void TestControl::readCommands() {
    char buffer[512];
    ssize_t count;
    // The descriptor does not block, so once the FIFO is drained read() returns -1 and the main
    // loop goes on.
    while ((count = ::read(m_fd.get(), buffer, sizeof buffer)) > 0)
        m_pending.append(buffer, static_cast<size_t>(count));
    size_t end;
    // A read may end inside a command: "on\nsta" runs "on" and keeps "sta" until the rest arrives.
    while ((end = m_pending.find('\n')) != std::string::npos) {
        std::string line = m_pending.substr(0, end);
        m_pending.erase(0, end + 1);
        run(line);
    }
}

void TestControl::run(const std::string& line) {
    auto& state = m_delegate.appState();
    if (line == "on") {
        state.setUserEnabled(true);
    } else if (line == "off") {
        state.setUserEnabled(false);
    } else if (line.starts_with("intensity ")) {
        state.setIntensity(std::strtof(line.c_str() + 10, nullptr));
    } else if (line == "next-preset") {
        auto const& all = TexturePreset::allCases();
        for (size_t i = 0; i < all.size(); ++i) {
            if (all[i] == *state.selectedPreset()) {
                // The modulo wraps the last preset to the first: of three, index 2 gives (2 + 1) %
                // 3 = 0. The selection is read anew on each pass, so without the break the next
                // pass would match the new preset and advance again.
                state.selectPreset(all[(i + 1) % all.size()]);
                break;
            }
        }
    } else if (line.starts_with("dump-tile ")) {
        // "dump-tile <scale> <path>": the tile for that scale as raw
        // premultiplied RGBA rows, top row first, for pixel comparisons.
        char* rest = nullptr;
        // In "dump-tile 2 /tmp/a b", rest stops at the space after 2, and all that follows it is
        // the path, spaces included.
        double scale = std::strtod(line.c_str() + 10, &rest);
        std::string path = rest && *rest == ' ' ? std::string(rest + 1) : std::string();
        auto tile = TextureRenderer::renderTile(std::nullopt, state.configuration()->renderingInputs, scale);
        std::ofstream file(path, std::ios::binary);
        file.write(reinterpret_cast<const char*>(tile->premultipliedRGBA.data()),
                   static_cast<std::streamsize>(tile->premultipliedRGBA.size()));
        std::ofstream answers(m_answersPath, std::ios::app);
        answers << "tile=" << tile->size << "\n";
    } else if (line == "stats") {
        std::ofstream answers(m_answersPath, std::ios::app);
        answers << "renders=" << m_counters->renders.load() << " windows=" << m_counters->windowsMade.load()
                << " pause=" << m_delegate.overlayPauseReason().value_or("-") << "\n";
    } else if (line == "focus") {
        std::string title = "-";
        if (QWindow const* window = QGuiApplication::focusWindow())
            title = window->title().isEmpty() ? "*" : window->title().toStdString();
        std::ofstream answers(m_answersPath, std::ios::app);
        answers << "focus=" << title << "\n";
    } else {
        std::fprintf(stderr, "leafshade: unknown test control command: %s\n", line.c_str());
    }
}

} // namespace leafshade
