// Plain layer-shell clients to hold the overlay's cost against, one layer
// surface per output (see measure-wayland-share.sh):
//
//   leafshade-layer-client full TILE.rgba INTENSITY
//       the least a compositor can be asked to draw for the same picture:
//       one surface on the overlay layer whose one buffer, as large as the
//       output, holds the tile repeated from the bottom-left corner at the
//       intensity;
//   leafshade-layer-client stretched TILE.rgba INTENSITY
//       one tile buffer stretched over the output by the viewporter: the
//       least memory a compositor can spend on a tile (not the picture);
//   leafshade-layer-client redraw COUNTER
//       an opaque surface on the bottom layer that draws a new frame at
//       every frame callback, so the compositor composes the whole output,
//       with whatever lies above, every frame; the number of frames drawn
//       so far (all outputs) is kept in the file COUNTER.
//
// TILE.rgba is the tile as `dump-tile` writes it: square, premultiplied
// RGBA, 8 bits a channel. Buffers are at the output's integer scale, or at
// LAYER_CLIENT_SCALE (such as 1.5) through a viewport where that is set.

#include "layer-shell-subset-client-protocol.h"
#include "viewporter-client-protocol.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <sys/mman.h>
#include <unistd.h>
#include <vector>
#include <wayland-client.h>

