#pragma once

#include "EventLoop/UniqueFd.h"
#include "Instance/InstanceSocket.h"

#include <optional>
#include <string>
#include <sys/types.h>
#include <variant>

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

// Starts `executable` (no arguments) detached: its own session, no
// terminal, standard input and output on /dev/null, standard error on a pipe
// to this process until it serves. On success the listener is handed over
// and this process holds none of it any more.
std::variant<DetachedStart, InstanceSocketError> startDetachedInstance(InstanceListener& listener,
                                                                       const std::string& executable);

// What a detaching command handed to this process, read from (and removed
// from) the environment; none for an ordinary start.
std::optional<InheritedInstance> takeInheritedInstance();

// Called by the detached instance once it serves: its standard output and
// error go to /dev/null, so nothing of it is tied to the command that started
// it any more. Its log goes on through the log sink.
void finishDetachedStart();

// Whatever the started process wrote to standard error so far, without
// waiting for more than `waitForEnd` for it to end.
std::string readEarlyErrors(DetachedStart& start);

} // namespace leafshade
