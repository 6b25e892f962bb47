// A Wayland compositor for the tests that draws nothing. It offers the
// globals the overlay uses, answers what a client must be answered (output
// descriptions, the layer surface's configure, the preferred fractional
// scale) and writes every request it gets to a log, one line each, flushed
// at once, so a test reads exactly what the program asked for.
//
//   leafshade-wayland-recorder --socket NAME --log FILE --control FIFO
//       [--fractional-scale] [--alpha-modifier] --output NAME:WxH@SCALE120 ...
//
// Outputs are given in pixels with a scale in 120ths (180 is 1.5). Lines on
// the control FIFO:
//   add-output NAME:WxH@SCALE120
//   remove-output NAME
//   dump        one line per open layer surface with what it shows, then
//               "dump end layer-surfaces=N"
//
// Log lines start with the client's number ("c2"), which tells apart the
// connections of one process (the toolkit's and the overlay's). Buffers are
// named by a serial of their own, "b7", since protocol ids are reused.
//
// Simplifications, none of which the overlay relies on: buffers are read
// (their checksum taken) and released at the commit that takes them, so a
// client may reuse them at once; frame callbacks are answered as soon as they
// are asked for; a region counts as empty until a rectangle with an area is
// added to it (subtractions are logged, not evaluated).

#include "alpha-modifier-server-protocol.h"
#include "fractional-scale-v1-server-protocol.h"
#include "layer-shell-subset-server-protocol.h"
#include "viewporter-server-protocol.h"
#include "xdg-output-unstable-v1-server-protocol.h"
#include "xdg-shell-server-protocol.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cmath>
#include <csignal>
#include <cstdarg>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <unistd.h>
#include <vector>
#include <wayland-server.h>

namespace {

// The layer shell's errors; the project's description of the interface
// leaves its error enums out.
constexpr uint32_t layerShellErrorRole = 0;
constexpr uint32_t layerShellErrorInvalidLayer = 1;
constexpr uint32_t layerShellErrorAlreadyConstructed = 2;
// Codes are numbered separately for each interface, so these two overlap with the layer shell's
// own above. A code only has a meaning together with the resource it is posted on: these go to the
// layer surface, the earlier ones to the shell.
constexpr uint32_t layerErrorInvalidSurfaceState = 0;
constexpr uint32_t layerErrorInvalidSize = 1;
// The anchors are bits of one mask. A request with anchor 13 is top, left and right (1 + 4 + 8):
// it spans the width but not the height, so commitLayerSurface accepts a zero width from it and
// refuses a zero height.
constexpr uint32_t anchorLeft = 4;
constexpr uint32_t anchorRight = 8;
constexpr uint32_t anchorTop = 1;
constexpr uint32_t anchorBottom = 2;
// libwayland recommends destroying a removed global only once clients had
// time to see it gone, so none binds a dead one.
constexpr int removedGlobalGraceMs = 3000;

struct Size {
    int32_t width{};
    int32_t height{};
};

struct Output;
struct Surface;
struct Subsurface;
struct LayerSurface;
struct XdgSurface;

// A copy of what a buffer held at the commit that took it. It keeps no pointer to the wl_buffer,
// so a dump can still report it after the client has reused or destroyed the buffer. A buffer that
// is not shm leaves everything but the serial at zero.
struct ShownBuffer {
    uint64_t serial{};
    int32_t width{};
    int32_t height{};
    int32_t stride{};
    uint32_t format{};
    uint64_t checksum{};
};

// What a surface's input region amounts to. A null region means everything, which is also the
// state of a surface that never set one; a region object counts as empty or some, depending on
// what was added to it.
enum class InputRegion { everything, empty, some };

// Double-buffered surface state; each `has` says the field was set since the
// last commit.
struct SurfaceState {
    // The flag is separate from the optional because attaching null is a change too: hasBuffer
    // with an empty buffer takes the content away, while hasBuffer false leaves the earlier
    // content standing.
    bool hasBuffer{};
    std::optional<ShownBuffer> buffer;
    bool hasScale{};
    int32_t bufferScale{1};
    bool hasDestination{};
    std::optional<Size> destination;
    bool hasAlpha{};
    // The factor runs from 0 to UINT32_MAX, where the maximum is opaque, so a surface without an
    // alpha modifier reports 4294967295 in a dump.
    uint32_t alpha{UINT32_MAX};
    bool hasInput{};
    InputRegion input{InputRegion::everything};

    // Copies only the fields that were set, and sets their flags in the target too, so merges can
    // be chained: pending into cached over several commits, then cached into current. If one
    // cached commit sets a buffer and the next only a scale, the parent's commit applies both.
    // Where both sides set a field, the one merged last wins, so callers must merge the older
    // state first.
    void mergeInto(SurfaceState& target) const {
        if (hasBuffer)
            target.hasBuffer = true, target.buffer = buffer;
        if (hasScale)
            target.hasScale = true, target.bufferScale = bufferScale;
        if (hasDestination)
            target.hasDestination = true, target.destination = destination;
        if (hasAlpha)
            target.hasAlpha = true, target.alpha = alpha;
        if (hasInput)
            target.hasInput = true, target.input = input;
    }
};

// Listeners are plain structs with the wl_listener first, so the listener's
// address is the struct's.
struct BufferWatch {
    // Has to stay the first member: bufferDestroyed casts the listener's address straight to the
    // BufferWatch.
    wl_listener destroyed;
    wl_resource* buffer;
    uint64_t serial;
    bool isLogged;
};

// Lives inside its Surface and is linked into the attached buffer's destroy list for as long as
// Surface::pendingBuffer is set. The listener must stay first here as well, since
// pendingBufferDestroyed casts it back.
struct PendingBufferWatch {
    wl_listener destroyed;
    Surface* surface;
};

// A wl_surface, owned by its resource and deleted in surfaceDestroyed. The pointers to role
// objects and add-ons are not owning. A client may destroy these objects in whatever order it
// likes, so each destructor clears the links that lead to it from the other side.
struct Surface {
    wl_resource* resource{};
    wl_resource* pendingBuffer{};
    // Tells an attach of null, which removes the content at the next commit, from no attach at
    // all, which keeps it. pendingBuffer is null in both cases.
    bool isAttachPending{};
    PendingBufferWatch pendingBufferWatch{};
    // State moves from pending to current at a commit, or by way of cached while the surface is a
    // synchronized subsurface. Requests write to pending; commits and dumps report from current.
    SurfaceState pending;
    SurfaceState cached;
    bool hasCached{};
    SurfaceState current;
    Subsurface* role{};
    std::vector<Subsurface*> children;
    LayerSurface* layerSurface{};
    XdgSurface* xdgSurface{};
    wl_resource* viewport{};
    wl_resource* alphaModifier{};
    wl_resource* fractionalScale{};
    // The last scale sent to fractionalScale in 120ths, 0 if none was. It keeps announceScale from
    // sending the same value twice.
    uint32_t announcedScale{};
};

// A toolkit window's xdg_surface (see the xdg-shell section).
struct XdgSurface {
    wl_resource* resource{};
    Surface* surface{};
    wl_resource* role{}; // the xdg_toplevel or xdg_popup
    bool isPopup{};
    bool isConfigureSent{};
};

// Links a child surface to its parent. Either pointer becomes null when that surface is destroyed
// first, and the object then lives on without effect until the client destroys it. It starts out
// synchronized, as the protocol requires.
struct Subsurface {
    wl_resource* resource{};
    Surface* surface{};
    Surface* parent{};
    bool isSync{true};
    // The position belongs to the parent's state: a set_position waits here until the parent's
    // state is applied, whether or not the child itself commits.
    int32_t pendingX{}, pendingY{};
    int32_t x{}, y{};
};

// An output is held by World through a unique_ptr because its global, its timer and its bound
// resources all keep its raw address. After removal it stays in the list, marked isRemoved, until
// destroyRemovedOutput frees it.
struct Output {
    std::string name;
    Size pixels;
    int32_t scale120{120};
    int32_t x{};
    wl_global* global{};
    bool isRemoved{};
    wl_event_source* destroyTimer{};
    std::vector<wl_resource*> outputs;
    std::vector<wl_resource*> xdgOutputs;