namespace {

enum class Mode { full, stretched, redraw };

struct Client;

// One output and the surface covering it. Its address is the user data of the output, layer
// surface and frame listeners, so it must not move while events can arrive.
struct Output {
    Client* client{};
    wl_output* output{};
    // Stays 1 unless the compositor sends a scale event.
    int32_t scale{1};
    // From LAYER_CLIENT_SCALE; zero means unset, and a positive value wins over the integer scale.
    double fractionalScale{};
    wl_surface* surface{};
    zwlr_layer_surface_v1* layer{};
    wp_viewport* viewport{};
    // Redraw mode alternates between both, the other modes use only the first. A non-null first
    // buffer also tells configure that the output has been drawn.
    wl_buffer* buffers[2]{};
    // In surface units, as configure delivers them; draw multiplies by the density to get pixels.
    int32_t width{}, height{};
    int frame{};
};

struct Client {
    Mode mode{};
    std::vector<uint8_t> tile; // premultiplied RGBA
    int32_t tileSize{};
    double intensity{1};
    wl_compositor* compositor{};
    wl_shm* shm{};
    zwlr_layer_shell_v1* layerShell{};
    wp_viewporter* viewporter{};
    // Held by pointer so that growing the vector leaves the addresses given to listeners valid.
    std::vector<std::unique_ptr<Output>> outputs;
    long frames{};
    // Open only in redraw mode, the one mode whose frame callbacks write to it.
    int counter{-1};
};

// Copies the pixels into an anonymous memory file that the compositor maps. The vector must hold
// width times height pixels, since pwrite reads that many; any failure ends the process.
wl_buffer* makeBuffer(wl_shm* shm, std::vector<uint32_t> const& pixels, int32_t width, int32_t height) {
    auto const size = static_cast<size_t>(width) * static_cast<size_t>(height) * 4;
    int fd = memfd_create("layer-client", MFD_CLOEXEC);
    if (fd < 0 || ftruncate(fd, static_cast<off_t>(size)) != 0 ||
        pwrite(fd, pixels.data(), size, 0) != static_cast<ssize_t>(size)) {
        std::perror("shared memory");
        std::exit(1);
    }
    wl_shm_pool* pool = wl_shm_create_pool(shm, fd, static_cast<int32_t>(size));
    wl_buffer* buffer = wl_shm_pool_create_buffer(pool, 0, width, height, width * 4, WL_SHM_FORMAT_ARGB8888);
    // The buffer keeps the pool's memory alive, and libwayland duplicated the descriptor when the
    // request was queued, so both can go now.
    wl_shm_pool_destroy(pool);
    close(fd);
    return buffer;
}

// A tile pixel as wl_shm's ARGB8888 holds it, at the intensity.
uint32_t tilePixel(Client const& client, int32_t x, int32_t y) {
    // Four bytes a pixel, row by row: in a 256-pixel tile, x 3 and y 2 start at byte (2 * 256 + 3)
    // * 4 = 2060.
    uint8_t const* p =
        &client
             .tile[(static_cast<size_t>(y) * static_cast<size_t>(client.tileSize) + static_cast<size_t>(x)) *
                   4];
    // The colours are premultiplied, so they shrink together with alpha. The intensity must lie
    // within 0 to 1: a result above 255 would spill into the next channel's bits.
    auto channel = [&](int i) { return static_cast<uint32_t>(std::lround(p[i] * client.intensity)); };
    // RGBA 100, 50, 20, 200 at intensity 0.5 becomes 50, 25, 10, 100, packed as 0x6432190A.
    return channel(3) << 24 | channel(0) << 16 | channel(1) << 8 | channel(2);
}

double pixelsPerPoint(Output const& output) {
    return output.fractionalScale > 0 ? output.fractionalScale : output.scale;
}

// Declared early because the listener needs it and its body calls drawRedraw, which needs the
// listener.
void frameDone(void* data, wl_callback* callback, uint32_t);
wl_callback_listener const frameListener{.done = frameDone};

void drawRedraw(Output& output) {
    // Flips between 0 and 1, so the first frame shows buffer 1. The buffers are never written
    // after makeBuffer, so no release event is awaited.
    output.frame ^= 1;
    wl_surface_attach(output.surface, output.buffers[output.frame], 0, 0);
    // Covers the whole surface whatever its size or scale.
    wl_surface_damage(output.surface, 0, 0, INT32_MAX, INT32_MAX);
    // The callback request is part of what the commit applies. Asked for after the commit, it
    // would wait for another commit that never comes, and the drawing would stop.
    wl_callback_add_listener(wl_surface_frame(output.surface), &frameListener, &output);
    wl_surface_commit(output.surface);
}

void frameDone(void* data, wl_callback* callback, uint32_t) {
    // A frame callback fires once; without this, one proxy would leak every frame.
    wl_callback_destroy(callback);
    auto& output = *static_cast<Output*>(data);
    Client& client = *output.client;
    ++client.frames;
    char text[32];
    // 19 characters and a newline make exactly 20 bytes, enough for the largest 64-bit long. Each
    // write at offset 0 thus replaces the previous number completely.
    std::snprintf(text, sizeof text, "%19ld\n", client.frames);
    if (pwrite(client.counter, text, 20, 0) != 20)
        std::exit(1);
    drawRedraw(output);
}

// Makes the output's buffers and sets its scale and input region, then commits the first frame. It
// runs once per output, from the first configure, when the size is known.
void draw(Output& output) {
    Client const& client = *output.client;
    double const density = pixelsPerPoint(output);
    // 1280 units at a density of 1.5 give 1920 pixels.
    auto const pixelWidth = static_cast<int32_t>(std::lround(output.width * density));
    auto const pixelHeight = static_cast<int32_t>(std::lround(output.height * density));
    if (client.mode == Mode::redraw) {
        // Two opaque colours, so that each frame really changes every pixel.
        for (auto colour : {0xFF406080u, 0xFF604080u}) {
            std::vector<uint32_t> pixels(static_cast<size_t>(pixelWidth) * static_cast<size_t>(pixelHeight),
                                         colour);
            output.buffers[colour == 0xFF406080u ? 0 : 1] =
                makeBuffer(client.shm, pixels, pixelWidth, pixelHeight);
        }
    } else if (client.mode == Mode::full) {
        std::vector<uint32_t> pixels(static_cast<size_t>(pixelWidth) * static_cast<size_t>(pixelHeight));
        int32_t const t = client.tileSize;
        for (int32_t y = 0; y < pixelHeight; ++y) {
            // Rows counted from the bottom edge, as the overlay's grid is.
            int32_t const fromBottom = pixelHeight - 1 - y;
            // With 1000 rows and a 256-pixel tile, the bottom row takes tile row 255. The top row
            // is 999 from the bottom, 999 % 256 = 231, so it takes row 24 and the cut-off tile
            // lies at the top edge.
            int32_t const tileY = t - 1 - fromBottom % t;
            for (int32_t x = 0; x < pixelWidth; ++x)
                pixels[static_cast<size_t>(y) * static_cast<size_t>(pixelWidth) + static_cast<size_t>(x)] =
                    tilePixel(client, x % t, tileY);
        }
        output.buffers[0] = makeBuffer(client.shm, pixels, pixelWidth, pixelHeight);
    } else {
        // The tile goes in at its own size, only dimmed; the viewport does the stretching.
        std::vector<uint32_t> pixels;
        for (int32_t y = 0; y < client.tileSize; ++y) {
            for (int32_t x = 0; x < client.tileSize; ++x)
                pixels.push_back(tilePixel(client, x, y));
        }
        output.buffers[0] = makeBuffer(client.shm, pixels, client.tileSize, client.tileSize);
    }
    bool const needsViewport = client.mode == Mode::stretched || output.fractionalScale > 0;
    if (needsViewport && client.viewporter) {
        output.viewport = wp_viewporter_get_viewport(client.viewporter, output.surface);
        // The destination sets the surface's size in surface units, independent of the buffer:
        // 1920 pixels can cover 1280 units.
        wp_viewport_set_destination(output.viewport, output.width, output.height);
    } else {
        wl_surface_set_buffer_scale(output.surface, output.scale);
    }
    // An empty region lets pointer and touch input through to what lies below; a null one would
    // mean the whole surface. The request copies the region, so it can be destroyed at once.
    wl_region* empty = wl_compositor_create_region(client.compositor);
    wl_surface_set_input_region(output.surface, empty);
    wl_region_destroy(empty);
    // drawRedraw attaches and commits by itself, and that commit also applies the scale and region
    // set above.
    if (client.mode == Mode::redraw) {
        drawRedraw(output);
        return;
    }
    wl_surface_attach(output.surface, output.buffers[0], 0, 0);
    wl_surface_damage(output.surface, 0, 0, INT32_MAX, INT32_MAX);
    wl_surface_commit(output.surface);
}

void configure(void* data, zwlr_layer_surface_v1* layer, uint32_t serial, uint32_t width, uint32_t height) {
    auto& output = *static_cast<Output*>(data);
    // The protocol wants the acknowledgement before the commit that answers it, and no buffer
    // attached before the first configure.
    zwlr_layer_surface_v1_ack_configure(layer, serial);
    // Buffers are made once, at the first size. Later configures are only acknowledged, and this
    // commit makes the acknowledgement take effect.
    if (output.buffers[0]) {
        wl_surface_commit(output.surface);
        return;
    }
    output.width = static_cast<int32_t>(width);
    output.height = static_cast<int32_t>(height);
    draw(output);
}
void closed(void*, zwlr_layer_surface_v1*) {
    // One closed surface ends the client on all outputs.
    std::exit(0);
}
zwlr_layer_surface_v1_listener const layerListener{.configure = configure, .closed = closed};

// libwayland aborts on an event whose handler is null, so unused events get empty functions.
void outputGeometry(void*, wl_output*, int32_t, int32_t, int32_t, int32_t, int32_t, char const*, char const*,
                    int32_t) {}
void outputMode(void*, wl_output*, uint32_t, int32_t, int32_t, int32_t) {}
void outputDone(void*, wl_output*) {}
void outputScale(void* data, wl_output*, int32_t factor) {
    static_cast<Output*>(data)->scale = factor;
}
void outputText(void*, wl_output*, char const*) {}
wl_output_listener const outputListener{.geometry = outputGeometry,
                                        .mode = outputMode,
                                        .done = outputDone,
                                        .scale = outputScale,
                                        .name = outputText,
                                        .description = outputText};

void global(void* data, wl_registry* registry, uint32_t name, char const* interface, uint32_t version) {
    auto& client = *static_cast<Client*>(data);
    // Asking for a version above the advertised one is a protocol error, hence the smaller of the
    // two.
    auto bind = [&](wl_interface const* type, uint32_t most) {
        return wl_registry_bind(registry, name, type, std::min(version, most));
    };
    if (std::strcmp(interface, wl_compositor_interface.name) == 0)
        client.compositor = static_cast<wl_compositor*>(bind(&wl_compositor_interface, 4));
    else if (std::strcmp(interface, wl_shm_interface.name) == 0)
        client.shm = static_cast<wl_shm*>(bind(&wl_shm_interface, 1));
    else if (std::strcmp(interface, zwlr_layer_shell_v1_interface.name) == 0)
        client.layerShell = static_cast<zwlr_layer_shell_v1*>(bind(&zwlr_layer_shell_v1_interface, 1));
    else if (std::strcmp(interface, wp_viewporter_interface.name) == 0)
        client.viewporter = static_cast<wp_viewporter*>(bind(&wp_viewporter_interface, 1));
    else if (std::strcmp(interface, wl_output_interface.name) == 0) {
        auto output = std::make_unique<Output>();
        output->client = &client;
        output->output = static_cast<wl_output*>(bind(&wl_output_interface, 2));
        // The object stays where it is when the unique_ptr moves into the vector, so the pointer
        // remains good.
        wl_output_add_listener(output->output, &outputListener, output.get());
        client.outputs.push_back(std::move(output));
    }
}
void globalRemove(void*, wl_registry*, uint32_t) {}
wl_registry_listener const registryListener{.global = global, .global_remove = globalRemove};

} // namespace

