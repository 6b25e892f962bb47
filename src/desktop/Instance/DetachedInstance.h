#pragma once

#include "EventLoop/UniqueFd.h"
#include "Instance/InstanceSocket.h"

#include <optional>
#include <string>
#include <sys/types.h>
#include <variant>
#include <vector>

namespace leafshade {

// A command that finds no instance claims it (the lock and the listening
// socket), then starts the program again in its own session and hands it
// both. Whoever connects meanwhile waits in the socket's queue, so the
// command can send its request at once; the answer comes when the new
// instance serves. Nothing can race in between: the lock never leaves the
// two processes.
struct DetachedStart {
    pid_t pid = -1;
    // The new process's standard error until it serves: read it when the
    // start fails, to tell the user why.
    UniqueFd earlyErrors;
};

// The environment variable naming the handed-over descriptors.
inline constexpr char const* inheritedInstanceVariable = "LEAFSHADE_INSTANCE_FDS";
// The environment variable carrying what a command that hands the instance
// over in the foreground asked for (absent for a detached start).
inline constexpr char const* pendingStartVariable = "LEAFSHADE_INSTANCE_START";

// What the process that becomes the instance does once it is up: the
// requests it was started with, in order.
struct PendingStart {
    std::vector<InstanceRequest> requests;
    // Started by the session at login: nobody is waiting for a panel.
    bool isLoginStart = false;

    bool operator==(const PendingStart&) const = default;
};

// A claimed instance handed to this process by a command: detached (started
// in the background, its work comes over the socket) or in the foreground
// (the command replaced itself with the instance program; its work comes
// along in `pending`).
struct HandedOverInstance {
    InheritedInstance descriptors;
    bool isDetached = true;
    PendingStart pending;
};

// The text form of a pending start, and back; none for anything malformed.
std::string encodePendingStart(const PendingStart& start);
std::optional<PendingStart> decodePendingStart(std::string_view text);

// Starts `executable` (no arguments) detached: its own session, no
// terminal, standard input and output on /dev/null, standard error on a pipe
// to this process until it serves. On success the listener is handed over
// and this process holds none of it any more.
ErrorOr<DetachedStart> startDetachedInstance(InstanceListener& listener, const std::string& executable);

// Replaces this process with the instance program `program` (its own name
// shown by ps and pgrep), handing it the claimed instance and `pending`; the
// process, its terminal and its id stay. `arguments` follow the program's
// path as its command line. Returns only on failure, with the reason; the
// listener is then still this process's.
std::string replaceWithInstanceProgram(InstanceListener& listener, const PendingStart& pending,
                                       const std::string& program, const std::vector<std::string>& arguments);

// What a command handed to this process, read from (and removed from) the
// environment; none for an ordinary start.
std::optional<HandedOverInstance> takeInheritedInstance();

// Called by the detached instance once it serves: its standard output and
// error go to /dev/null, so nothing of it is tied to the command that started
// it any more. Its log goes on through the log sink.
void finishDetachedStart();

// Whatever the started process wrote to standard error so far, without
// waiting for more than `waitForEnd` for it to end.
std::string readEarlyErrors(DetachedStart& start);

} // namespace leafshade
