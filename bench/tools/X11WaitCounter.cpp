// Counts how often a program waits on the X server, for
// bench/measure-x11-hot-paths.sh. Preloaded (LD_PRELOAD), it wraps the xcb
// calls that wait for an answer (xcb_wait_for_reply, xcb_wait_for_reply64,
// xcb_request_check) and notes, per call, whether the answer was already
// there or the call had to block until the server sent it: a blocked call is
// one round trip the caller paid for. xcb blocks in poll() on the socket, so
// a poll() inside one of those calls marks it as blocked.
//
// Calls are told apart by who made them: Leafshade's own code (the main
// executable) on its main thread, on its other threads (the compositor
// guard), and everything else (the toolkit's own connection). The totals go
// to the file named by X11_WAIT_COUNTS, rewritten after every call, as one
// line:
//   main <calls> <blocked> <ns> other-threads <calls> <blocked> <ns> toolkit <calls> <blocked>
// where ns is the time spent inside the calls.
#include <atomic>
#include <dlfcn.h>
#include <execinfo.h>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <string>
#include <time.h>
#include <unistd.h>
#include <xcb/xcb.h>

enum { mainThread, otherThreads, toolkit, kinds };

static std::atomic<uint64_t> s_calls[kinds];
static std::atomic<uint64_t> s_blocked[kinds];
static std::atomic<uint64_t> s_nanoseconds[kinds];
static pthread_mutex_t s_writeLock = PTHREAD_MUTEX_INITIALIZER;
static int s_file = -2;
static pid_t s_mainThread;
static thread_local int t_depth;
static thread_local int t_blocked;

static uint64_t now() {
    timespec time;
    clock_gettime(CLOCK_MONOTONIC, &time);
    return static_cast<uint64_t>(time.tv_sec) * 1000000000u + static_cast<uint64_t>(time.tv_nsec);
}

static int kindOf() {
    void* frames[8];
    int count = backtrace(frames, 8);
    for (int i = 1; i < count; ++i) {
        Dl_info info;
        if (!dladdr(frames[i], &info) || !info.dli_fname)
            continue;
        if (strstr(info.dli_fname, "libxcb") || strstr(info.dli_fname, "X11WaitCounter") ||
            strstr(info.dli_fname, "x11-wait-counter"))
            continue;
        if (!strstr(info.dli_fname, ".so"))
            return gettid() == s_mainThread ? mainThread : otherThreads;
        return toolkit;
    }
    return toolkit;
}

static void writeTotals() {
    pthread_mutex_lock(&s_writeLock);
    if (s_file == -2) {
        char const* path = getenv("X11_WAIT_COUNTS");
        s_file = path ? open(path, O_WRONLY | O_CREAT | O_CLOEXEC, 0644) : -1;
    }
    if (s_file >= 0) {
        std::string line = "main";
        for (int kind : {mainThread, otherThreads, toolkit}) {
            if (kind == otherThreads)
                line += " other-threads";
            if (kind == toolkit)
                line += " toolkit";
            line += " " + std::to_string(s_calls[kind].load()) + " " + std::to_string(s_blocked[kind].load());
            if (kind != toolkit)
                line += " " + std::to_string(s_nanoseconds[kind].load());
        }
        // Fixed width, so a reader never sees the tail of a longer earlier
        // line.
        line.resize(199, ' ');
        line += '\n';
        auto written = pwrite(s_file, line.data(), line.size(), 0);
        (void)written;
    }
    pthread_mutex_unlock(&s_writeLock);
}

__attribute__((constructor)) static void start() {
    s_mainThread = getpid();
    writeTotals();
}

static void enter() {
    if (t_depth++ == 0)
        t_blocked = 0;
}

// With X11_WAIT_TRACE set, every blocked wait of Leafshade's main thread is
// written to standard error as its call stack (module and offset), for
// addr2line.
static void trace(uint64_t nanoseconds) {
    static int const isTracing = getenv("X11_WAIT_TRACE") ? 1 : 0;
    if (!isTracing)
        return;
    void* frames[12];
    int count = backtrace(frames, 12);
    std::string line = "x11-wait: " + std::to_string(nanoseconds / 1000) + " us";
    for (int i = 2; i < count; ++i) {
        Dl_info info;
        if (!dladdr(frames[i], &info) || !info.dli_fname)
            continue;
        char offset[64];
        snprintf(
            offset, sizeof offset, "+0x%lx",
            static_cast<unsigned long>(static_cast<char*>(frames[i]) - static_cast<char*>(info.dli_fbase)));
        line += " ";
        line += strrchr(info.dli_fname, '/') ? strrchr(info.dli_fname, '/') + 1 : info.dli_fname;
        line += offset;
    }
    line += "\n";
    auto written = write(2, line.data(), line.size());
    (void)written;
}

static void leave(int kind, uint64_t started) {
    if (--t_depth > 0)
        return;
    if (kind == mainThread && t_blocked)
        trace(now() - started);
    s_calls[kind] += 1;
    s_blocked[kind] += t_blocked ? 1u : 0u;
    s_nanoseconds[kind] += now() - started;
    writeTotals();
}

extern "C" int poll(struct pollfd* fds, nfds_t count, int timeout) {
    static int (*real)(struct pollfd*, nfds_t, int);
    if (!real)
        real = reinterpret_cast<int (*)(struct pollfd*, nfds_t, int)>(dlsym(RTLD_NEXT, "poll"));
    if (t_depth > 0)
        t_blocked = 1;
    return real(fds, count, timeout);
}

extern "C" void* xcb_wait_for_reply(xcb_connection_t* c, unsigned int request, xcb_generic_error_t** e) {
    static void* (*real)(xcb_connection_t*, unsigned int, xcb_generic_error_t**);
    if (!real)
        real = reinterpret_cast<void* (*)(xcb_connection_t*, unsigned int, xcb_generic_error_t**)>(
            dlsym(RTLD_NEXT, "xcb_wait_for_reply"));
    int kind = kindOf();
    uint64_t started = now();
    enter();
    void* reply = real(c, request, e);
    leave(kind, started);
    return reply;
}

extern "C" void* xcb_wait_for_reply64(xcb_connection_t* c, uint64_t request, xcb_generic_error_t** e) {
    static void* (*real)(xcb_connection_t*, uint64_t, xcb_generic_error_t**);
    if (!real)
        real = reinterpret_cast<void* (*)(xcb_connection_t*, uint64_t, xcb_generic_error_t**)>(
            dlsym(RTLD_NEXT, "xcb_wait_for_reply64"));
    int kind = kindOf();
    uint64_t started = now();
    enter();
    void* reply = real(c, request, e);
    leave(kind, started);
    return reply;
}

extern "C" xcb_generic_error_t* xcb_request_check(xcb_connection_t* c, xcb_void_cookie_t cookie) {
    static xcb_generic_error_t* (*real)(xcb_connection_t*, xcb_void_cookie_t);
    if (!real)
        real = reinterpret_cast<xcb_generic_error_t* (*)(xcb_connection_t*, xcb_void_cookie_t)>(
            dlsym(RTLD_NEXT, "xcb_request_check"));
    int kind = kindOf();
    uint64_t started = now();
    enter();
    xcb_generic_error_t* error = real(c, cookie);
    leave(kind, started);
    return error;
}
