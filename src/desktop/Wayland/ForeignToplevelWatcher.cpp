/*
 * Follows the windows a Wayland compositor lists through the wlr foreign-toplevel protocol and
 * reports their app ID, activation and full-screen state to a ToplevelWorkspace. The manager
 * announces each window, which gets a record of its own; the window's events fill that record, and
 * `done` hands the result over in one piece. The watcher owns the records, and their addresses
 * serve both as listener data and as the key by which the workspace knows a window.
 */
#include "Wayland/ForeignToplevelWatcher.h"

#include "foreign-toplevel-subset-client-protocol.h"

#include <algorithm>
#include <wayland-client.h>

namespace leafshade {

struct ForeignToplevelListeners {
    using Toplevel = ForeignToplevelWatcher::Toplevel;

    // Titles and parents are not used, but their events need a function all the same: libwayland
    // aborts the program when an event meets a null listener entry.
    static void title(void*, zwlr_foreign_toplevel_handle_v1*, char const*) {}
    static void appID(void* data, zwlr_foreign_toplevel_handle_v1*, char const* appID) {
        // Kept as pending until `done`, so the workspace never sees a new app ID beside an old
        // state.
        static_cast<Toplevel*>(data)->pendingAppID = appID ? appID : "";
    }
    static void outputEnter(void* data, zwlr_foreign_toplevel_handle_v1*, wl_output* output) {
        auto& outputs = static_cast<Toplevel*>(data)->outputs;
        // An output is held once however often it is entered, so its name is not reported twice.
        if (std::ranges::find(outputs, output) == outputs.end())
            outputs.push_back(output);
    }
    static void outputLeave(void* data, zwlr_foreign_toplevel_handle_v1*, wl_output* output) {
        std::erase(static_cast<Toplevel*>(data)->outputs, output);
    }
    static void state(void* data, zwlr_foreign_toplevel_handle_v1*, wl_array* states) {
        auto* toplevel = static_cast<Toplevel*>(data);
        // Every state the window is in now; one left out is no longer so.
        toplevel->isPendingActivated = false;
        toplevel->isPendingFullScreen = false;
        // The array's size is in bytes: 8 bytes hold two states. An empty array leaves both flags
        // false.
        auto const* entries = static_cast<const uint32_t*>(states->data);
        for (size_t i = 0; i < states->size / sizeof(uint32_t); ++i) {
            if (entries[i] == ZWLR_FOREIGN_TOPLEVEL_HANDLE_V1_STATE_ACTIVATED)
                toplevel->isPendingActivated = true;
            if (entries[i] == ZWLR_FOREIGN_TOPLEVEL_HANDLE_V1_STATE_FULLSCREEN)
                toplevel->isPendingFullScreen = true;
        }
    }
    // The pending values are not cleared afterwards. If only the app ID changes, the next `done`
    // still reports the activation and full-screen state received before. A window that is not
    // full screen is reported with an empty optional.
    static void done(void* data, zwlr_foreign_toplevel_handle_v1*) {
        auto* toplevel = static_cast<Toplevel*>(data);
        std::optional<FullScreenWindow> fullScreen;
        if (toplevel->isPendingFullScreen)
            fullScreen =
                FullScreenWindow{.screenNames = toplevel->watcher->outputNames(*toplevel), .pixelFrame = {}};
        toplevel->watcher->m_workspace.windowChanged(toplevel, toplevel->pendingAppID,
                                                     toplevel->isPendingActivated, std::move(fullScreen));
    }
    static void closed(void* data, zwlr_foreign_toplevel_handle_v1*) {
        auto* toplevel = static_cast<Toplevel*>(data);
        // The record is freed in this call, so `toplevel` must not be used after it.
        toplevel->watcher->remove(*toplevel);
    }
    static void parent(void*, zwlr_foreign_toplevel_handle_v1*, zwlr_foreign_toplevel_handle_v1*) {}
    static constexpr zwlr_foreign_toplevel_handle_v1_listener handle{.title = title,
                                                                     .app_id = appID,
                                                                     .output_enter = outputEnter,
                                                                     .output_leave = outputLeave,
                                                                     .state = state,
                                                                     .done = done,
                                                                     .closed = closed,
                                                                     .parent = parent};

