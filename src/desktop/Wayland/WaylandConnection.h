#pragma once

#include "EventLoop/EventLoop.h"
#include "Support/ErrorOr.h"
#include "Support/Signal.h"

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

struct wl_display;
struct wl_registry;
struct wl_compositor;
struct wl_subcompositor;
struct wl_shm;
struct wl_output;
struct wl_interface;
struct wp_fractional_scale_manager_v1;
struct wp_viewporter;
struct zwlr_layer_shell_v1;
struct zxdg_output_manager_v1;
struct zxdg_output_v1;

namespace leafshade {

class WaylandConnection;

// One wl_output as the compositor last described it. Sizes in the output's
// own pixels unless named logical.
struct WaylandOutput {
    WaylandConnection* connection{};
    uint32_t globalName{};
    wl_output* output{};
    zxdg_output_v1* xdgOutput{};
    std::string name;
    // As the output reports the monitor (wl_output's geometry); wl_output
    // gives no serial number.
    std::string make;
    std::string model;
    int32_t scale{1};
    int32_t transform{};
    int32_t modeWidth{};
    int32_t modeHeight{};
    bool hasLogicalGeometry{false};
    int32_t logicalX{};
    int32_t logicalY{};
    int32_t logicalWidth{};
    int32_t logicalHeight{};
    // The scale, in 120ths, the compositor asks surfaces on this output to
    // be drawn at (fractional-scale protocol); 0 until a surface learns it.
    uint32_t preferredScale120{};

    // A new size or scale makes the scale surfaces last heard stale: until
    // the new one arrives, the sizes give the better guess.
    void forgetPreferredScale() { preferredScale120 = 0; }
};

// Leafshade's own connection to the Wayland compositor, apart from the
// toolkit's, so the overlay's surfaces and the outputs it follows are ours
// alone. It is served by the program's event loop: the owner watches
// fileDescriptor() and calls dispatchEvents() when it is readable.
class WaylandConnection {
public:
    // The globals the compositor of this session offers, by interface, with
    // their versions; none when there is no compositor. Opens a connection
    // of its own for the question and closes it again.
    using OfferedGlobals = std::map<std::string, uint32_t, std::less<>>;
    static OfferedGlobals sessionGlobals();

    // Fails when the compositor cannot be reached or lacks an interface the
    // overlay needs.
    static ErrorOr<std::unique_ptr<WaylandConnection>> open(MainQueue& mainQueue);
    ~WaylandConnection();
    WaylandConnection(const WaylandConnection&) = delete;
    WaylandConnection& operator=(const WaylandConnection&) = delete;

    wl_display* display() const { return m_display; }
    wl_compositor* compositor() const { return m_compositor; }
    wl_subcompositor* subcompositor() const { return m_subcompositor; }
    wl_shm* shm() const { return m_shm; }
    zwlr_layer_shell_v1* layerShell() const { return m_layerShell; }
    // Null when the compositor does not offer it.
    wp_viewporter* viewporter() const { return m_viewporter; }
    // Null when the compositor does not offer it.
    wp_fractional_scale_manager_v1* fractionalScaleManager() const { return m_fractionalScaleManager; }
    // Surfaces drawn at any scale the compositor prefers: it says which per
    // surface, and a viewport maps the buffer back to the surface's size.
    bool offersFractionalScale() const { return m_fractionalScaleManager && m_viewporter; }
    // wl_surface.damage_buffer needs version 4.
    uint32_t compositorVersion() const { return m_compositorVersion; }
    int fileDescriptor() const;

    // Binds a global the connection itself does not use, for a service that
    // sets its listener before the first event is read. Null when the
    // compositor does not offer it (to this program: KWin hides the
    // interfaces a desktop file must grant). The version is the lower of
    // the compositor's and `maximumVersion`.
    void* bindGlobal(const wl_interface& interface, uint32_t maximumVersion);
    // The version the compositor offers of a global; none when it offers none.
    std::optional<uint32_t> offeredVersion(const wl_interface& interface) const;

    std::vector<WaylandOutput const*> outputs() const;
    // What a surface on the output (by its global name) heard it should be
    // drawn at; a new value is an output change like any other.
    void notePreferredScale(uint32_t outputGlobalName, uint32_t scale120);
    // Fires once per burst of output changes, in a later turn of the loop.
    Subscription onOutputsChange(std::function<void()> handler) {
        return m_outputsChanged.connect(std::move(handler));
    }

    // Reads what the socket holds, hands it to the listeners, then flushes.
    // Once the connection is broken it calls the connection-lost handler.
    void dispatchEvents();
    // Hands out the events already read (a round trip reads ahead) without
    // touching the socket, then flushes.
    void dispatchPending();
    void flush();
    void setConnectionLostHandler(std::function<void()> handler) { m_connectionLost = std::move(handler); }

private:
    WaylandConnection(MainQueue& mainQueue, wl_display* display);
    ErrorOr<void> setUp();
    void addGlobal(uint32_t name, char const* interface, uint32_t version);
    void removeGlobal(uint32_t name);
    void watchOutput(WaylandOutput& output);
    void notifyOutputsChanged();
    void reportLost();

    static void handleGlobal(void* data, wl_registry*, uint32_t name, char const* interface,
                             uint32_t version);
    static void handleGlobalRemove(void* data, wl_registry*, uint32_t name);

    friend struct WaylandOutputListeners;

    wl_display* m_display;
    wl_registry* m_registry{};
    wl_compositor* m_compositor{};
    uint32_t m_compositorVersion{};
    wl_subcompositor* m_subcompositor{};
    wl_shm* m_shm{};
    zwlr_layer_shell_v1* m_layerShell{};
    wp_viewporter* m_viewporter{};
    wp_fractional_scale_manager_v1* m_fractionalScaleManager{};
    zxdg_output_manager_v1* m_xdgOutputManager{};
    struct Global {
        uint32_t name;
        std::string interface;
        uint32_t version;
    };
    std::vector<Global> m_globals;
    std::vector<std::unique_ptr<WaylandOutput>> m_outputs;
    CoalescedTask m_notifyOutputsChanged;
    bool m_isLost{false};
    Signal<> m_outputsChanged;
    std::function<void()> m_connectionLost;
};

} // namespace leafshade
