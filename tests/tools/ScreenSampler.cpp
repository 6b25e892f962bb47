// Samples blocks of the screen as fast as the X server answers and says
// what each block shows: the plain background, something faint over it (a
// translucent overlay), or something opaque. A block is opaque when more than
// half of its pixels are far from the background; the faint overlay at its
// strongest stays well within that distance, a window drawn without a
// compositor does not.
//
//   leafshade-screen-sampler --background V --far D --stop-file PATH
//                            X,Y,W,H [X,Y,W,H...]
//
// Runs until PATH exists. Prints a line whenever a block changes what it
// shows ("<epoch ms> block <i> clear|faint|opaque"), then a summary:
// "samples <n> opaque <k>", k counting the samples in which any block was
// opaque.

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <vector>
#include <xcb/xcb.h>

namespace {

struct Block {
    int16_t x;
    int16_t y;
    uint16_t width;
    uint16_t height;
};

enum class Look { unknown, clear, faint, opaque };

char const* name(Look look) {
    switch (look) {
    case Look::clear:
        return "clear";
    case Look::faint:
        return "faint";
    case Look::opaque:
        return "opaque";
    case Look::unknown:
        break;
    }
    return "unknown";
}

long long epochMilliseconds() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

int usage() {
    std::fprintf(stderr, "usage: leafshade-screen-sampler --background V --far D --stop-file PATH "
                         "X,Y,W,H [X,Y,W,H...]\n");
    return 2;
}

} // namespace

int main(int argc, char** argv) {
    int background = -1;
    int far = -1;
    std::string stopFile;
    std::vector<Block> blocks;
    for (int i = 1; i < argc; ++i) {
        std::string argument = argv[i];
        if (argument == "--background" && i + 1 < argc) {
            background = std::atoi(argv[++i]);
        } else if (argument == "--far" && i + 1 < argc) {
            far = std::atoi(argv[++i]);
        } else if (argument == "--stop-file" && i + 1 < argc) {
            stopFile = argv[++i];
        } else {
            int x, y, width, height;
            if (std::sscanf(argument.c_str(), "%d,%d,%d,%d", &x, &y, &width, &height) != 4 || width <= 0 ||
                height <= 0)
                return usage();
            blocks.push_back({static_cast<int16_t>(x), static_cast<int16_t>(y), static_cast<uint16_t>(width),
                              static_cast<uint16_t>(height)});
        }
    }
    if (background < 0 || far < 0 || stopFile.empty() || blocks.empty())
        return usage();

    int screenNumber = 0;
    xcb_connection_t* connection = xcb_connect(nullptr, &screenNumber);
    if (xcb_connection_has_error(connection)) {
        std::fprintf(stderr, "leafshade-screen-sampler: cannot open the display\n");
        return 1;
    }
    auto const* setup = xcb_get_setup(connection);
    auto screens = xcb_setup_roots_iterator(setup);
    for (int i = 0; i < screenNumber; ++i)
        xcb_screen_next(&screens);
    xcb_window_t root = screens.data->root;
    if (setup->image_byte_order != XCB_IMAGE_ORDER_LSB_FIRST) {
        std::fprintf(stderr, "leafshade-screen-sampler: only little-endian servers are supported\n");
        return 1;
    }

    std::vector<Look> looks(blocks.size(), Look::unknown);
    long long samples = 0;
    long long opaqueSamples = 0;
    struct stat status;
    while (::stat(stopFile.c_str(), &status) != 0) {
        // All blocks are asked for at once, then read: one round trip a sample.
        std::vector<xcb_get_image_cookie_t> cookies;
        for (auto const& block : blocks)
            cookies.push_back(xcb_get_image(connection, XCB_IMAGE_FORMAT_Z_PIXMAP, root, block.x, block.y,
                                            block.width, block.height, ~0u));
        bool anyOpaque = false;
        for (size_t i = 0; i < blocks.size(); ++i) {
            std::unique_ptr<xcb_get_image_reply_t, decltype(&std::free)> reply(
                xcb_get_image_reply(connection, cookies[i], nullptr), &std::free);
            size_t pixelCount = static_cast<size_t>(blocks[i].width) * blocks[i].height;
            if (!reply || static_cast<size_t>(xcb_get_image_data_length(reply.get())) != pixelCount * 4) {
                std::fprintf(stderr, "leafshade-screen-sampler: cannot read block %zu as 32-bit pixels\n", i);
                return 1;
            }
            uint8_t const* pixels = xcb_get_image_data(reply.get());
            size_t farCount = 0;
            size_t changedCount = 0;
            for (size_t p = 0; p < pixelCount; ++p) {
                int distance = 0;
                for (int channel = 0; channel < 3; ++channel)
                    distance = std::max(distance, std::abs(pixels[p * 4 + channel] - background));
                farCount += distance > far;
                changedCount += distance > 2;
            }
            Look look = farCount * 2 > pixelCount       ? Look::opaque
                        : changedCount * 2 > pixelCount ? Look::faint
                                                        : Look::clear;
            anyOpaque |= look == Look::opaque;
            if (look != looks[i]) {
                looks[i] = look;
                std::printf("%lld block %zu %s\n", epochMilliseconds(), i, name(look));
                std::fflush(stdout);
            }
        }
        ++samples;
        opaqueSamples += anyOpaque;
    }
    std::printf("samples %lld opaque %lld\n", samples, opaqueSamples);
    xcb_disconnect(connection);
    return 0;
}