    static void toplevel(void* data, zwlr_foreign_toplevel_manager_v1*,
                         zwlr_foreign_toplevel_handle_v1* handle) {
        auto* watcher = static_cast<ForeignToplevelWatcher*>(data);
        auto toplevel = std::make_unique<Toplevel>();
        toplevel->watcher = watcher;
        toplevel->handle = handle;
        // The listener has to be attached before this handler returns, or the window's first
        // events would find nobody. The record's address stays valid when the list grows, because
        // the vector moves only the owning pointers.
        zwlr_foreign_toplevel_handle_v1_add_listener(handle, &ForeignToplevelListeners::handle,
                                                     toplevel.get());
        watcher->m_toplevels.push_back(std::move(toplevel));
    }
    static void finished(void* data, zwlr_foreign_toplevel_manager_v1* manager) {
        // The compositor no longer lists windows (it is shutting down):
        // what was in front stays the last word.
        auto* watcher = static_cast<ForeignToplevelWatcher*>(data);
        zwlr_foreign_toplevel_manager_v1_destroy(manager);
        // Null tells the destructor that the manager is already gone. The window records stay,
        // each until its own `closed` or the watcher's end.
        watcher->m_manager = nullptr;
    }
    static constexpr zwlr_foreign_toplevel_manager_v1_listener manager{.toplevel = toplevel,
                                                                       .finished = finished};
};

std::unique_ptr<ForeignToplevelWatcher> ForeignToplevelWatcher::open(WaylandConnection& connection,
                                                                     ToplevelWorkspace& workspace) {
    // Version 3 is the last this program knows the events of.
    auto* manager = static_cast<zwlr_foreign_toplevel_manager_v1*>(
        connection.bindGlobal(zwlr_foreign_toplevel_manager_v1_interface, 3));
    // A caller must expect null: without the manager there are no windows to follow.
    if (!manager)
        return nullptr;
    // The constructor attaches the manager's listener, so it has to run before the roundtrip that
    // delivers the first events.
    std::unique_ptr<ForeignToplevelWatcher> watcher(
        new ForeignToplevelWatcher(connection, workspace, manager));
    // The windows already open, so what is in front is known before
    // anyone asks.
    wl_display_roundtrip(connection.display());
    return watcher;
}

ForeignToplevelWatcher::ForeignToplevelWatcher(WaylandConnection& connection, ToplevelWorkspace& workspace,
                                               zwlr_foreign_toplevel_manager_v1* manager)
    : m_connection(connection)
    , m_workspace(workspace)
    , m_manager(manager) {
    zwlr_foreign_toplevel_manager_v1_add_listener(m_manager, &ForeignToplevelListeners::manager, this);
    // The full-screen state came with version 2.
    if (zwlr_foreign_toplevel_manager_v1_get_version(m_manager) >= 2)
        m_workspace.setReportsFullScreen();
}

// Translates the outputs a window is on into screen names, in the connection's order and not in
// the order they were entered. Outputs without a name are skipped, so a full-screen window can be
// reported with an empty list.
std::vector<std::string> ForeignToplevelWatcher::outputNames(const Toplevel& toplevel) const {
    std::vector<std::string> names;
    for (auto const* output : m_connection.outputs()) {
        if (std::ranges::find(toplevel.outputs, output->output) != toplevel.outputs.end() &&
            !output->name.empty())
            names.push_back(output->name);
    }
    return names;
}

ForeignToplevelWatcher::~ForeignToplevelWatcher() {
    // Only the protocol handles are released here; the workspace is not told that these windows
    // closed.
    for (auto& toplevel : m_toplevels)
        zwlr_foreign_toplevel_handle_v1_destroy(toplevel->handle);
    // Stopping is a request the compositor answers with `finished`; nobody
    // is left to hear it, so the proxy goes at once.
    if (m_manager) {
        zwlr_foreign_toplevel_manager_v1_stop(m_manager);
        zwlr_foreign_toplevel_manager_v1_destroy(m_manager);
    }
    // The requests above are only queued until the connection is flushed.
    m_connection.flush();
}

// The order matters: the workspace drops the window while its address still belongs to a live
// record, then the handle goes, and erasing the record comes last because it frees `toplevel`
// itself.
void ForeignToplevelWatcher::remove(Toplevel& toplevel) {
    m_workspace.windowClosed(&toplevel);
    zwlr_foreign_toplevel_handle_v1_destroy(toplevel.handle);
    std::erase_if(m_toplevels, [&](auto const& known) { return known.get() == &toplevel; });
}

} // namespace leafshade
