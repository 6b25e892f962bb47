/*
 * In-memory screens, overlay windows and tile rendering for driving overlay code without a
 * display. A test changes the screens or the availability, the subscribed handlers run, and the
 * effects can be read from the host's log, its live windows and the renderer's recorded scales.
 * Windows write back into the host that made them, so the host must outlive them.
 */
#pragma once

#include "Platform/OverlayPlatform.h"

#include <cmath>
#include <memory>
#include <string>
#include <vector>

namespace leafshade::testing {

// A screen at the origin-independent size the tests need; the pixel frame
// follows from the scale.
inline Screen makeScreen(std::string name, double x, double width, double height, double scale) {
    // With x 1920, width 1280 and scale 2, the pixel frame starts at 3840 and is 2560 wide. The
    // top edge is 0 in both frames.
    return Screen{.name = std::move(name),
                  .frame = {x, 0, width, height},
                  .scale = scale,
                  .pixelFrame = {x * scale, 0, width * scale, height * scale}};
}

class FakeScreenService final : public ScreenService {
public:
    // Assigning this directly changes the answer of screens() without notifying anyone; change()
    // does both.
    std::vector<Screen> current;

    std::vector<Screen> screens() const override { return current; }
    Subscription onScreenParametersChange(std::function<void()> handler) override {
        return m_changed.connect(std::move(handler));
    }
    void change(std::vector<Screen> screens) {
        // Stored before the emit, so a handler that calls screens() already gets the new list.
        current = std::move(screens);
        m_changed.emit();
    }

private:
    Signal<> m_changed;
};

// Everything that happens to fake windows, in order, as text lines such as
// "make 1 left" (the window's number and its screen's name), "front 1",
// "alpha 1", "out 1", "withdraw 1", "close 1".
class FakeOverlayHost final : public OverlayHost {
public:
    struct Window final : OverlayWindow {
        FakeOverlayHost& host;
        int id;
        Screen screen;
        std::shared_ptr<const TileImage> tile;
        double alpha;
        double tileSize;
        bool isOnScreen{false};
        bool isClosed{false};

        Window(FakeOverlayHost& owner, int number, Screen where, std::shared_ptr<const TileImage> image,
               double initialAlpha, double edge)
            : host(owner)
            , id(number)
            , screen(std::move(where))
            , tile(std::move(image))
            , alpha(initialAlpha)
            , tileSize(edge) {}
        // Destruction leaves the live list but writes no log line. close() does the reverse, so a
        // closed window stays in live until its owner destroys it.
        ~Window() override { std::erase(host.live, this); }

        void show() override {
            isOnScreen = true;
            host.log.push_back("front " + std::to_string(id));
        }
        void hide() override {
            isOnScreen = false;
            host.log.push_back("out " + std::to_string(id));
        }
        // Leaves the same state as hide(); only the log line tells the two apart.
        void withdraw() override {
            isOnScreen = false;
            host.log.push_back("withdraw " + std::to_string(id));
        }
        void close() override {
            isClosed = true;
            host.log.push_back("close " + std::to_string(id));
        }
        // The log line carries no value, so a test reads the new one from alpha.
        void setIntensity(double value) override {
            alpha = value;
            host.log.push_back("alpha " + std::to_string(id));
        }
    };

    OverlayAvailability current;
    std::vector<std::string> log;
    // The windows that exist (created and not yet destroyed), oldest first.
    std::vector<Window*> live;

    OverlayAvailability availability() const override { return current; }
    Subscription onAvailabilityChange(std::function<void()> handler) override {
        return m_changed.connect(std::move(handler));
    }
    std::unique_ptr<OverlayWindow> makeWindow(const Screen& screen, std::shared_ptr<const TileImage> tile,
                                              float intensity, double tileSize) override {
        // Numbers start at 1 and are not reused after a window goes. The float intensity is
        // widened, so 0.1f arrives as a double slightly different from 0.1.
        auto window = std::make_unique<Window>(*this, ++m_lastID, screen, std::move(tile),
                                               static_cast<double>(intensity), tileSize);
        log.push_back("make " + std::to_string(m_lastID) + " " + screen.name);
        // A non-owning pointer: the caller owns the window, whose destructor removes this entry.
        live.push_back(window.get());
        return window;
    }
    void change(OverlayAvailability availability) {
        current = std::move(availability);
        m_changed.emit();
    }

private:
    Signal<> m_changed;
    int m_lastID{0};
};

// A renderer that makes small distinguishable tiles and remembers each call.
struct CountingRenderer {
    // Shared with the returned functions, so calls through any copy land in one list, even after
    // this struct is gone.
    std::shared_ptr<std::vector<double>> scales = std::make_shared<std::vector<double>>();

    TileRenderFunction function() const {
        return [scales = scales](const TextureRenderingInputs&, double scale) {
            scales->push_back(scale);
            auto tile = std::make_shared<TileImage>();
            // Scale 1.5 gives 384 and scale 1.3 rounds 332.8 to 333, so the size shows which scale
            // made a tile.
            tile->size = static_cast<int64_t>(std::llround(256.0 * scale));
            return std::shared_ptr<const TileImage>(std::move(tile));
        };
    }
};

} // namespace leafshade::testing