    // Size in logical units, rounded to the nearest. 2560x1440 at 180 gives 2560 * 120 / 180 =
    // 1706.67, so 1707, by 960. The layout of outputs, xdg-output and a layer surface's configure
    // all take it from here, so that they agree.
    Size logical() const {
        return {static_cast<int32_t>(std::lround(pixels.width * 120.0 / scale120)),
                static_cast<int32_t>(std::lround(pixels.height * 120.0 / scale120))};
    }
};

// Unlike SurfaceState this needs no flags: pending is copied whole at each commit and never reset,
// so a value set once holds until the client changes it. A width or height of 0 asks the
// compositor to choose.
struct LayerState {
    Size size;
    uint32_t anchor{};
    int32_t exclusiveZone{};
    int32_t margin[4]{};
    uint32_t keyboard{};
};

// A surface's layer-shell role. The surface pointer becomes null if the wl_surface goes first, and
// output becomes null when the output is removed. Once isClosed is set no configure is sent and
// dumps leave the surface out.
struct LayerSurface {
    wl_resource* resource{};
    Surface* surface{};
    Output* output{};
    uint32_t layer{};
    std::string layerNamespace;
    LayerState pending{};
    LayerState current{};
    bool isConfigureSent{};
    uint32_t lastSerial{};
    // The size sent in the one configure. Dumps measure coverage against it, not against what the
    // client asked for.
    Size configured{};
    bool isClosed{};
};

struct Region {
    bool isEmpty{true};
};

// The recorder's whole state, one instance shared by the protocol handlers and the control
// commands. Everything runs from one event loop on one thread, so there is no locking.
struct World {
    wl_display* display{};
    wl_event_loop* loop{};
    FILE* log{};
    bool isRunning{true};
    bool offersAlphaModifier{};
    bool offersFractionalScale{};
    // Entries stay after a client has gone, because its resources are destroyed after its destroy
    // listener ran and their log lines still need the number. A later client at the same address
    // overwrites the entry with a new number.
    std::map<wl_client*, int> clients;
    int nextClient{1};
    std::map<wl_resource*, BufferWatch*> buffers;
    uint64_t nextBuffer{1};
    // The idle callback that will describe new buffers, or null if none is waiting. Whoever runs
    // or cancels it must leave this null, otherwise resourceCreated would not schedule the next
    // one.
    wl_event_source* logBuffersSoon{};
    std::vector<std::unique_ptr<Output>> outputs;
    std::vector<LayerSurface*> layerSurfaces;
    std::string controlInput;
};

World world;

int clientNumber(wl_client* client) {
    auto found = world.clients.find(client);
    return found == world.clients.end() ? 0 : found->second;
}

// The attribute lets the compiler check the arguments against the format string, which is
// parameter 2, with the values from parameter 3 on.
void note(wl_client* client, char const* format, ...) __attribute__((format(printf, 2, 3)));
void note(wl_client* client, char const* format, ...) {
    // Lines that concern the recorder itself, such as outputs, dumps and refused commands, pass no
    // client and so carry no number in front.
    if (client)
        std::fprintf(world.log, "c%d ", clientNumber(client));
    va_list arguments;
    va_start(arguments, format);
    std::vfprintf(world.log, format, arguments);
    va_end(arguments);
    std::fputc('\n', world.log);
    // A test reads the log while the recorder is running, so a line may not wait in stdio's
    // buffer.
    std::fflush(world.log);
}

// A protocol error ends the client's connection; the log says why.
void postError(wl_resource* resource, uint32_t code, char const* format, ...)
    __attribute__((format(printf, 3, 4)));
void postError(wl_resource* resource, uint32_t code, char const* format, ...) {
    // Longer messages are cut to 255 characters, in the log as well as in what the client
    // receives.
    char message[256];
    va_list arguments;
    va_start(arguments, format);
    std::vsnprintf(message, sizeof message, format, arguments);
    va_end(arguments);
    // Logged before posting, so the reason stands in the log ahead of the lines that the client's
    // disconnection brings. Handlers return straight after this call and leave the state as it
    // was.
    note(wl_resource_get_client(resource), "protocol-error %s code=%u %s", wl_resource_get_class(resource),
         code, message);
    wl_resource_post_error(resource, code, "%s", message);
}

uint32_t idOf(wl_resource* resource) {
    // 0 is the protocol's null object, so a log line with id 0 means that the object is absent or
    // already destroyed.
    return resource ? wl_resource_get_id(resource) : 0;
}

// An unchecked cast: T must be the type given to wl_resource_set_implementation for that resource.
// The result is null for add-ons whose surface is gone, for xdg roles whose xdg_surface is gone,
// and for output resources whose Output has been freed.
template<typename T> T* dataOf(wl_resource* resource) {
    return static_cast<T*>(wl_resource_get_user_data(resource));
}

// Serves the destroy and release requests of the interfaces here. The real cleanup sits in the
// destructor given with the implementation, which also runs when the client disconnects without
// asking for anything.
void destroyResource(wl_client*, wl_resource* resource) {
    wl_resource_destroy(resource);
}

// ---- Buffers: wl_shm makes them; they are seen through the resource-created
// signal, logged once their shm description is in place.

uint64_t serialOf(wl_resource* buffer) {
    // Serials start at 1, so 0 marks a buffer that is not tracked.
    auto found = world.buffers.find(buffer);
    return found == world.buffers.end() ? 0 : found->second->serial;
}

void logBuffer(BufferWatch& watch) {
    // Marked first so that a buffer is described once, whichever comes earliest: the idle
    // callback, an attach or its destruction.
    watch.isLogged = true;
    wl_client* client = wl_resource_get_client(watch.buffer);
    if (wl_shm_buffer* shm = wl_shm_buffer_get(watch.buffer)) {
        note(client, "buffer b%llu id=%u width=%d height=%d stride=%d format=%u",
             static_cast<unsigned long long>(watch.serial), idOf(watch.buffer), wl_shm_buffer_get_width(shm),
             wl_shm_buffer_get_height(shm), wl_shm_buffer_get_stride(shm), wl_shm_buffer_get_format(shm));
    } else {
        note(client, "buffer b%llu id=%u not-shm", static_cast<unsigned long long>(watch.serial),
             idOf(watch.buffer));
    }
}

void logNewBuffers(void*) {
    // The event loop frees an idle source once it has run, so the pointer must not be kept.
    // surfaceAttach also calls this directly, after removing the source itself.
    world.logBuffersSoon = nullptr;
    std::vector<BufferWatch*> fresh;
    for (auto& [resource, watch] : world.buffers) {
        if (!watch->isLogged)
            fresh.push_back(watch);
    }
    // The map is ordered by address, which changes from run to run. Sorting by serial puts the
    // lines in the order of creation.
    std::ranges::sort(fresh, {}, &BufferWatch::serial);
    for (auto* watch : fresh)
        logBuffer(*watch);
}

void bufferDestroyed(wl_listener* listener, void*) {
    auto* watch = reinterpret_cast<BufferWatch*>(listener);
    // A buffer created and destroyed within one batch of requests has not been described yet.
    // Doing it here keeps the rule that the description of a buffer comes before its destruction
    // in the log.
    if (!watch->isLogged)
        logBuffer(*watch);
    note(wl_resource_get_client(watch->buffer), "buffer-destroyed b%llu",
         static_cast<unsigned long long>(watch->serial));
    wl_list_remove(&watch->destroyed.link);
    // libwayland may give a later buffer the same address, so the entry has to go before the watch
    // is freed; otherwise serialOf would follow a dangling pointer.
    world.buffers.erase(watch->buffer);
    delete watch;
}

void resourceCreated(wl_listener*, void* data) {
    auto* resource = static_cast<wl_resource*>(data);
    // The signal fires for each resource of the client. The interface is compared by name rather
    // than by address because libwayland's shm code makes the buffers with its own copy of the
    // interface.
    if (std::strcmp(wl_resource_get_class(resource), wl_buffer_interface.name) != 0)
        return;
    auto* watch = new BufferWatch{{}, resource, world.nextBuffer++, false};
    watch->destroyed.notify = bufferDestroyed;
    wl_resource_add_destroy_listener(resource, &watch->destroyed);
    world.buffers[resource] = watch;
    // Called from inside wl_resource_create, before libwayland's shm code has
    // given the buffer its implementation: read it once the request is done.
    if (!world.logBuffersSoon)
        world.logBuffersSoon = wl_event_loop_add_idle(world.loop, logNewBuffers, nullptr);
}

// FNV-1a over the visible bytes of each row.
std::optional<ShownBuffer> readBuffer(wl_resource* buffer) {
    if (!buffer)
        return std::nullopt;
    // A buffer that is not shm has no memory to read here, so it comes back with its serial, a
    // size of 0x0 and a checksum of 0.
    ShownBuffer shown{.serial = serialOf(buffer)};
    wl_shm_buffer* shm = wl_shm_buffer_get(buffer);
    if (!shm)
        return shown;
    shown.width = wl_shm_buffer_get_width(shm);
    shown.height = wl_shm_buffer_get_height(shm);
    shown.stride = wl_shm_buffer_get_stride(shm);
    shown.format = wl_shm_buffer_get_format(shm);
    uint64_t hash = 14695981039346656037ull;
    // The memory is a file shared with the client, which could shrink it while it is being read.
    // Between begin and end libwayland handles the resulting SIGBUS instead of letting it kill the
    // recorder, so every read has to stay between the two calls.
    wl_shm_buffer_begin_access(shm);
    auto const* bytes = static_cast<uint8_t const*>(wl_shm_buffer_get_data(shm));
    // Four bytes a pixel in the formats the overlay uses; never past the row.
    int32_t const rowBytes = std::min(shown.width * 4, shown.stride);
    // Padding at the end of a row is left out because its content is arbitrary: with a width of
    // 100 and a stride of 512, 400 bytes of each row count. The hash runs on from row to row and
    // does not include the size, which the log reports separately.
    for (int32_t row = 0; row < shown.height; ++row) {
        for (int32_t i = 0; i < rowBytes; ++i)
            hash = (hash ^ bytes[static_cast<size_t>(row) * shown.stride + i]) * 1099511628211ull;
    }
    wl_shm_buffer_end_access(shm);
    shown.checksum = hash;
    return shown;
}

// ---- Surfaces

Output* outputOf(Surface const& surface) {
    // Climbs from subsurface to parent until it meets a surface without one, and takes the output
    // from that root's layer surface. Null for a toolkit window, for a layer surface that was
    // closed, and for one without an output.
    Surface const* root = &surface;
    while (root->role && root->role->parent)
        root = root->role->parent;
    return root->layerSurface && !root->layerSurface->isClosed ? root->layerSurface->output : nullptr;
}

// Sends the preferred scale to the surface and those below it once they are
// shown on an output.
void announceScale(Surface& surface) {
    Output* output = outputOf(surface);
    if (surface.fractionalScale && output &&
        surface.announcedScale != static_cast<uint32_t>(output->scale120)) {
        // Remembered before the walk goes on, so that a later call for the same tree, such as when
        // another subsurface joins it, does not send the event again.
        surface.announcedScale = output->scale120;
        wp_fractional_scale_v1_send_preferred_scale(surface.fractionalScale, surface.announcedScale);
        note(wl_resource_get_client(surface.resource), "preferred-scale surface=%u scale120=%u",
             idOf(surface.resource), surface.announcedScale);
    }
    // The children are visited even if this surface has no fractional-scale object of its own,
    // since one further down may have one.
    for (auto* child : surface.children) {
        if (child->surface)
            announceScale(*child->surface);
    }
}

bool isSynchronized(Surface const& surface) {
    // A subsurface set to desync is still synchronized if a subsurface above it is in sync mode,
    // so the whole chain up to the root is checked. A surface without a parent is never
    // synchronized.
    for (Surface const* at = &surface; at->role && at->role->parent; at = at->role->parent) {
        if (at->role->isSync)
            return true;
    }
    return false;
}

void forgetPendingBuffer(Surface& surface) {
    // The listener is linked only while pendingBuffer is set. Removing it at other times would
    // corrupt a list or follow links that were never set up, so the pointer serves as the flag.
    if (surface.pendingBuffer)
        wl_list_remove(&surface.pendingBufferWatch.destroyed.link);
    surface.pendingBuffer = nullptr;
}

void pendingBufferDestroyed(wl_listener* listener, void*) {
    // isAttachPending stays set, so the next commit acts as if null had been attached and the
    // surface loses its content.
    forgetPendingBuffer(*reinterpret_cast<PendingBufferWatch*>(listener)->surface);
}

// A parent's state takes its subsurfaces' positions and, for synchronized
// ones, the state they cached.
void applyToChildren(Surface& parent) {
    for (auto* child : parent.children) {
        child->x = child->pendingX;
        child->y = child->pendingY;
        Surface* surface = child->surface;
        // A child without cached state has nothing to take over, and its own children then keep
        // theirs: their state waits for a commit of their direct parent, not of the grandparent.
        if (!surface || !surface->hasCached || !isSynchronized(*surface))
            continue;
        surface->cached.mergeInto(surface->current);
        surface->cached = {};
        surface->hasCached = false;
        // Taking over the child's cached state counts as a commit of the child, which in turn
        // releases the state of the subsurfaces below it.
        applyToChildren(*surface);
    }
}

char const* inputName(InputRegion input) {
    switch (input) {
    case InputRegion::everything:
        return "everything";
    case InputRegion::empty:
        return "empty";
    case InputRegion::some:
        return "some";
    }
    return "?";
}

void commitLayerSurface(wl_client* client, LayerSurface& layer) {
    // Runs at every commit of the surface, after surfaceCommit has updated surface.current, so the
    // line shows the buffer and input region that this very commit brought in.
    layer.current = layer.pending;
    auto const& state = layer.current;
    Surface const& surface = *layer.surface;
    note(client,
         "layer-commit surface=%u layer=%u output=%s size=%dx%d anchor=%u exclusive-zone=%d keyboard=%u "
         "input=%s "
         "buffer=%s subsurfaces=%zu",
         idOf(surface.resource), layer.layer, layer.output ? layer.output->name.c_str() : "-",
         state.size.width, state.size.height, state.anchor, state.exclusiveZone, state.keyboard,
         inputName(surface.current.input),
         surface.current.buffer ? ("b" + std::to_string(surface.current.buffer->serial)).c_str() : "none",
         surface.children.size());
    // The configure goes out once. Later commits are logged with their new size or anchors but are
    // not answered with another configure.
    if (layer.isConfigureSent || layer.isClosed)
        return;
    // The protocol wants a first commit without a buffer, answered by a configure, before any
    // content. The check comes after the early return above, so it applies only up to that
    // configure.
    if (surface.current.buffer) {
        postError(layer.resource, layerErrorInvalidSurfaceState,
                  "a buffer was attached before the first configure");
        return;
    }
    // A zero size can only be filled in along an axis where the surface is tied to both edges.
    bool const spansWidth = (state.anchor & anchorLeft) && (state.anchor & anchorRight);
    bool const spansHeight = (state.anchor & anchorTop) && (state.anchor & anchorBottom);
    if ((state.size.width == 0 && !spansWidth) || (state.size.height == 0 && !spansHeight)) {
        postError(layer.resource, layerErrorInvalidSize, "a zero size needs opposite anchors");
        return;
    }
    // Reached when the output was removed before the first commit, when the client named one that
    // is already gone, or when there were no outputs to choose from. There is no size to offer, so
    // the surface is closed instead.
    if (!layer.output) {
        layer.isClosed = true;
        zwlr_layer_surface_v1_send_closed(layer.resource);
        note(client, "layer-closed surface=%u (no output)", idOf(surface.resource));
        return;
    }
    Size const logical = layer.output->logical();
    // Axes left at 0 take the output's logical size and others keep the client's value: a request
    // for 0x40 on a 2560x1440 output at scale 180 is configured as 1707x40. Margins and exclusive
    // zones do not enter into it.
    layer.configured = {state.size.width ? state.size.width : logical.width,
                        state.size.height ? state.size.height : logical.height};
    layer.lastSerial = wl_display_next_serial(world.display);
    layer.isConfigureSent = true;
    zwlr_layer_surface_v1_send_configure(layer.resource, layer.lastSerial, layer.configured.width,
                                         layer.configured.height);
    note(client, "configure surface=%u serial=%u width=%d height=%d", idOf(surface.resource),
         layer.lastSerial, layer.configured.width, layer.configured.height);
}

void commitXdgSurface(wl_client* client, XdgSurface& xdg);

void surfaceCommit(wl_client* client, wl_resource* resource) {
    auto& surface = *dataOf<Surface>(resource);
    if (surface.isAttachPending) {
        surface.pending.hasBuffer = true;
        // The content is read before the release, because after that the client may draw into the
        // buffer again. For an attach of null this stores an empty optional, which clears the
        // content.
        surface.pending.buffer = readBuffer(surface.pendingBuffer);
        if (surface.pendingBuffer)
            wl_buffer_send_release(surface.pendingBuffer);
        forgetPendingBuffer(surface);
        surface.isAttachPending = false;
    }
    // Decided after the buffer was taken and before any merge. A synchronized subsurface's commit
    // only adds to its cache and becomes visible with its parent; the log marks it with "cached".
    bool const isCached = isSynchronized(surface);
    note(client, "commit surface=%u%s", idOf(resource), isCached ? " cached" : "");
    if (isCached) {
        surface.pending.mergeInto(surface.cached);
        surface.hasCached = true;
    } else {
        // The cache may still hold something if the subsurface lost its parent or became free some
        // other way than by its own set_desync. It is older than pending, so it goes in first and
        // pending overrides it.
        surface.cached.mergeInto(surface.current);
        surface.pending.mergeInto(surface.current);
        surface.cached = {};
        surface.hasCached = false;
        // Last of the merges, so that the children's positions and cached state take effect
        // together with the parent's own new state.
        applyToChildren(surface);
    }
    surface.pending = {};
    // Role handling comes after the merges because both functions look at the result of the
    // commit.
    if (surface.layerSurface)
        commitLayerSurface(client, *surface.layerSurface);
    if (surface.xdgSurface)
        commitXdgSurface(client, *surface.xdgSurface);
}

void surfaceAttach(wl_client* client, wl_resource* resource, wl_resource* buffer, int32_t x, int32_t y) {
    auto& surface = *dataOf<Surface>(resource);
    // A buffer made in the same batch of requests is described first.
    if (world.logBuffersSoon) {
        // The scheduled callback is cancelled before its work is done here. Left in place it would
        // run later while logBuffersSoon is already null, and a second one could be scheduled
        // beside it.
        wl_event_source_remove(world.logBuffersSoon);
        logNewBuffers(nullptr);
    }
    note(client, "attach surface=%u buffer=%s x=%d y=%d", idOf(resource),
         buffer ? ("b" + std::to_string(serialOf(buffer))).c_str() : "null", x, y);
    // There is one listener for each surface, and it can sit in only one buffer's list, so it has
    // to leave the earlier buffer before it is added to the new one. Only the last attach before a
    // commit counts.
    forgetPendingBuffer(surface);
    surface.isAttachPending = true;
    surface.pendingBuffer = buffer;
    if (buffer)
        wl_resource_add_destroy_listener(buffer, &surface.pendingBufferWatch.destroyed);
}

// Handles both damage and damage_buffer, which have the same signature. Buffers are read whole at
// each attach and commit, so the damaged area changes nothing, and it leaves no line in the log.
void surfaceDamage(wl_client*, wl_resource*, int32_t, int32_t, int32_t, int32_t) {}

void surfaceFrame(wl_client* client, wl_resource* resource, uint32_t id) {
    wl_resource* callback = wl_resource_create(client, &wl_callback_interface, 1, id);
    if (!callback)
        return wl_resource_post_no_memory(resource);
    // Nothing is drawn, so every frame is done at once.
    wl_callback_send_done(callback, 0);
    // The callback has a single event, after which the object is finished; destroying it here
    // frees the id for the client.
    wl_resource_destroy(callback);
}

void surfaceSetOpaqueRegion(wl_client*, wl_resource*, wl_resource*) {}

void surfaceSetInputRegion(wl_client* client, wl_resource* resource, wl_resource* region) {
    auto& surface = *dataOf<Surface>(resource);
    // The region is judged now, not at the commit: the protocol copies it at this request, so the
    // client may change or destroy the region object directly afterwards without affecting the
    // surface.
    surface.pending.hasInput = true;
    surface.pending.input = !region                           ? InputRegion::everything
                            : dataOf<Region>(region)->isEmpty ? InputRegion::empty
                                                              : InputRegion::some;
    note(client, "input-region surface=%u region=%s", idOf(resource), inputName(surface.pending.input));
}

void surfaceSetBufferTransform(wl_client* client, wl_resource* resource, int32_t transform) {
    note(client, "buffer-transform surface=%u transform=%d", idOf(resource), transform);
}

void surfaceSetBufferScale(wl_client* client, wl_resource* resource, int32_t scale) {
    // Refusing values below 1 here is what lets dumpLayerSurface divide by the buffer scale
    // without a check.
    if (scale < 1)
        return postError(resource, WL_SURFACE_ERROR_INVALID_SCALE, "buffer scale %d", scale);
    auto& surface = *dataOf<Surface>(resource);
    surface.pending.hasScale = true;
    surface.pending.bufferScale = scale;
    note(client, "buffer-scale surface=%u scale=%d", idOf(resource), scale);
}

void surfaceOffset(wl_client* client, wl_resource* resource, int32_t x, int32_t y) {
    note(client, "offset surface=%u x=%d y=%d", idOf(resource), x, y);
}

constexpr struct wl_surface_interface surfaceImplementation{
    .destroy = destroyResource,
    .attach = surfaceAttach,
    .damage = surfaceDamage,
    .frame = surfaceFrame,
    .set_opaque_region = surfaceSetOpaqueRegion,
    .set_input_region = surfaceSetInputRegion,
    .commit = surfaceCommit,
    .set_buffer_transform = surfaceSetBufferTransform,
    .set_buffer_scale = surfaceSetBufferScale,
    .damage_buffer = surfaceDamage,
    .offset = surfaceOffset,
};

void surfaceDestroyed(wl_resource* resource) {
    auto* surface = dataOf<Surface>(resource);
    note(wl_resource_get_client(resource), "surface-destroyed surface=%u", idOf(resource));
    // The watch is part of the Surface, so it has to be unlinked from the buffer's list before the
    // memory goes.
    forgetPendingBuffer(*surface);
    // On disconnect libwayland destroys a client's resources without regard to how they depend on
    // each other, so the objects that point here may outlive the surface. From here to the delete
    // each of those pointers is cleared.
    if (surface->role) {
        surface->role->surface = nullptr;
        if (Surface* parent = surface->role->parent)
            std::erase(parent->children, surface->role);
    }
    for (auto* child : surface->children)
        child->parent = nullptr;
    if (surface->layerSurface)
        surface->layerSurface->surface = nullptr;
    if (surface->xdgSurface)
        surface->xdgSurface->surface = nullptr;
    // With null user data the add-ons become inert. Their next request is answered with a
    // no-surface error where the protocol has one, and their destructors skip the surface.
    for (wl_resource* addOn : {surface->viewport, surface->alphaModifier, surface->fractionalScale}) {
        if (addOn)
            wl_resource_set_user_data(addOn, nullptr);
    }
    delete surface;
}

// ---- Regions

void regionAdd(wl_client* client, wl_resource* resource, int32_t x, int32_t y, int32_t width,
               int32_t height) {
    // An added rectangle of 0x0 leaves the region empty, which is how a client makes a surface let
    // all input through; one of 1x1 already makes it "some".
    if (width > 0 && height > 0)
        dataOf<Region>(resource)->isEmpty = false;
    note(client, "region-add region=%u %dx%d+%d+%d", idOf(resource), width, height, x, y);
}

void regionSubtract(wl_client* client, wl_resource* resource, int32_t x, int32_t y, int32_t width,
                    int32_t height) {
    note(client, "region-subtract region=%u %dx%d+%d+%d", idOf(resource), width, height, x, y);
}

constexpr struct wl_region_interface regionImplementation{
    .destroy = destroyResource,
    .add = regionAdd,
    .subtract = regionSubtract,
};

// ---- wl_compositor

void compositorCreateSurface(wl_client* client, wl_resource* resource, uint32_t id) {
    wl_resource* created =
        wl_resource_create(client, &wl_surface_interface, wl_resource_get_version(resource), id);
    if (!created)
        return wl_resource_post_no_memory(resource);
    auto* surface = new Surface;
    surface->resource = created;
    // Set up once here and used for every attach. Only the list link changes afterwards.
    surface->pendingBufferWatch.surface = surface;
    surface->pendingBufferWatch.destroyed.notify = pendingBufferDestroyed;
    wl_resource_set_implementation(created, &surfaceImplementation, surface, surfaceDestroyed);
    note(client, "surface surface=%u", id);
}

void compositorCreateRegion(wl_client* client, wl_resource* resource, uint32_t id) {
    wl_resource* created = wl_resource_create(client, &wl_region_interface, 1, id);
    if (!created)
        return wl_resource_post_no_memory(resource);
    wl_resource_set_implementation(created, &regionImplementation, new Region,
                                   [](wl_resource* region) { delete dataOf<Region>(region); });
}

constexpr struct wl_compositor_interface compositorImplementation{
    .create_surface = compositorCreateSurface,
    .create_region = compositorCreateRegion,
};

// ---- Subsurfaces

Subsurface* subsurfaceOf(wl_resource* resource) {
    return dataOf<Subsurface>(resource);
}

void subsurfaceSetPosition(wl_client* client, wl_resource* resource, int32_t x, int32_t y) {
    auto& subsurface = *subsurfaceOf(resource);
    // Only the wish is stored. x and y, which dumps use, follow when applyToChildren runs for the
    // parent.
    subsurface.pendingX = x;
    subsurface.pendingY = y;
    note(client, "subsurface-position surface=%u x=%d y=%d",
         idOf(subsurface.surface ? subsurface.surface->resource : nullptr), x, y);
}

void subsurfacePlace(wl_client* client, wl_resource* resource, wl_resource* sibling) {
    // Stands for both place_above and place_below, so the line does not say which was asked. The
    // order of the parent's children stays as they were created.
    note(client, "subsurface-place subsurface=%u sibling=%u", idOf(resource), idOf(sibling));
}

void subsurfaceSetSync(wl_client* client, wl_resource* resource) {
    subsurfaceOf(resource)->isSync = true;
    note(client, "subsurface-sync subsurface=%u", idOf(resource));
}

void subsurfaceSetDesync(wl_client* client, wl_resource* resource) {
    auto& subsurface = *subsurfaceOf(resource);
    subsurface.isSync = false;
    note(client, "subsurface-desync subsurface=%u", idOf(resource));
    // What it cached is applied now unless a parent still holds it back.
    if (subsurface.surface && subsurface.surface->hasCached && !isSynchronized(*subsurface.surface)) {
        Surface& surface = *subsurface.surface;
        surface.cached.mergeInto(surface.current);
        surface.cached = {};
        surface.hasCached = false;
        applyToChildren(surface);
    }
}

constexpr struct wl_subsurface_interface subsurfaceImplementation{
    .destroy = destroyResource,
    .set_position = subsurfaceSetPosition,
    .place_above = subsurfacePlace,
    .place_below = subsurfacePlace,
    .set_sync = subsurfaceSetSync,
    .set_desync = subsurfaceSetDesync,
};

void subsurfaceDestroyed(wl_resource* resource) {
    auto* subsurface = subsurfaceOf(resource);
    // The surface keeps its state but has no role any more, so it may be given a new one, and it
    // is no longer counted among the parent's children.
    if (subsurface->surface)
        subsurface->surface->role = nullptr;
    if (subsurface->parent)
        std::erase(subsurface->parent->children, subsurface);
    delete subsurface;
}

void subcompositorGetSubsurface(wl_client* client, wl_resource* resource, uint32_t id,
                                wl_resource* surfaceResource, wl_resource* parentResource) {
    auto* surface = dataOf<Surface>(surfaceResource);
    auto* parent = dataOf<Surface>(parentResource);
    // A surface has at most one role, and the three pointers are the three kinds of role known
    // here. The layer-shell and xdg-shell requests make the same test from their side.
    if (surface == parent || surface->role || surface->layerSurface || surface->xdgSurface)
        return postError(resource, WL_SUBCOMPOSITOR_ERROR_BAD_SURFACE,
                         "surface %u cannot become a subsurface", idOf(surfaceResource));
    wl_resource* created = wl_resource_create(client, &wl_subsurface_interface, 1, id);
    if (!created)
        return wl_resource_post_no_memory(resource);
    auto* subsurface = new Subsurface{.resource = created, .surface = surface, .parent = parent};
    surface->role = subsurface;
    parent->children.push_back(subsurface);
    wl_resource_set_implementation(created, &subsurfaceImplementation, subsurface, subsurfaceDestroyed);
    note(client, "subsurface subsurface=%u surface=%u parent=%u", id, idOf(surfaceResource),
         idOf(parentResource));
    // A surface that got its fractional-scale object before it had a parent has been told nothing
    // yet. Joining a tree that is on an output is the moment its scale becomes known.
    announceScale(*surface);
}

constexpr struct wl_subcompositor_interface subcompositorImplementation{
    .destroy = destroyResource,
    .get_subsurface = subcompositorGetSubsurface,
};

// ---- Outputs and their xdg-output descriptions

void sendOutputDone(Output& output, wl_client* client) {
    // A null client reaches every client that bound the output; otherwise only the resources of
    // that one client get the event. One client may have bound the output more than once.
    for (wl_resource* resource : output.outputs) {
        if (!client || wl_resource_get_client(resource) == client)
            wl_output_send_done(resource);
    }
}

void forgetOutputResource(wl_resource* resource) {
    // Shared by wl_output and xdg_output resources, so it looks in both lists; a resource is in at
    // most one of them and the other erase does nothing. The data is null once the Output has been
    // freed, and then there is no list left to clean.
    if (auto* output = dataOf<Output>(resource)) {
        std::erase(output->outputs, resource);
        std::erase(output->xdgOutputs, resource);
    }
}

constexpr struct wl_output_interface outputImplementation{
    .release = destroyResource,
};

void bindOutput(wl_client* client, void* data, uint32_t version, uint32_t id) {
    auto& output = *static_cast<Output*>(data);
    wl_resource* resource = wl_resource_create(client, &wl_output_interface, version, id);
    if (!resource)
        return wl_client_post_no_memory(client);
    wl_resource_set_implementation(resource, &outputImplementation, &output, forgetOutputResource);
    // Kept so that later done events reach this resource and so that freeing the output can cut
    // its link.
    output.outputs.push_back(resource);
    // 96 dots per inch.
    wl_output_send_geometry(resource, output.x, 0, output.pixels.width * 254 / 960,
                            output.pixels.height * 254 / 960, WL_OUTPUT_SUBPIXEL_UNKNOWN, "Leafshade",
                            output.name.c_str(), WL_OUTPUT_TRANSFORM_NORMAL);
    wl_output_send_mode(resource, WL_OUTPUT_MODE_CURRENT | WL_OUTPUT_MODE_PREFERRED, output.pixels.width,
                        output.pixels.height, 60000);
    if (version >= WL_OUTPUT_SCALE_SINCE_VERSION)
        wl_output_send_scale(resource, (output.scale120 + 119) / 120);
    if (version >= WL_OUTPUT_DONE_SINCE_VERSION)
        wl_output_send_done(resource);
    note(client, "bind wl_output output=%s version=%u", output.name.c_str(), version);
}

constexpr struct zxdg_output_v1_interface xdgOutputImplementation{
    .destroy = destroyResource,
};

void xdgOutputManagerGetXdgOutput(wl_client* client, wl_resource* resource, uint32_t id,
                                  wl_resource* outputResource) {
    uint32_t const version = wl_resource_get_version(resource);
    wl_resource* created = wl_resource_create(client, &zxdg_output_v1_interface, version, id);
    if (!created)
        return wl_resource_post_no_memory(resource);
    auto* output = dataOf<Output>(outputResource);
    // The implementation is set even for a null output, because the client may still send destroy
    // to the object it now holds.
    wl_resource_set_implementation(created, &xdgOutputImplementation, output, forgetOutputResource);
    // An output already removed gets an inert description.
    if (!output)
        return;
    output->xdgOutputs.push_back(created);
    Size const logical = output->logical();
    zxdg_output_v1_send_logical_position(created, output->x, 0);
    zxdg_output_v1_send_logical_size(created, logical.width, logical.height);
    // The name goes out here because wl_output is offered at version 3, which has no name event of
    // its own.
    if (version >= ZXDG_OUTPUT_V1_NAME_SINCE_VERSION) {
        zxdg_output_v1_send_name(created, output->name.c_str());
        zxdg_output_v1_send_description(created, ("Recorded output " + output->name).c_str());
    }
    // From version 3 on the wl_output's done closes the description.
    if (version >= 3)
        sendOutputDone(*output, client);
    else
        zxdg_output_v1_send_done(created);
}

constexpr struct zxdg_output_manager_v1_interface xdgOutputManagerImplementation{
    .destroy = destroyResource,
    .get_xdg_output = xdgOutputManagerGetXdgOutput,
};

// ---- Layer surfaces

LayerSurface* layerOf(wl_resource* resource) {
    return dataOf<LayerSurface>(resource);
}

void layerSetSize(wl_client* client, wl_resource* resource, uint32_t width, uint32_t height) {
    // Like the other setters it only changes pending, which commitLayerSurface takes over at the
    // next commit. The values are not checked until then.
    layerOf(resource)->pending.size = {static_cast<int32_t>(width), static_cast<int32_t>(height)};
    note(client, "layer-size layer-surface=%u width=%u height=%u", idOf(resource), width, height);
}

void layerSetAnchor(wl_client* client, wl_resource* resource, uint32_t anchor) {
    layerOf(resource)->pending.anchor = anchor;
    note(client, "layer-anchor layer-surface=%u anchor=%u", idOf(resource), anchor);
}

void layerSetExclusiveZone(wl_client* client, wl_resource* resource, int32_t zone) {
    layerOf(resource)->pending.exclusiveZone = zone;
    note(client, "layer-exclusive-zone layer-surface=%u zone=%d", idOf(resource), zone);
}

void layerSetMargin(wl_client* client, wl_resource* resource, int32_t top, int32_t right, int32_t bottom,
                    int32_t left) {
    auto& margin = layerOf(resource)->pending.margin;
    // Kept in the order of the request: top, right, bottom, left. The margin is logged but plays
    // no part in the configured size or in a dump.
    margin[0] = top, margin[1] = right, margin[2] = bottom, margin[3] = left;
    note(client, "layer-margin layer-surface=%u %d %d %d %d", idOf(resource), top, right, bottom, left);
}

void layerSetKeyboardInteractivity(wl_client* client, wl_resource* resource, uint32_t interactivity) {
    layerOf(resource)->pending.keyboard = interactivity;
    note(client, "layer-keyboard layer-surface=%u interactivity=%u", idOf(resource), interactivity);
}

void layerGetPopup(wl_client* client, wl_resource* resource, wl_resource* popup) {
    note(client, "layer-popup layer-surface=%u popup=%u", idOf(resource), idOf(popup));
}

void layerAckConfigure(wl_client* client, wl_resource* resource, uint32_t serial) {
    auto& layer = *layerOf(resource);
    // A serial that does not match the configure is marked in the log and not treated as an error,
    // so a test can look for "unknown-serial".
    note(client, "ack-configure layer-surface=%u serial=%u%s", idOf(resource), serial,
         layer.isConfigureSent && serial == layer.lastSerial ? "" : " unknown-serial");
}

constexpr struct zwlr_layer_surface_v1_interface layerSurfaceImplementation{
    .set_size = layerSetSize,
    .set_anchor = layerSetAnchor,
    .set_exclusive_zone = layerSetExclusiveZone,
    .set_margin = layerSetMargin,
    .set_keyboard_interactivity = layerSetKeyboardInteractivity,
    .get_popup = layerGetPopup,
    .ack_configure = layerAckConfigure,
    .destroy = destroyResource,
};

void layerSurfaceDestroyed(wl_resource* resource) {
    auto* layer = layerOf(resource);
    note(wl_resource_get_client(resource), "layer-surface-destroyed surface=%u",
         idOf(layer->surface ? layer->surface->resource : nullptr));
    // The wl_surface may live on without its role, so it must stop pointing here. The entry in
    // world.layerSurfaces goes too, since dump and removeOutput walk that list.
    if (layer->surface)
        layer->surface->layerSurface = nullptr;
    std::erase(world.layerSurfaces, layer);
    delete layer;
}

void layerShellGetLayerSurface(wl_client* client, wl_resource* resource, uint32_t id,
                               wl_resource* surfaceResource, wl_resource* outputResource,
                               uint32_t layerNumber, char const* layerNamespace) {
    auto* surface = dataOf<Surface>(surfaceResource);
    if (surface->role || surface->layerSurface || surface->xdgSurface)
        return postError(resource, layerShellErrorRole, "surface %u already has a role",
                         idOf(surfaceResource));
    // The layer shell requires a surface without content at this point. Only committed content
    // counts here; a buffer attached but not yet committed is caught at the first commit.
    if (surface->current.buffer)
        return postError(resource, layerShellErrorAlreadyConstructed, "surface %u has a buffer",
                         idOf(surfaceResource));
    if (layerNumber > 3)
        return postError(resource, layerShellErrorInvalidLayer, "layer %u", layerNumber);
    wl_resource* created = wl_resource_create(client, &zwlr_layer_surface_v1_interface, 1, id);
    if (!created)
        return wl_resource_post_no_memory(resource);
    // An output resource whose Output was already freed gives null here, and the surface is closed
    // at its first commit. It does not fall back to another output: that is only for clients that
    // named none.
    Output* output = outputResource ? dataOf<Output>(outputResource) : nullptr;
    if (!outputResource && !world.outputs.empty())
        output = world.outputs.front().get();
    auto* layer = new LayerSurface{.resource = created,
                                   .surface = surface,
                                   .output = output,
                                   .layer = layerNumber,
                                   .layerNamespace = layerNamespace};
    surface->layerSurface = layer;
    world.layerSurfaces.push_back(layer);
    wl_resource_set_implementation(created, &layerSurfaceImplementation, layer, layerSurfaceDestroyed);
    note(client, "layer-surface layer-surface=%u surface=%u layer=%u output=%s namespace=%s", id,
         idOf(surfaceResource), layerNumber, output ? output->name.c_str() : "-", layerNamespace);
    // From here on the surface and the subsurfaces below it have an output, so those already
    // holding a fractional-scale object are told its scale.
    announceScale(*surface);
}

constexpr struct zwlr_layer_shell_v1_interface layerShellImplementation{
    .get_layer_surface = layerShellGetLayerSurface,
};

// ---- Viewports

void viewportSetSource(wl_client* client, wl_resource* resource, wl_fixed_t x, wl_fixed_t y, wl_fixed_t width,
                       wl_fixed_t height) {
    if (!dataOf<Surface>(resource))
        return postError(resource, WP_VIEWPORT_ERROR_NO_SURFACE, "the surface is gone");
    // The crop is logged but not stored, so a dump works out extents from the destination or the
    // whole buffer.
    note(client, "viewport-source viewport=%u %gx%g+%g+%g", idOf(resource), wl_fixed_to_double(width),
         wl_fixed_to_double(height), wl_fixed_to_double(x), wl_fixed_to_double(y));
}

void viewportSetDestination(wl_client* client, wl_resource* resource, int32_t width, int32_t height) {
    auto* surface = dataOf<Surface>(resource);
    if (!surface)
        return postError(resource, WP_VIEWPORT_ERROR_NO_SURFACE, "the surface is gone");
    // The pair -1, -1 takes the destination back, after which the surface has the size of its
    // buffer divided by the buffer scale. With only one of the two at -1 the request is refused
    // like other values below 1.
    bool const isUnset = width == -1 && height == -1;
    if (!isUnset && (width <= 0 || height <= 0))
        return postError(resource, WP_VIEWPORT_ERROR_BAD_VALUE, "destination %dx%d", width, height);
    surface->pending.hasDestination = true;
    surface->pending.destination = isUnset ? std::nullopt : std::optional<Size>(Size{width, height});
    note(client, "viewport-destination surface=%u width=%d height=%d", idOf(surface->resource), width,
         height);
}

constexpr struct wp_viewport_interface viewportImplementation{
    .destroy = destroyResource,
    .set_source = viewportSetSource,
    .set_destination = viewportSetDestination,
};

void viewportDestroyed(wl_resource* resource) {
    if (auto* surface = dataOf<Surface>(resource)) {
        surface->viewport = nullptr;
        // Destroying the viewport removes the destination, but as double-buffered state: the
        // surface keeps its size until its next commit.
        surface->pending.hasDestination = true;
        surface->pending.destination = std::nullopt;
    }
}

void viewporterGetViewport(wl_client* client, wl_resource* resource, uint32_t id,
                           wl_resource* surfaceResource) {
    auto* surface = dataOf<Surface>(surfaceResource);
    if (surface->viewport)
        return postError(resource, WP_VIEWPORTER_ERROR_VIEWPORT_EXISTS, "surface %u has a viewport",
                         idOf(surfaceResource));
    wl_resource* created = wl_resource_create(client, &wp_viewport_interface, 1, id);
    if (!created)
        return wl_resource_post_no_memory(resource);
    surface->viewport = created;
    wl_resource_set_implementation(created, &viewportImplementation, surface, viewportDestroyed);
    note(client, "viewport viewport=%u surface=%u", id, idOf(surfaceResource));
}

constexpr struct wp_viewporter_interface viewporterImplementation{
    .destroy = destroyResource,
    .get_viewport = viewporterGetViewport,
};

// ---- Alpha modifier

void alphaSetMultiplier(wl_client* client, wl_resource* resource, uint32_t factor) {
    auto* surface = dataOf<Surface>(resource);
    if (!surface)
        return postError(resource, WP_ALPHA_MODIFIER_SURFACE_V1_ERROR_NO_SURFACE, "the surface is gone");
    // Takes effect with the next commit, like the rest of pending. Half opacity is a factor of
    // about 2147483647.
    surface->pending.hasAlpha = true;
    surface->pending.alpha = factor;
    note(client, "set-multiplier surface=%u factor=%u", idOf(surface->resource), factor);
}

constexpr struct wp_alpha_modifier_surface_v1_interface alphaSurfaceImplementation{
    .destroy = destroyResource,
    .set_multiplier = alphaSetMultiplier,
};

void alphaSurfaceDestroyed(wl_resource* resource) {
    // The factor goes back to opaque with the surface's next commit.
    if (auto* surface = dataOf<Surface>(resource)) {
        surface->alphaModifier = nullptr;
        surface->pending.hasAlpha = true;
        surface->pending.alpha = UINT32_MAX;
    }
}

void alphaGetSurface(wl_client* client, wl_resource* resource, uint32_t id, wl_resource* surfaceResource) {
    auto* surface = dataOf<Surface>(surfaceResource);
    if (surface->alphaModifier)
        return postError(resource, WP_ALPHA_MODIFIER_V1_ERROR_ALREADY_CONSTRUCTED,
                         "surface %u has an alpha modifier", idOf(surfaceResource));
    wl_resource* created = wl_resource_create(client, &wp_alpha_modifier_surface_v1_interface, 1, id);
    if (!created)
        return wl_resource_post_no_memory(resource);
    surface->alphaModifier = created;
    wl_resource_set_implementation(created, &alphaSurfaceImplementation, surface, alphaSurfaceDestroyed);
    note(client, "alpha-modifier surface=%u", idOf(surfaceResource));
}

constexpr struct wp_alpha_modifier_v1_interface alphaModifierImplementation{
    .destroy = destroyResource,
    .get_surface = alphaGetSurface,
};

// ---- Fractional scale

constexpr struct wp_fractional_scale_v1_interface fractionalScaleImplementation{
    .destroy = destroyResource,
};

void fractionalScaleDestroyed(wl_resource* resource) {
    if (auto* surface = dataOf<Surface>(resource)) {
        surface->fractionalScale = nullptr;
        // Reset so that a new fractional-scale object for the same surface is told the scale
        // again, even if it has not changed.
        surface->announcedScale = 0;
    }
}

// The preferred scale goes out once the surface is on an output: at once for
// a layer surface or one of its subsurfaces, otherwise when it becomes one.
void fractionalGetScale(wl_client* client, wl_resource* resource, uint32_t id, wl_resource* surfaceResource) {
    auto* surface = dataOf<Surface>(surfaceResource);
    if (surface->fractionalScale)
        return postError(resource, WP_FRACTIONAL_SCALE_MANAGER_V1_ERROR_FRACTIONAL_SCALE_EXISTS,
                         "surface %u has a fractional scale", idOf(surfaceResource));
    wl_resource* created = wl_resource_create(client, &wp_fractional_scale_v1_interface, 1, id);
    if (!created)
        return wl_resource_post_no_memory(resource);
    surface->fractionalScale = created;
    wl_resource_set_implementation(created, &fractionalScaleImplementation, surface,
                                   fractionalScaleDestroyed);
    note(client, "fractional-scale surface=%u", idOf(surfaceResource));
    announceScale(*surface);
}

constexpr struct wp_fractional_scale_manager_v1_interface fractionalScaleManagerImplementation{
    .destroy = destroyResource,
    .get_fractional_scale = fractionalGetScale,
};

// ---- xdg-shell, for the toolkit's own windows (the panel): every desktop
// offers it, and Qt 6.8 will not start without it. Each window gets one
// configure, of a size of its own choosing, after its first commit; its
// other requests are taken and ignored.

// Stands for a request handler that does nothing, whatever it is given.
struct Ignored {
    // The conversion lets one object fill any handler slot: the compiler deduces the argument
    // types from the slot's function pointer type and makes an empty function to match. It only
    // fits handlers that return void, and it must not be used for requests that create an object,
    // as the new id would stay without a resource.
    template<typename... Arguments> using Handler = void (*)(Arguments...);
    template<typename... Arguments> constexpr operator Handler<Arguments...>() const {
        return [](Arguments...) {};
    }
};
constexpr Ignored ignored;

void commitXdgSurface(wl_client* client, XdgSurface& xdg) {
    // A commit before the toplevel or popup exists is passed over, and the configure then follows
    // a later commit.
    if (!xdg.role || xdg.isConfigureSent)
        return;
    xdg.isConfigureSent = true;
    if (xdg.isPopup) {
        // A popup is placed at 0,0 with a size of 1x1; the positioner that the client passed is
        // not evaluated.
        xdg_popup_send_configure(xdg.role, 0, 0, 1, 1);
    } else {
        wl_array states;
        wl_array_init(&states);
        // 0x0 leaves the size to the client. The event needs a states array even when there are
        // none to report.
        xdg_toplevel_send_configure(xdg.role, 0, 0, &states);
        wl_array_release(&states);
    }
    uint32_t const serial = wl_display_next_serial(world.display);
    // Has to follow the role's own configure: the xdg_surface event ends the sequence and carries
    // the serial that the client acknowledges.
    xdg_surface_send_configure(xdg.resource, serial);
    note(client, "xdg-configure xdg-surface=%u serial=%u", idOf(xdg.resource), serial);
}

void xdgRoleDestroyed(wl_resource* resource) {
    if (auto* xdg = dataOf<XdgSurface>(resource))
        xdg->role = nullptr;
}

constexpr struct xdg_toplevel_interface toplevelImplementation{
    .destroy = destroyResource,
    .set_parent = ignored,
    .set_title = ignored,
    .set_app_id = ignored,
    .show_window_menu = ignored,
    .move = ignored,
    .resize = ignored,
    .set_max_size = ignored,
    .set_min_size = ignored,
    .set_maximized = ignored,
    .unset_maximized = ignored,
    .set_fullscreen = ignored,
    .unset_fullscreen = ignored,
    .set_minimized = ignored,
};

constexpr struct xdg_popup_interface popupImplementation{
    .destroy = destroyResource,
    .grab = ignored,
    .reposition = ignored,
};

// One body for both roles, chosen at compile time. The generated interface objects have fixed
// addresses, which is why comparing them further down tells a popup from a toplevel.
template<auto const& interface, auto const& implementation>
void xdgSurfaceGetRole(wl_client* client, wl_resource* resource, uint32_t id) {
    auto* xdg = dataOf<XdgSurface>(resource);
    if (xdg->role)
        return postError(resource, XDG_SURFACE_ERROR_ALREADY_CONSTRUCTED, "xdg_surface %u has a role",
                         idOf(resource));
    wl_resource* created = wl_resource_create(client, &interface, wl_resource_get_version(resource), id);
    if (!created)
        return wl_resource_post_no_memory(resource);
    wl_resource_set_implementation(created, &implementation, xdg, xdgRoleDestroyed);
    xdg->role = created;
    xdg->isPopup = &interface == &xdg_popup_interface;
    note(client, "xdg-%s xdg-surface=%u surface=%u", xdg->isPopup ? "popup" : "toplevel", idOf(resource),
         idOf(xdg->surface ? xdg->surface->resource : nullptr));
}

void xdgSurfaceAckConfigure(wl_client* client, wl_resource* resource, uint32_t serial) {
    note(client, "xdg-ack-configure xdg-surface=%u serial=%u", idOf(resource), serial);
}

constexpr struct xdg_surface_interface xdgSurfaceImplementation{
    .destroy = destroyResource,
    .get_toplevel = xdgSurfaceGetRole<xdg_toplevel_interface, toplevelImplementation>,
    .get_popup =
        [](wl_client* client, wl_resource* resource, uint32_t id, wl_resource*, wl_resource*) {
            // The parent and the positioner are dropped here, since the request is otherwise
            // handled just like get_toplevel.
            xdgSurfaceGetRole<xdg_popup_interface, popupImplementation>(client, resource, id);
        },
    .set_window_geometry = ignored,
    .ack_configure = xdgSurfaceAckConfigure,
};

void xdgSurfaceDestroyed(wl_resource* resource) {
    auto* xdg = dataOf<XdgSurface>(resource);
    if (xdg->surface)
        xdg->surface->xdgSurface = nullptr;
    // The role resource may outlive its xdg_surface. Without data its destructor does nothing
    // instead of writing to freed memory.
    if (xdg->role)
        wl_resource_set_user_data(xdg->role, nullptr);
    delete xdg;
}

void wmBaseGetXdgSurface(wl_client* client, wl_resource* resource, uint32_t id,
                         wl_resource* surfaceResource) {
    auto* surface = dataOf<Surface>(surfaceResource);
    if (surface->role || surface->layerSurface || surface->xdgSurface)
        return postError(resource, XDG_WM_BASE_ERROR_ROLE, "surface %u already has a role",
                         idOf(surfaceResource));
    wl_resource* created =
        wl_resource_create(client, &xdg_surface_interface, wl_resource_get_version(resource), id);
    if (!created)
        return wl_resource_post_no_memory(resource);
    surface->xdgSurface = new XdgSurface{.resource = created, .surface = surface};
    wl_resource_set_implementation(created, &xdgSurfaceImplementation, surface->xdgSurface,
                                   xdgSurfaceDestroyed);
    note(client, "xdg-surface xdg-surface=%u surface=%u", id, idOf(surfaceResource));
}

constexpr struct xdg_positioner_interface positionerImplementation{
    .destroy = destroyResource,
    .set_size = ignored,
    .set_anchor_rect = ignored,
    .set_anchor = ignored,
    .set_gravity = ignored,
    .set_constraint_adjustment = ignored,
    .set_offset = ignored,
    .set_reactive = ignored,
    .set_parent_size = ignored,
    .set_parent_configure = ignored,
};

constexpr struct xdg_wm_base_interface wmBaseImplementation{
    .destroy = destroyResource,
    .create_positioner =
        [](wl_client* client, wl_resource* resource, uint32_t id) {
            wl_resource* created =
                wl_resource_create(client, &xdg_positioner_interface, wl_resource_get_version(resource), id);
            if (!created)
                return wl_resource_post_no_memory(resource);
            // The positioner needs no data or destructor, because nothing ever reads what is set
            // on it.
            wl_resource_set_implementation(created, &positionerImplementation, nullptr, nullptr);
        },
    .get_xdg_surface = wmBaseGetXdgSurface,
    .pong = ignored,
};

// ---- Globals

template<typename Implementation>
void bindSingleton(wl_client* client, wl_interface const& interface, Implementation const& implementation,
                   uint32_t version, uint32_t id) {
    wl_resource* resource = wl_resource_create(client, &interface, version, id);
    if (!resource)
        return wl_client_post_no_memory(client);
    // These globals carry no data of their own: their handlers find what they need in World or in
    // the surface they are given.
    wl_resource_set_implementation(resource, &implementation, nullptr, nullptr);
    note(client, "bind %s version=%u", interface.name, version);
}

template<auto const& interface, auto const& implementation> void addGlobal(int version) {
    // The bind function can have no captures, as libwayland takes a plain function pointer; the
    // interface and implementation reach it as template arguments. The global is not stored, as it
    // lasts until the display is destroyed.
    wl_global_create(world.display, &interface, version, nullptr,
                     [](wl_client* client, void*, uint32_t boundVersion, uint32_t id) {
                         bindSingleton(client, interface, implementation, boundVersion, id);
                     });
}

std::optional<Output> parseOutput(std::string const& text) {
    char name[64];
    int width = 0, height = 0, scale120 = 0, end = 0;
    // "DP-1:2560x1440@180" gives the name DP-1, 2560, 1440 and 180, with end at 18. %n does not
    // count towards the 4 matches. Comparing end with the length refuses trailing text, and a name
    // that is empty or longer than 63 characters fails to match. The positive values keep
    // logical() from dividing by zero.
    if (std::sscanf(text.c_str(), "%63[^:]:%dx%d@%d%n", name, &width, &height, &scale120, &end) != 4 ||
        end != static_cast<int>(text.size()) || width <= 0 || height <= 0 || scale120 <= 0)
        return std::nullopt;
    Output output;
    output.name = name;
    output.pixels = {width, height};
    output.scale120 = scale120;
    return output;
}

bool addOutput(std::string const& text) {
    auto parsed = parseOutput(text);
    if (!parsed)
        return false;
    // Moved to the heap before the global is made, because the global keeps this address. Moving
    // the unique_ptr into the list later does not change it.
    auto output = std::make_unique<Output>(std::move(*parsed));
    // Laid out left to right in logical units.
    for (auto const& other : world.outputs)
        output->x = std::max(output->x, other->x + other->logical().width);
    output->global = wl_global_create(world.display, &wl_output_interface, 3, output.get(), bindOutput);
    note(nullptr, "output-added output=%s pixels=%dx%d scale120=%d logical=%dx%d", output->name.c_str(),
         output->pixels.width, output->pixels.height, output->scale120, output->logical().width,
         output->logical().height);
    world.outputs.push_back(std::move(output));
    return true;
}

int destroyRemovedOutput(void* data) {
    auto* output = static_cast<Output*>(data);
    // The timer is a source like any other and is not freed by firing, so it is removed here,
    // while the pointer to it still exists.
    wl_event_source_remove(output->destroyTimer);
    wl_global_destroy(output->global);
    for (auto const* resources : {&output->outputs, &output->xdgOutputs}) {
        // Clients may hold their wl_output and xdg_output resources for much longer. Null data
        // makes forgetOutputResource and later requests treat the output as gone.
        for (wl_resource* resource : *resources)
            wl_resource_set_user_data(resource, nullptr);
    }
    // Frees the Output, so this has to come last. The lambda holds a copy of the pointer and uses
    // it only for comparison.
    std::erase_if(world.outputs, [output](auto const& held) { return held.get() == output; });
    return 0;
}

bool removeOutput(std::string const& name) {
    auto found = std::ranges::find_if(
        world.outputs, [&](auto const& output) { return output->name == name && !output->isRemoved; });
    if (found == world.outputs.end())
        return false;
    Output* output = found->get();
    output->isRemoved = true;
    for (auto* layer : world.layerSurfaces) {
        if (layer->output != output)
            continue;
        // Cleared for closed surfaces as well, because the Output is freed later and no layer
        // surface may still point to it then.
        layer->output = nullptr;
        if (!layer->isClosed) {
            layer->isClosed = true;
            zwlr_layer_surface_v1_send_closed(layer->resource);
            note(wl_resource_get_client(layer->resource), "layer-closed surface=%u",
                 idOf(layer->surface ? layer->surface->resource : nullptr));
        }
    }
    // Tells clients that the global is gone and stops it being advertised. Binds that were already
    // on their way are still answered until destroyRemovedOutput destroys it.
    wl_global_remove(output->global);
    output->destroyTimer = wl_event_loop_add_timer(world.loop, destroyRemovedOutput, output);
    wl_event_source_timer_update(output->destroyTimer, removedGlobalGraceMs);
    note(nullptr, "output-removed output=%s", name.c_str());
    return true;
}

// ---- The summary a test compares

template<typename T> std::string joined(std::set<T> const& values) {
    // A set gives each distinct value once and in text order, so the result does not depend on the
    // order of the subsurfaces: buffers 7 and 10 read "b10,b7". A single value means that all
    // subsurfaces agree, and "-" stands for no values.
    std::string text;
    for (auto const& value : values)
        text += (text.empty() ? "" : ",") + std::string(value);
    return text.empty() ? "-" : text;
}

struct Rectangle {
    int32_t x{}, y{}, width{}, height{};
    bool contains(int32_t left, int32_t top, int32_t right, int32_t bottom) const {
        // The arguments are edges, not a size, and touching edges count as inside.
        return x <= left && right <= x + width && y <= top && bottom <= y + height;
    }
};

// Whether every rectangle lies within 0,0 to width,height: a compositor may
// draw what reaches beyond an output onto the output next to it.
bool within(std::vector<Rectangle> const& rectangles, Size area) {
    // True for an empty list, so a surface that shows nothing reports within=yes together with
    // covered=no.
    return std::ranges::all_of(rectangles, [&](Rectangle const& rectangle) {
        return Rectangle{0, 0, area.width, area.height}.contains(
            rectangle.x, rectangle.y, rectangle.x + rectangle.width, rectangle.y + rectangle.height);
    });
}

// Whether rectangles cover 0,0 to width,height: every cell of the grid their
// edges make is inside one of them.
bool covers(std::vector<Rectangle> const& rectangles, Size area) {
    // Edges outside the area are clamped onto its border, where they add no cell. The sets sort
    // them and drop duplicates.
    std::set<int32_t> xs{0, area.width}, ys{0, area.height};
    for (auto const& rectangle : rectangles) {
        for (int32_t x : {rectangle.x, rectangle.x + rectangle.width})
            xs.insert(std::clamp(x, 0, area.width));
        for (int32_t y : {rectangle.y, rectangle.y + rectangle.height})
            ys.insert(std::clamp(y, 0, area.height));
    }
    std::vector<int32_t> const columns(xs.begin(), xs.end()), rows(ys.begin(), ys.end());
    // No rectangle's edge runs through a cell, so a cell lies either wholly inside a rectangle or
    // wholly outside it. For 1707x960 with one rectangle 1000 wide and another from 1000 to 1707
    // there are two cells, both covered. If the second started at 1001, the cell from 1000 to 1001
    // would be in neither and the answer would be no.
    for (size_t i = 0; i + 1 < columns.size(); ++i) {
        for (size_t j = 0; j + 1 < rows.size(); ++j) {
            if (std::ranges::none_of(rectangles, [&](Rectangle const& rectangle) {
                    return rectangle.contains(columns[i], rows[j], columns[i + 1], rows[j + 1]);
                }))
                return false;
        }
    }
    return true;
}

std::string hex(uint64_t value) {
    char text[17];
    std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(value));
    return text;
}