int main(int argc, char** argv) {
    Client client;
    std::string const mode = argc > 1 ? argv[1] : "";
    if (mode == "redraw" && argc == 3) {
        client.mode = Mode::redraw;
        client.counter = open(argv[2], O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        if (client.counter < 0) {
            std::perror(argv[2]);
            return 1;
        }
    } else if ((mode == "full" || mode == "stretched") && argc == 4) {
        client.mode = mode == "full" ? Mode::full : Mode::stretched;
        std::ifstream file(argv[2], std::ios::binary);
        client.tile.assign(std::istreambuf_iterator<char>(file), {});
        // 262,144 bytes are 65,536 pixels, a side of 256.
        client.tileSize = static_cast<int32_t>(std::lround(std::sqrt(double(client.tile.size() / 4))));
        client.intensity = std::atof(argv[3]);
        // Turns away a missing or empty file (side 0), a picture that isn't square, and stray
        // bytes lost in the division by 4.
        if (client.tileSize < 1 ||
            size_t(client.tileSize) * size_t(client.tileSize) * 4 != client.tile.size()) {
            std::fprintf(stderr, "%s is not a square RGBA tile\n", argv[2]);
            return 2;
        }
    } else {
        std::fprintf(stderr, "usage: %s full|stretched TILE.rgba INTENSITY | redraw COUNTER\n", argv[0]);
        return 2;
    }
    wl_display* display = wl_display_connect(nullptr);
    if (!display) {
        std::fprintf(stderr, "no Wayland display\n");
        return 1;
    }
    wl_registry* registry = wl_display_get_registry(display);
    wl_registry_add_listener(registry, &registryListener, &client);
    // The first round trip brings the globals and binds them; the second brings the events of the
    // outputs just bound, whose scale must be in before anything is drawn.
    wl_display_roundtrip(display);
    wl_display_roundtrip(display);
    if (!client.compositor || !client.shm || !client.layerShell) {
        std::fprintf(stderr, "the compositor offers no layer shell\n");
        return 1;
    }
    // Surfaces are made once, for the outputs known by now.
    for (auto& output : client.outputs) {
        output->surface = wl_compositor_create_surface(client.compositor);
        if (char const* scale = std::getenv("LAYER_CLIENT_SCALE"))
            output->fractionalScale = std::atof(scale);
        output->layer = zwlr_layer_shell_v1_get_layer_surface(
            client.layerShell, output->surface, output->output,
            client.mode == Mode::redraw ? ZWLR_LAYER_SHELL_V1_LAYER_BOTTOM
                                        : ZWLR_LAYER_SHELL_V1_LAYER_OVERLAY,
            "leafshade-bench");
        zwlr_layer_surface_v1_add_listener(output->layer, &layerListener, output.get());
        // Anchored to all four edges, the surface may ask for size 0 by 0, which leaves the size
        // to the compositor; it arrives in configure.
        zwlr_layer_surface_v1_set_anchor(
            output->layer, ZWLR_LAYER_SURFACE_V1_ANCHOR_TOP | ZWLR_LAYER_SURFACE_V1_ANCHOR_BOTTOM |
                               ZWLR_LAYER_SURFACE_V1_ANCHOR_LEFT | ZWLR_LAYER_SURFACE_V1_ANCHOR_RIGHT);
        zwlr_layer_surface_v1_set_size(output->layer, 0, 0);
        // With -1 the surface ignores the space panels reserve and covers the whole output.
        zwlr_layer_surface_v1_set_exclusive_zone(output->layer, -1);
        // This first commit carries no buffer: it asks for the configure event, which then does
        // the drawing.
        wl_surface_commit(output->surface);
    }
    // Sends queued requests and waits for events; everything from here on happens in the
    // listeners. It ends when the connection fails.
    while (wl_display_dispatch(display) >= 0) {
    }
    return 0;
}
