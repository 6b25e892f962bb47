/*
 * Owns the client's connection to the compositor, binds the interfaces the overlay draws with and
 * keeps a current description of each output. Registry events enter through handleGlobal and
 * handleGlobalRemove, which fill or empty the lists of globals and outputs. The listeners of an
 * output write into its WaylandOutput and ask for a change notice, which is folded with others and
 * sent later from the loop. dispatchEvents and dispatchPending are where events are handed out
 * after set-up; both end with a flush, and any fatal error ends in reportLost, after which they do
 * nothing.
 */
#include "Wayland/WaylandConnection.h"

#include "Support/AppLog.h"
#include "fractional-scale-v1-client-protocol.h"
#include "layer-shell-subset-client-protocol.h"
#include "viewporter-client-protocol.h"
#include "xdg-output-unstable-v1-client-protocol.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <wayland-client.h>

namespace leafshade {

namespace {

// The cast is unchecked, so T and interface must name the same protocol type. The version must not
// exceed the one the compositor announced, or it answers with a fatal protocol error; callers pass
// 1 or a minimum with the announced version.
template<typename T>
T* bind(wl_registry* registry, uint32_t name, const wl_interface& interface, uint32_t version) {
    return static_cast<T*>(wl_registry_bind(registry, name, &interface, version));
}

// Found while asking what the session's compositor offers.
void noteGlobal(void* data, wl_registry*, uint32_t, char const* interface, uint32_t version) {
    auto& globals = *static_cast<WaylandConnection::OfferedGlobals*>(data);
    // An interface can be announced several times, as wl_output is for each monitor. emplace
    // leaves an existing entry alone, so the higher version is stored by hand: 3 followed by 4
    // leaves 4.
    auto [found, isNew] = globals.emplace(interface, version);
    if (!isNew)
        found->second = std::max(found->second, version);
}

// A withdrawal does not matter to a one-time question, but libwayland needs a function in this
// slot, since it aborts on a null listener entry.
void ignoreGlobalRemove(void*, wl_registry*, uint32_t) {}

void releaseOutput(wl_output* output) {
    // The release request exists only from version 3 on, and sending it on an older object is a
    // protocol error. Older outputs just have their client-side object destroyed.
    if (wl_output_get_version(output) >= WL_OUTPUT_RELEASE_SINCE_VERSION)
        wl_output_release(output);
    else
        wl_output_destroy(output);
}

} // namespace

// The listeners of one output; each finds its WaylandOutput through the
// user data and tells its connection, which folds a burst into one change.
struct WaylandOutputListeners {
    // Like the other description events, this only stores values; the done event that closes the
    // description asks for the notice.
    static void geometry(void* data, wl_output*, int32_t, int32_t, int32_t, int32_t, int32_t,
                         char const* make, char const* model, int32_t transform) {
        auto* output = static_cast<WaylandOutput*>(data);
        output->transform = transform;
        // The monitor's own words, for the choice of monitors.
        output->make = make ? make : "";
        output->model = model ? model : "";
    }
    static void mode(void* data, wl_output*, uint32_t flags, int32_t width, int32_t height, int32_t) {
        // A compositor may list modes that are not in use; taking one of them would record a wrong
        // size.
        if (!(flags & WL_OUTPUT_MODE_CURRENT))
            return;
        auto* output = static_cast<WaylandOutput*>(data);
        // The comparison has to come before the new size is stored; afterwards both would be equal
        // and the preferred scale would outlive the mode it was reported for.
        if (width != output->modeWidth || height != output->modeHeight)
            output->forgetPreferredScale();
        output->modeWidth = width;
        output->modeHeight = height;
    }
    static void done(void* data, wl_output*) {
        static_cast<WaylandOutput*>(data)->connection->notifyOutputsChanged();
    }
    static void scale(void* data, wl_output*, int32_t factor) {
        auto* output = static_cast<WaylandOutput*>(data);
        // Compared after raising to at least 1, in the same form as it is stored. A factor of 0 on
        // an output of scale 1 is thus no change.
        if (std::max(1, factor) != output->scale)
            output->forgetPreferredScale();
        output->scale = std::max(1, factor);
    }
    // Version 4 names: bound at version 3, never sent.
    static void text(void*, wl_output*, char const*) {}
    // libwayland keeps the pointer to the listener and does not copy it, so the table must be
    // static.
    static constexpr wl_output_listener output{
        .geometry = geometry, .mode = mode, .done = done, .scale = scale, .name = text, .description = text};