void dumpLayerSurface(LayerSurface const& layer) {
    // The caller must have checked that the surface still exists. Only the root's direct
    // subsurfaces are examined; a buffer on the root itself or on deeper subsurfaces does not
    // enter the summary.
    Surface const& root = *layer.surface;
    std::set<std::string> buffers, sizes, destinations, alphas, checksums, scales, extents, densities;
    std::vector<Rectangle> squares;
    for (auto const* child : root.children) {
        if (!child->surface)
            continue;
        SurfaceState const& state = child->surface->current;
        destinations.insert(state.destination ? std::to_string(state.destination->width) + "x" +
                                                    std::to_string(state.destination->height)
                                              : "none");
        alphas.insert(std::to_string(state.alpha));
        scales.insert(std::to_string(state.bufferScale));
        if (!state.buffer) {
            // Without a buffer nothing is shown, so the subsurface adds no rectangle and cannot
            // help to cover the area, though it still counts in "subsurfaces".
            buffers.insert("none");
            continue;
        }
        buffers.insert("b" + std::to_string(state.buffer->serial));
        sizes.insert(std::to_string(state.buffer->width) + "x" + std::to_string(state.buffer->height));
        checksums.insert(hex(state.buffer->checksum));
        // A viewport destination decides the size on screen; without one it is the buffer divided
        // by its scale, so 2560 pixels at scale 2 take up 1280 units.
        Size const extent = state.destination.value_or(
            Size{state.buffer->width / state.bufferScale, state.buffer->height / state.bufferScale});
        extents.insert(std::to_string(extent.width) + "x" + std::to_string(extent.height));
        // Buffer pixels per logical unit, across and down, in 120ths.
        for (auto [pixels, points] :
             {std::pair{state.buffer->width, extent.width}, std::pair{state.buffer->height, extent.height}}) {
            char density[32];
            // A buffer 1500 wide shown at 1000 units gives 1500 * 120 / 1000 = 180, which matches
            // an output of scale 180: one buffer pixel for each screen pixel. Equal values across
            // and down fall together in the set. An extent of 0 gives 0 instead of a division by
            // zero.
            std::snprintf(density, sizeof density, "%g", points > 0 ? pixels * 120.0 / points : 0.0);
            densities.insert(density);
        }
        // Positions are the applied ones, so a set_position that the parent has not yet committed
        // does not show.
        squares.push_back({child->x, child->y, extent.width, extent.height});
    }
    note(
        wl_resource_get_client(layer.resource),
        "dump layer-surface surface=%u output=%s size=%dx%d layer=%u anchor=%u exclusive-zone=%d keyboard=%u "
        "input=%s namespace=%s subsurfaces=%zu covered=%s within=%s buffers=%s buffer-sizes=%s "
        "buffer-scales=%s "
        "destinations=%s extents=%s scale120s=%s alphas=%s checksums=%s",
        idOf(root.resource), layer.output ? layer.output->name.c_str() : "-", layer.configured.width,
        layer.configured.height, layer.layer, layer.current.anchor, layer.current.exclusiveZone,
        layer.current.keyboard, inputName(root.current.input), layer.layerNamespace.c_str(),
        root.children.size(), covers(squares, layer.configured) ? "yes" : "no",
        within(squares, layer.configured) ? "yes" : "no", joined(buffers).c_str(), joined(sizes).c_str(),
        joined(scales).c_str(), joined(destinations).c_str(), joined(extents).c_str(),
        joined(densities).c_str(), joined(alphas).c_str(), joined(checksums).c_str());
}

