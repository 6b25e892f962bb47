/*
 * Tests the System wrappers for read, write, recv, poll and accept4 against real pipes and
 * sockets. In the two interruption tests the test thread blocks in the call while a helper thread
 * sends it SIGUSR1, and a shared counter shows that signals did arrive. The handler must be in
 * place before the helper starts and stay until it is joined, since SIGUSR1 ends the process by
 * default. The other tests check how errors are worded and that a large write arrives whole.
 */
#include "System/System.h"

#include <atomic>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <pthread.h>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

using namespace leafshade;

namespace {

std::atomic<int> interruptions{0};

void countInterruption(int) {
    ++interruptions;
}

// A SIGUSR1 handler installed without SA_RESTART, so that the kernel fails a
// blocking call with EINTR instead of restarting it; the old one comes back
// afterwards.
class InterruptingSignal {
public:
    InterruptingSignal() {
        struct sigaction action{};
        action.sa_handler = countInterruption;
        sigemptyset(&action.sa_mask);
        action.sa_flags = 0;
        ::sigaction(SIGUSR1, &action, &m_previous);
        // The counter outlives each test; a count left by the previous one would satisfy the check
        // for at least one signal.
        interruptions = 0;
    }
    ~InterruptingSignal() { ::sigaction(SIGUSR1, &m_previous, nullptr); }
    InterruptingSignal(const InterruptingSignal&) = delete;
    InterruptingSignal& operator=(const InterruptingSignal&) = delete;

private:
    struct sigaction m_previous{};
};

// Signals `thread` `times` times, `interval` apart, then runs `last`.
template<typename Last>
std::thread interrupter(pthread_t thread, std::chrono::milliseconds interval, int times, Last last) {
    return std::thread([=] {
        for (int i = 0; i < times; ++i) {
            std::this_thread::sleep_for(interval);
            ::pthread_kill(thread, SIGUSR1);
        }
        last();
    });
}

struct Pipe {
    UniqueFd read;
    UniqueFd write;
    Pipe() {
        int fds[2];
        if (::pipe2(fds, O_CLOEXEC) == 0) {
            read.reset(fds[0]);
            write.reset(fds[1]);
        }
    }
};

} // namespace

TEST(System, ABlockingReadInterruptedBySignalsGoesOnUntilTheDataComes) {
    InterruptingSignal signal;
    Pipe pipe;
    ASSERT_TRUE(pipe.read.isValid());
    int const writer = pipe.write.get();
    // Signals go out at about 30, 60 and 90 ms and the four bytes at about 120 ms, so the read has
    // nothing to return until all three have been sent.
    auto thread = interrupter(::pthread_self(), std::chrono::milliseconds(30), 3, [writer] {
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        (void)!::write(writer, "leaf", 4);
    });
    char buffer[16];
    auto read = System::read(pipe.read.get(), buffer, sizeof buffer);
    // Joined before the assertions: a failing ASSERT returns at once, and destroying a joinable
    // std::thread ends the process.
    thread.join();
    // At least one, not three: pending signals of the same number do not queue, so a late thread
    // may see several as one.
    EXPECT_GE(interruptions.load(), 1);
    ASSERT_FALSE(read.isError()) << read.error().message();
    EXPECT_EQ(std::string(buffer, read.value()), "leaf");
}

TEST(System, AnInterruptedPollWaitsOnlyForWhatIsLeftOfItsTimeout) {
    InterruptingSignal signal;
    Pipe pipe;
    // The write end stays open and unused, so the poll sees neither data nor a hang-up and can
    // only end by its timeout.
    pollfd watched{pipe.read.get(), POLLIN, 0};
    // Interrupted every 40 ms for 1.2 s: a poll that started its 300 ms
    // afresh after each signal would still be waiting when they stop.
    auto thread = interrupter(::pthread_self(), std::chrono::milliseconds(40), 30, [] {});
    auto const start = std::chrono::steady_clock::now();
    auto ready = System::poll(&watched, 1, std::chrono::milliseconds(300));
    auto const waited = std::chrono::steady_clock::now() - start;
    thread.join();
    ASSERT_FALSE(ready.isError()) << ready.error().message();
    EXPECT_EQ(ready.value(), 0);
    EXPECT_GE(interruptions.load(), 1);
    EXPECT_LT(waited, std::chrono::milliseconds(1000));
}

TEST(System, FailuresNameTheCallAndCarryItsErrno) {
    Pipe pipe;
    int pair[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0, pair), 0);
    UniqueFd near(pair[0]);
    // Not used again, but it must stay open: with the peer closed, recv would return 0 for end of
    // stream instead of failing with EAGAIN.
    UniqueFd far(pair[1]);
    char buffer[4];
    struct Case {
        const char* name;
        ErrorOr<size_t> result;
        std::string message;
        int errnoCode;
        bool wouldBlock;
    };
    const Case cases[] = {
        {"read of a closed descriptor", System::read(-1, buffer, sizeof buffer), "read: Bad file descriptor",
         EBADF, false},
        {"write to a pipe's reading end", System::write(pipe.read.get(), "x", 1),
         "write: Bad file descriptor", EBADF, false},
        {"recv with nothing sent yet", System::recv(near.get(), buffer, sizeof buffer, 0),
         "recv: Resource temporarily unavailable", EAGAIN, true},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(c.result.isError());
        EXPECT_EQ(c.result.error().message(), c.message);
        EXPECT_EQ(c.result.error().errnoCode(), c.errnoCode);
        EXPECT_EQ(System::wouldBlock(c.result.error()), c.wouldBlock);
    }
    auto accepted = System::accept4(pipe.read.get(), SOCK_CLOEXEC);
    ASSERT_TRUE(accepted.isError());
    EXPECT_EQ(accepted.error().errnoCode(), ENOTSOCK);
    EXPECT_EQ(accepted.error().context("the instance socket").message(),
              "the instance socket: accept4: Socket operation on non-socket");
}

TEST(System, WriteAllHandsOverEveryByteOfALargeBuffer) {
    // Larger than a pipe holds at once, so that the write is split.
    std::string const text(1 << 20, 'p');
    Pipe pipe;
    std::string received;
    // The text is 1,048,576 bytes; without a thread draining the pipe, writeAll would block once
    // it was full.
    std::thread reader([&] {
        char buffer[65536];
        while (true) {
            auto read = System::read(pipe.read.get(), buffer, sizeof buffer);
            if (read.isError() || read.value() == 0)
                break;
            received.append(buffer, read.value());
        }
    });
    auto written = System::writeAll(pipe.write.get(), text);
    // Closing the write end is what stops the reader: its read returns 0 only when no writer is
    // left, so joining first would hang.
    pipe.write.reset();
    reader.join();
    ASSERT_FALSE(written.isError()) << written.error().message();
    EXPECT_EQ(received.size(), text.size());
}