    // A move changes no size, so unlike logicalSize it leaves the preferred scale alone.
    static void logicalPosition(void* data, zxdg_output_v1*, int32_t x, int32_t y) {
        auto* output = static_cast<WaylandOutput*>(data);
        output->logicalX = x;
        output->logicalY = y;
    }
    static void logicalSize(void* data, zxdg_output_v1*, int32_t width, int32_t height) {
        auto* output = static_cast<WaylandOutput*>(data);
        if (width != output->logicalWidth || height != output->logicalHeight)
            output->forgetPreferredScale();
        output->logicalWidth = width;
        output->logicalHeight = height;
        output->hasLogicalGeometry = true;
    }
    // Depending on the version, the end of a logical description is marked here or by the
    // wl_output's own done. Both ask for the same folded notice, so receiving both does no more
    // than one.
    static void xdgDone(void* data, zxdg_output_v1*) {
        static_cast<WaylandOutput*>(data)->connection->notifyOutputsChanged();
    }
    static void name(void* data, zxdg_output_v1*, char const* text) {
        static_cast<WaylandOutput*>(data)->name = text;
    }
    static void description(void*, zxdg_output_v1*, char const*) {}
    static constexpr zxdg_output_v1_listener xdgOutput{.logical_position = logicalPosition,
                                                       .logical_size = logicalSize,
                                                       .done = xdgDone,
                                                       .name = name,
                                                       .description = description};
};

// Uses a connection of its own that is closed before returning, so it can be called before any
// WaylandConnection exists. Without a compositor the result is empty.
WaylandConnection::OfferedGlobals WaylandConnection::sessionGlobals() {
    OfferedGlobals globals;
    wl_display* display = wl_display_connect(nullptr);
    if (!display)
        return globals;
    static constexpr wl_registry_listener listener{.global = noteGlobal, .global_remove = ignoreGlobalRemove};
    wl_registry* registry = wl_display_get_registry(display);
    wl_registry_add_listener(registry, &listener, &globals);
    // Blocks until the compositor has announced its globals; noteGlobal writes them into the local
    // map meanwhile. The registry goes before the display, which it needs.
    wl_display_roundtrip(display);
    wl_registry_destroy(registry);
    wl_display_disconnect(display);
    return globals;
}

ErrorOr<std::unique_ptr<WaylandConnection>> WaylandConnection::open(MainQueue& mainQueue) {
    wl_display* display = wl_display_connect(nullptr);
    if (!display)
        return Error::fromErrno("cannot connect to the Wayland compositor", errno);
    // From here on the object owns the display. If setUp fails, its destructor cleans up whatever
    // had been bound by then, which is why it tests each pointer.
    std::unique_ptr<WaylandConnection> connection(new WaylandConnection(mainQueue, display));
    TRY(connection->setUp());
    return connection;
}

WaylandConnection::WaylandConnection(MainQueue& mainQueue, wl_display* display)
    : m_display(display)
    , m_notifyOutputsChanged(mainQueue, [this] { m_outputsChanged.emit(); }) {}

// Everything bound goes before the display, whose disconnection comes last because the destroy
// calls still use it. Each xdg output goes before the wl_output it describes.
WaylandConnection::~WaylandConnection() {
    for (auto& output : m_outputs) {
        if (output->xdgOutput)
            zxdg_output_v1_destroy(output->xdgOutput);
        releaseOutput(output->output);
    }
    if (m_xdgOutputManager)
        zxdg_output_manager_v1_destroy(m_xdgOutputManager);
    if (m_viewporter)
        wp_viewporter_destroy(m_viewporter);
    if (m_fractionalScaleManager)
        wp_fractional_scale_manager_v1_destroy(m_fractionalScaleManager);
    if (m_layerShell)
        zwlr_layer_shell_v1_destroy(m_layerShell);
    if (m_shm)
        wl_shm_destroy(m_shm);
    if (m_subcompositor)
        wl_subcompositor_destroy(m_subcompositor);
    if (m_compositor)
        wl_compositor_destroy(m_compositor);
    if (m_registry)
        wl_registry_destroy(m_registry);
    wl_display_disconnect(m_display);
}

// libwayland calls plain functions, so the object travels as user data; setUp passes it as this.
void WaylandConnection::handleGlobal(void* data, wl_registry*, uint32_t name, char const* interface,
                                     uint32_t version) {
    static_cast<WaylandConnection*>(data)->addGlobal(name, interface, version);
}

void WaylandConnection::handleGlobalRemove(void* data, wl_registry*, uint32_t name) {
    static_cast<WaylandConnection*>(data)->removeGlobal(name);
}

ErrorOr<void> WaylandConnection::setUp() {
    static constexpr wl_registry_listener listener{.global = handleGlobal,
                                                   .global_remove = handleGlobalRemove};
    m_registry = wl_display_get_registry(m_display);
    // Added before the first round trip, since events without a listener are dropped and the
    // globals are announced only once.
    wl_registry_add_listener(m_registry, &listener, this);
    // The first round trip lists the globals; the second brings the first
    // description of every output bound in the first, so the screens are
    // known before anyone asks.
    if (wl_display_roundtrip(m_display) < 0 || wl_display_roundtrip(m_display) < 0)
        return Error::fromErrno("the Wayland compositor closed the connection while it was being set up",
                                wl_display_get_error(m_display));
    // Only the first gap is named. The viewporter, the fractional-scale manager and the xdg output
    // manager are not required, so their pointers may stay null after a successful set-up.
    char const* missing = !m_compositor      ? "wl_compositor"
                          : !m_subcompositor ? "wl_subcompositor"
                          : !m_shm           ? "wl_shm"
                          : !m_layerShell    ? "zwlr_layer_shell_v1"
                                             : nullptr;
    if (missing)
        return Error::withMessage(std::string("the Wayland compositor does not offer ") + missing);
    return {};
}

void WaylandConnection::addGlobal(uint32_t name, char const* interface, uint32_t version) {
    // Recorded even when no branch below binds it, so that offeredVersion and bindGlobal can find
    // it later.
    m_globals.push_back({name, interface, version});
    auto is = [interface](const wl_interface& known) { return std::strcmp(interface, known.name) == 0; };
    if (is(wl_compositor_interface)) {
        // Binds no higher than 4 and no higher than offered: 6 becomes 4, while 3 stays 3. The
        // result is kept because it decides which requests the object accepts.
        m_compositorVersion = std::min(version, 4u);
        m_compositor = bind<wl_compositor>(m_registry, name, wl_compositor_interface, m_compositorVersion);
    } else if (is(wl_subcompositor_interface)) {
        m_subcompositor = bind<wl_subcompositor>(m_registry, name, wl_subcompositor_interface, 1);
    } else if (is(wl_shm_interface)) {
        m_shm = bind<wl_shm>(m_registry, name, wl_shm_interface, 1);
    } else if (is(zwlr_layer_shell_v1_interface)) {
        m_layerShell = bind<zwlr_layer_shell_v1>(m_registry, name, zwlr_layer_shell_v1_interface, 1);
    } else if (is(wp_viewporter_interface)) {
        m_viewporter = bind<wp_viewporter>(m_registry, name, wp_viewporter_interface, 1);
    } else if (is(wp_fractional_scale_manager_v1_interface)) {
        m_fractionalScaleManager = bind<wp_fractional_scale_manager_v1>(
            m_registry, name, wp_fractional_scale_manager_v1_interface, 1);
    } else if (is(zxdg_output_manager_v1_interface)) {
        // Version 2 adds the output's name, which is how the screens are told apart.
        m_xdgOutputManager = bind<zxdg_output_manager_v1>(m_registry, name, zxdg_output_manager_v1_interface,
                                                          std::min(version, 3u));
        // Globals come in any order. Outputs announced before the manager are caught up here;
        // later ones get their xdg output in the branch below.
        for (auto& output : m_outputs)
            watchOutput(*output);
    } else if (is(wl_output_interface)) {
        auto output = std::make_unique<WaylandOutput>();
        output->globalName = name;
        // Registry names are unique among the current globals, so this tells outputs apart until
        // the compositor sends a proper name, or for good if it never does.
        output->name = "wl_output-" + std::to_string(name);
        output->connection = this;
        output->output = bind<wl_output>(m_registry, name, wl_output_interface, std::min(version, 3u));
        // The listener keeps the address of the WaylandOutput itself. It stays the same when the
        // unique_ptr moves into the list and when that list grows.
        wl_output_add_listener(output->output, &WaylandOutputListeners::output, output.get());
        watchOutput(*output);
        m_outputs.push_back(std::move(output));
    }
}

void WaylandConnection::watchOutput(WaylandOutput& output) {
    // Does nothing until the manager is there, and nothing for an output already watched, so both
    // callers in addGlobal may call it regardless of order.
    if (m_xdgOutputManager && !output.xdgOutput) {
        output.xdgOutput = zxdg_output_manager_v1_get_xdg_output(m_xdgOutputManager, output.output);
        zxdg_output_v1_add_listener(output.xdgOutput, &WaylandOutputListeners::xdgOutput, &output);
    }
}

void WaylandConnection::removeGlobal(uint32_t name) {
    // Every global leaves the list, but only outputs are torn down as well; other objects already
    // bound are kept until the destructor.
    std::erase_if(m_globals, [name](const Global& global) { return global.name == name; });
    auto found = std::ranges::find_if(m_outputs, [name](auto& output) { return output->globalName == name; });
    if (found == m_outputs.end())
        return;
    if ((*found)->xdgOutput)
        zxdg_output_v1_destroy((*found)->xdgOutput);
    releaseOutput((*found)->output);
    m_outputs.erase(found);
    // No done event follows a removal, so the notice is requested here, after the output has left
    // the list.
    notifyOutputsChanged();
}

// With several globals of one interface the first announced counts, here and in bindGlobal, so the
// version reported is that of the global that would be bound.
std::optional<uint32_t> WaylandConnection::offeredVersion(const wl_interface& interface) const {
    auto found = std::ranges::find_if(
        m_globals, [&](const Global& global) { return global.interface == interface.name; });
    if (found == m_globals.end())
        return std::nullopt;
    return found->version;
}

// Null when the interface is not offered. The object is not kept here, so the caller has to
// destroy it, and before this connection goes. With version 3 offered and a maximum of 5, it is
// bound at 3.
void* WaylandConnection::bindGlobal(const wl_interface& interface, uint32_t maximumVersion) {
    auto found = std::ranges::find_if(
        m_globals, [&](const Global& global) { return global.interface == interface.name; });
    if (found == m_globals.end())
        return nullptr;
    return wl_registry_bind(m_registry, found->name, &interface, std::min(found->version, maximumVersion));
}

// The pointers belong to the connection and end when removeGlobal drops their output, so they
// should not be kept across a dispatch of events.
std::vector<WaylandOutput const*> WaylandConnection::outputs() const {
    std::vector<WaylandOutput const*> result;
    for (auto& output : m_outputs)
        result.push_back(output.get());
    return result;
}

// The scale is counted in 120ths, so 180 means 1.5. A value already known causes no notice, and a
// global name that matches no output is ignored.
void WaylandConnection::notePreferredScale(uint32_t outputGlobalName, uint32_t scale120) {
    for (auto& output : m_outputs) {
        if (output->globalName != outputGlobalName || output->preferredScale120 == scale120)
            continue;
        output->preferredScale120 = scale120;
        notifyOutputsChanged();
    }
}

// One hot-plug arrives as a burst of events (geometry, mode, scale, done,
// then the logical size); they are folded into one notification in the next
// turn of the loop, so the overlay is rebuilt once.
void WaylandConnection::notifyOutputsChanged() {
    m_notifyOutputsChanged.request();
}

// For watching only: reading and closing stay with libwayland.
int WaylandConnection::fileDescriptor() const {
    return wl_display_get_fd(m_display);
}

void WaylandConnection::dispatchEvents() {
    if (m_isLost)
        return;
    // Events already queued by a round trip are handed out first; reading
    // is only prepared once the queue is empty, as libwayland requires.
    while (wl_display_prepare_read(m_display) != 0) {
        // Handing out events runs listeners, which may leave the queue filled again, hence the
        // loop until preparing succeeds. A successful prepare must be followed by a read, which
        // the next step does.
        if (wl_display_dispatch_pending(m_display) < 0)
            return reportLost();
    }
    // The loop only calls in when the socket is readable, so this does not block.
    if (wl_display_read_events(m_display) < 0 || wl_display_dispatch_pending(m_display) < 0)
        return reportLost();
    // Sends the requests that listeners made while the events were handed out; otherwise they
    // would wait in the buffer.
    flush();
}

// Hands out what is already queued without touching the socket, for events that an earlier round
// trip read and that no readable socket will announce.
void WaylandConnection::dispatchPending() {
    if (m_isLost)
        return;
    if (wl_display_dispatch_pending(m_display) < 0)
        return reportLost();
    flush();
}

void WaylandConnection::flush() {
    if (m_isLost)
        return;
    // A full socket (EAGAIN) only delays the requests: they go out with the
    // next flush, after the compositor has read what it was sent.
    if (wl_display_flush(m_display) < 0 && errno != EAGAIN)
        reportLost();
}

void WaylandConnection::reportLost() {
    if (m_isLost)
        return;
    // Set before the handler runs, so a call back into dispatching or flushing returns at once and
    // the loss is reported a single time.
    m_isLost = true;
    // A closed socket may leave no error code in the display; EPIPE then supplies the text, where
    // 0 would read as success.
    int code = wl_display_get_error(m_display);
    AppLog::lifecycle().error(std::string("Lost the connection to the Wayland compositor: ") +
                              std::strerror(code ? code : EPIPE));
    // Comes last, when the state is settled and the loss is logged.
    if (m_connectionLost)
        m_connectionLost();
}

} // namespace leafshade