void dump() {
    int open = 0;
    for (auto const& output : world.outputs) {
        note(nullptr, "dump output output=%s pixels=%dx%d scale120=%d%s", output->name.c_str(),
             output->pixels.width, output->pixels.height, output->scale120,
             output->isRemoved ? " removed" : "");
    }
    for (auto const* layer : world.layerSurfaces) {
        // Surfaces that were closed, lost their wl_surface or have not had their configure are
        // passed over and not counted in the last line. It also upholds what dumpLayerSurface
        // requires.
        if (layer->isClosed || !layer->surface || !layer->isConfigureSent)
            continue;
        dumpLayerSurface(*layer);
        ++open;
    }
    // Written last and even when nothing is open, so a test can wait for this line to know that
    // the dump is complete.
    note(nullptr, "dump end layer-surfaces=%d", open);
}

// ---- The control FIFO

void runCommand(std::string const& line) {
    auto const space = line.find(' ');
    // Without a space find returns npos, and substr then takes the whole line as the command.
    std::string const command = line.substr(0, space);
    std::string const argument = space == std::string::npos ? "" : line.substr(space + 1);
    bool isDone = false;
    if (command == "dump")
        dump(), isDone = true;
    else if (command == "add-output")
        isDone = addOutput(argument);
    else if (command == "remove-output")
        isDone = removeOutput(argument);
    if (!isDone)
        note(nullptr, "control-refused %s", line.c_str());
}

