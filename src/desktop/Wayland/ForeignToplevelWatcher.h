#pragma once

#include "Wayland/ToplevelWorkspace.h"
#include "Wayland/WaylandConnection.h"

#include <memory>
#include <string>
#include <vector>

struct zwlr_foreign_toplevel_manager_v1;
struct zwlr_foreign_toplevel_handle_v1;
struct wl_output;

namespace leafshade {

// Which window is activated, and whether it is full screen on which
// outputs, from the wlr foreign-toplevel list that sway,
// Hyprland, wayfire and labwc give every client. Feeds a ToplevelWorkspace.
class ForeignToplevelWatcher {
public:
    // Null when the compositor does not offer the list.
    static std::unique_ptr<ForeignToplevelWatcher> open(WaylandConnection&, ToplevelWorkspace&);
    ~ForeignToplevelWatcher();
    ForeignToplevelWatcher(const ForeignToplevelWatcher&) = delete;
    ForeignToplevelWatcher& operator=(const ForeignToplevelWatcher&) = delete;

private:
    // One window; the protocol sends its changes piecemeal and closes a
    // description with `done`, so what arrives is pending until then.
    struct Toplevel {
        ForeignToplevelWatcher* watcher{};
        zwlr_foreign_toplevel_handle_v1* handle{};
        std::string pendingAppID;
        bool isPendingActivated{false};
        bool isPendingFullScreen{false};
        // The outputs it is on, as the compositor last said.
        std::vector<wl_output*> outputs;
    };

    ForeignToplevelWatcher(WaylandConnection&, ToplevelWorkspace&, zwlr_foreign_toplevel_manager_v1*);
    void remove(Toplevel&);
    // The names of its outputs, as the screens are named.
    std::vector<std::string> outputNames(const Toplevel&) const;

    friend struct ForeignToplevelListeners;

    WaylandConnection& m_connection;
    ToplevelWorkspace& m_workspace;
    zwlr_foreign_toplevel_manager_v1* m_manager;
    std::vector<std::unique_ptr<Toplevel>> m_toplevels;
};

} // namespace leafshade
