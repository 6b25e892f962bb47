// A plain top-level Wayland window of one flat colour, for the Wayland
// desktop tests: something for the overlay to cover and for clicks to land
// on. The compositor's IPC tells the tests which window has the focus.
//
//   leafshade-wayland-test-window APP_ID

#include "xdg-shell-client-protocol.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <sys/mman.h>
#include <unistd.h>
#include <vector>
#include <wayland-client.h>

namespace {

// Passed as the data pointer to the listeners, so the callbacks share it with main. The pointers
// start null, which lets main tell a global that was never announced from one that was bound.
struct Window {
    wl_compositor* compositor{};
    wl_shm* shm{};
    xdg_wm_base* wmBase{};
    wl_surface* surface{};
    xdg_surface* xdgSurface{};
    xdg_toplevel* toplevel{};
    wl_buffer* buffer{};
    // Size for the next buffer. 640 by 480 holds until the compositor sends a size of its own.
    int32_t width{640};
    int32_t height{480};
    bool isClosed{false};
};

// Runs once for each global the compositor announces and binds the three needed here, all at
// version 1, which also limits the events their objects can receive.
void global(void* data, wl_registry* registry, uint32_t name, char const* interface, uint32_t) {
    auto* window = static_cast<Window*>(data);
    if (std::strcmp(interface, wl_compositor_interface.name) == 0)
        window->compositor =
            static_cast<wl_compositor*>(wl_registry_bind(registry, name, &wl_compositor_interface, 1));
    else if (std::strcmp(interface, wl_shm_interface.name) == 0)
        window->shm = static_cast<wl_shm*>(wl_registry_bind(registry, name, &wl_shm_interface, 1));
    else if (std::strcmp(interface, xdg_wm_base_interface.name) == 0)
        window->wmBase =
            static_cast<xdg_wm_base*>(wl_registry_bind(registry, name, &xdg_wm_base_interface, 1));
}
void globalRemove(void*, wl_registry*, uint32_t) {}

// The pong must carry the ping's own serial, or the compositor may treat the client as
// unresponsive.
void ping(void*, xdg_wm_base* base, uint32_t serial) {
    xdg_wm_base_pong(base, serial);
}

// Fills an anonymous memory file with the colour and wraps it in a buffer. Four bytes a pixel and
// no row padding: 640 by 480 gives a stride of 2560 and a size of 1228800 bytes.
wl_buffer* makeBuffer(wl_shm* shm, int32_t width, int32_t height) {
    int32_t stride = width * 4;
    int32_t size = stride * height;
    int fd = memfd_create("test-window", MFD_CLOEXEC);
    if (fd < 0 || ftruncate(fd, size) != 0)
        return nullptr;
    // Opaque dark blue, so the overlay's blend over it is easy to tell.
    std::vector<uint32_t> pixels(static_cast<size_t>(width) * static_cast<size_t>(height), 0xFF203060u);
    // A short write counts as failure too.
    if (pwrite(fd, pixels.data(), static_cast<size_t>(size), 0) != size)
        return nullptr;
    wl_shm_pool* pool = wl_shm_create_pool(shm, fd, size);
    wl_buffer* buffer = wl_shm_pool_create_buffer(pool, 0, width, height, stride, WL_SHM_FORMAT_ARGB8888);
    // The buffer keeps the pool's memory alive, and libwayland duplicated the descriptor when it
    // queued the request, so both handles can go now.
    wl_shm_pool_destroy(pool);
    close(fd);
    return buffer;
}

// Ends a configure sequence, so the size from toplevelConfigure is already stored. The ack has to
// come before the commit that answers it.
void surfaceConfigure(void* data, xdg_surface* surface, uint32_t serial) {
    auto* window = static_cast<Window*>(data);
    xdg_surface_ack_configure(surface, serial);
    if (window->buffer)
        wl_buffer_destroy(window->buffer);
    window->buffer = makeBuffer(window->shm, window->width, window->height);
    wl_surface_attach(window->surface, window->buffer, 0, 0);
    wl_surface_damage(window->surface, 0, 0, window->width, window->height);
    wl_surface_commit(window->surface);
}

// Only records the size; surfaceConfigure draws it. A zero width or height leaves the choice to
// the client, so the previous size stays.
void toplevelConfigure(void* data, xdg_toplevel*, int32_t width, int32_t height, wl_array*) {
    auto* window = static_cast<Window*>(data);
    if (width > 0 && height > 0) {
        window->width = width;
        window->height = height;
    }
}
void toplevelClose(void* data, xdg_toplevel*) {
    static_cast<Window*>(data)->isClosed = true;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s APP_ID\n", argv[0]);
        return 2;
    }
    wl_display* display = wl_display_connect(nullptr);
    if (!display) {
        std::fprintf(stderr, "no Wayland display\n");
        return 1;
    }
    Window window;
    // libwayland keeps the pointer to a listener rather than a copy, hence static storage for each
    // of them.
    static constexpr wl_registry_listener registryListener{.global = global, .global_remove = globalRemove};
    wl_registry* registry = wl_display_get_registry(display);
    wl_registry_add_listener(registry, &registryListener, &window);
    // Blocks until the compositor has answered, by which time global has seen the initial
    // announcements.
    wl_display_roundtrip(display);
    if (!window.compositor || !window.shm || !window.wmBase) {
        std::fprintf(stderr, "the compositor lacks wl_compositor, wl_shm or xdg_wm_base\n");
        return 1;
    }
    static constexpr xdg_wm_base_listener baseListener{.ping = ping};
    xdg_wm_base_add_listener(window.wmBase, &baseListener, &window);
    window.surface = wl_compositor_create_surface(window.compositor);
    window.xdgSurface = xdg_wm_base_get_xdg_surface(window.wmBase, window.surface);
    static constexpr xdg_surface_listener surfaceListener{.configure = surfaceConfigure};
    xdg_surface_add_listener(window.xdgSurface, &surfaceListener, &window);
    window.toplevel = xdg_surface_get_toplevel(window.xdgSurface);
    // The two null events belong to later versions of xdg_wm_base than the bound version 1, so
    // they don't arrive.
    static constexpr xdg_toplevel_listener toplevelListener{.configure = toplevelConfigure,
                                                            .close = toplevelClose,
                                                            .configure_bounds = nullptr,
                                                            .wm_capabilities = nullptr};
    xdg_toplevel_add_listener(window.toplevel, &toplevelListener, &window);
    xdg_toplevel_set_app_id(window.toplevel, argv[1]);
    xdg_toplevel_set_title(window.toplevel, argv[1]);
    // This first commit carries no buffer on purpose: it asks for the initial configure, and
    // xdg-shell forbids attaching a buffer before that.
    wl_surface_commit(window.surface);
    // Each dispatch sends queued requests, then waits for events. A close request or a lost
    // connection ends the loop, both with exit status 0.
    while (!window.isClosed && wl_display_dispatch(display) >= 0) {
    }
    wl_display_disconnect(display);
    return 0;
}