int readControl(int fd, uint32_t, void*) {
    char chunk[512];
    ssize_t count;
    // The FIFO is open without blocking, so the loop ends with -1 once it is drained; a blocking
    // read would hold up all the clients here.
    while ((count = ::read(fd, chunk, sizeof chunk)) > 0)
        world.controlInput.append(chunk, static_cast<size_t>(count));
    size_t end;
    // A read may end in the middle of a line. What follows the last newline stays in controlInput
    // until the rest arrives, so "du" and then "mp\n" still run as one dump.
    while ((end = world.controlInput.find('\n')) != std::string::npos) {
        std::string const line = world.controlInput.substr(0, end);
        world.controlInput.erase(0, end + 1);
        if (!line.empty())
            runCommand(line);
    }
    return 0;
}

int stop(int signal, void*) {
    // libwayland delivers the signal through the event loop and not in a signal handler, so
    // logging is allowed here. The loop in main sees the flag when the current dispatch returns.
    note(nullptr, "stopping on signal %d", signal);
    world.isRunning = false;
    return 0;
}

// What the recorder listens to on each client; its listeners are freed with
// the client.
struct ClientWatch {
    wl_listener resourceCreated;
    wl_listener destroyed;
};

void clientDestroyed(wl_listener* listener, void*) {
    auto* watch =
        reinterpret_cast<ClientWatch*>(reinterpret_cast<char*>(listener) - offsetof(ClientWatch, destroyed));
    // Both listeners live in the same allocation, so both must leave their lists before it is
    // freed.
    wl_list_remove(&watch->resourceCreated.link);
    wl_list_remove(&watch->destroyed.link);
    delete watch;
}

void clientCreated(wl_listener*, void* data) {
    auto* client = static_cast<wl_client*>(data);
    // Numbers are not reused, so a log line names one connection.
    world.clients[client] = world.nextClient++;
    pid_t pid = 0;
    wl_client_get_credentials(client, &pid, nullptr, nullptr);
    note(client, "client-connected pid=%d", pid);
    auto* watch =
        new ClientWatch{{.link = {}, .notify = resourceCreated}, {.link = {}, .notify = clientDestroyed}};
    // Registered as soon as the client connects, before it can send a request, so no buffer is
    // made unseen.
    wl_client_add_resource_created_listener(client, &watch->resourceCreated);
    wl_client_add_destroy_listener(client, &watch->destroyed);
}

int usage() {
    std::fprintf(stderr, "usage: leafshade-wayland-recorder --socket NAME --log FILE --control FIFO "
                         "[--fractional-scale] [--alpha-modifier] --output NAME:WxH@SCALE120 ...\n");
    // Exit code 2 means bad arguments; failures to open the log, the FIFO or the socket give 1.
    return 2;
}

} // namespace

int main(int argc, char** argv) {
    std::string socket, logPath, controlPath;
    std::vector<std::string> outputs;
    for (int i = 1; i < argc; ++i) {
        std::string const argument = argv[i];
        // An option at the very end without its value matches none of the branches that need one
        // and so ends in the usage text.
        bool const hasValue = i + 1 < argc;
        if (argument == "--socket" && hasValue)
            socket = argv[++i];
        else if (argument == "--log" && hasValue)
            logPath = argv[++i];
        else if (argument == "--control" && hasValue)
            controlPath = argv[++i];
        else if (argument == "--output" && hasValue)
            outputs.push_back(argv[++i]);
        else if (argument == "--fractional-scale")
            world.offersFractionalScale = true;
        else if (argument == "--alpha-modifier")
            world.offersAlphaModifier = true;
        else
            return usage();
    }
    if (socket.empty() || logPath.empty() || controlPath.empty())
        return usage();
    // Opened for appending, so lines from an earlier run with the same path are kept.
    world.log = std::fopen(logPath.c_str(), "a");
    if (!world.log) {
        std::perror(logPath.c_str());
        return 1;
    }
    // Read and write: the FIFO never reports end of file when a writer goes.
    int control = ::open(controlPath.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
    if (control < 0) {
        std::perror(controlPath.c_str());
        return 1;
    }
    world.display = wl_display_create();
    world.loop = wl_display_get_event_loop(world.display);
    if (wl_display_add_socket(world.display, socket.c_str()) != 0) {
        std::fprintf(stderr, "leafshade-wayland-recorder: cannot listen on %s: %s\n", socket.c_str(),
                     std::strerror(errno));
        return 1;
    }
    // Lets libwayland handle wl_shm and its pools by itself, which is why buffers are only seen
    // through the resource-created listener.
    wl_display_init_shm(world.display);
    static wl_listener clientListener{.link = {}, .notify = clientCreated};
    // The display links this listener into its own list, so it has to exist for as long as the
    // display does.
    wl_display_add_client_created_listener(world.display, &clientListener);

    // The number is the highest version a client can bind and so limits which requests arrive: at
    // 4 the compositor's surfaces get damage_buffer but not offset, which came with version 5.
    addGlobal<wl_compositor_interface, compositorImplementation>(4);
    addGlobal<wl_subcompositor_interface, subcompositorImplementation>(1);
    addGlobal<zwlr_layer_shell_v1_interface, layerShellImplementation>(1);
    addGlobal<wp_viewporter_interface, viewporterImplementation>(1);
    addGlobal<zxdg_output_manager_v1_interface, xdgOutputManagerImplementation>(3);
    addGlobal<xdg_wm_base_interface, wmBaseImplementation>(1);
    // Left out unless asked for, so a test can also see how the program behaves on a compositor
    // that lacks the protocol.
    if (world.offersFractionalScale)
        addGlobal<wp_fractional_scale_manager_v1_interface, fractionalScaleManagerImplementation>(1);
    if (world.offersAlphaModifier)
        addGlobal<wp_alpha_modifier_v1_interface, alphaModifierImplementation>(1);
    for (auto const& output : outputs) {
        if (!addOutput(output)) {
            std::fprintf(stderr, "leafshade-wayland-recorder: bad output \"%s\"\n", output.c_str());
            return usage();
        }
    }
    wl_event_source* const sources[] = {
        wl_event_loop_add_fd(world.loop, control, WL_EVENT_READABLE, readControl, nullptr),
        wl_event_loop_add_signal(world.loop, SIGTERM, stop, nullptr),
        wl_event_loop_add_signal(world.loop, SIGINT, stop, nullptr),
    };
    note(nullptr, "listening socket=%s alpha-modifier=%d fractional-scale=%d", socket.c_str(),
         world.offersAlphaModifier, world.offersFractionalScale);

    while (world.isRunning) {
        // Events are only queued when they are sent. Without the flush before the wait, which has
        // no time limit, a client could wait for its configure while the recorder waits for the
        // client.
        wl_display_flush_clients(world.display);
        wl_event_loop_dispatch(world.loop, -1);
    }
    // The loop does not free the sources still in it.
    for (wl_event_source* source : sources)
        wl_event_source_remove(source);
    // Outputs removed less than the grace time ago still have a timer in the loop.
    for (auto const& output : world.outputs) {
        if (output->destroyTimer)
            wl_event_source_remove(output->destroyTimer);
    }
    // Runs the destructors of all remaining resources. They write to the log and use World's
    // outputs and surfaces, so this comes before the display is destroyed and the log is closed.
    wl_display_destroy_clients(world.display);
    wl_display_destroy(world.display);
    ::close(control);
    std::fclose(world.log);
    return 0;
}
