// The overlay on GNOME over fakes of the shell's layers and of the XWayland
// windows: which side draws it as the extension comes and goes, that one
// side's surfaces are gone before the other's are made, and what the shell
// is handed for a layer.
#include "Gnome/GnomeShellOverlay.h"
#include "Overlay/OverlayController.h"
#include "Platform/MemoryPreferencesStore.h"
#include "support/FakeOverlayPlatform.h"
#include "support/ScheduleFakes.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

using namespace leafshade;
using namespace leafshade::testing;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

namespace {

// The extension's layers, logged into the same lines as the windows' so
// the order between the two sides shows: "tile 1 m0 384 0.25" (layer,
// monitor, edge, the first pixel's alpha as a fraction of the tile's),
// "shown 1", "hidden 1", "remove 1". Like the bus link, it drops calls while
// the extension does not draw.
class FakeShellDrawing final : public GnomeShellDrawing {
public:
    explicit FakeShellDrawing(std::vector<std::string>& sharedLog)
        : log(sharedLog) {}

    std::vector<std::string>& log;
    std::vector<Monitor> current;
    bool isDrawing{false};

    bool drawsOverlay() const override { return isDrawing; }
    Subscription onDrawsOverlayChange(std::function<void()> handler) override {
        return m_drawing.connect(std::move(handler));
    }
    std::vector<Monitor> monitors() const override { return isDrawing ? current : std::vector<Monitor>{}; }
    Subscription onMonitorsChange(std::function<void()> handler) override {
        return m_monitors.connect(std::move(handler));
    }
    void setOverlayTile(uint32_t id, int monitor, std::span<const uint8_t> pixels, uint32_t edge) override {
        if (!isDrawing)
            return;
        EXPECT_EQ(pixels.size(), size_t(edge) * edge * 4);
        char alpha[16];
        std::snprintf(alpha, sizeof alpha, "%.2f", pixels.empty() ? 0.0 : pixels[3] / 200.0);
        log.push_back("tile " + std::to_string(id) + " m" + std::to_string(monitor) + " " +
                      std::to_string(edge) + " " + alpha);
    }
    void setOverlayShown(uint32_t id, bool shown) override {
        if (isDrawing)
            log.push_back((shown ? "shown " : "hidden ") + std::to_string(id));
    }
    void removeOverlay(uint32_t id) override {
        if (isDrawing)
            log.push_back("remove " + std::to_string(id));
    }

    void setDrawing(bool drawing) {
        isDrawing = drawing;
        m_drawing.emit();
    }
    void changeMonitors(std::vector<Monitor> monitors) {
        current = std::move(monitors);
        m_monitors.emit();
    }

private:
    Signal<> m_drawing;
    Signal<> m_monitors;
};

// Tiles of the size a scale gives, every pixel's alpha 200, so the alpha the
// shell gets tells the intensity in the pixels.
TileRenderFunction opaqueishTiles() {
    return [](const TextureRenderingInputs&, double scale) {
        auto tile = std::make_shared<TileImage>();
        tile->size = static_cast<int64_t>(std::llround(256.0 * scale));
        tile->premultipliedRGBA.assign(size_t(tile->size * tile->size * 4), 200);
        return std::shared_ptr<const TileImage>(std::move(tile));
    };
}

struct GnomeShellOverlayFixture : ::testing::Test {
    MemoryPreferencesStore store;
    std::shared_ptr<AppState> state = std::make_shared<AppState>(store);
    FakeScreenService windowScreens;
    FakeOverlayHost windows;
    FakeShellDrawing shell{windows.log};
    GnomeShellOverlay overlay{shell, windowScreens, windows};
    ManualMainQueue mainQueue;
    std::shared_ptr<OverlayController> controller;

    GnomeShellOverlayFixture() {
        windowScreens.current = {makeScreen("XWAYLAND0", 0, 1280, 720, 1.0),
                                 makeScreen("XWAYLAND1", 1280, 1024, 768, 1.0)};
        shell.current = {{0, 0, 1280, 720, 1.0}, {1280, 0, 1024, 768, 1.5}};
        state->setIntensity(0.25f);
        state->setUserEnabled(true);
    }

    void start() {
        controller = OverlayController::create(*state, overlay, overlay, opaqueishTiles(), mainQueue);
        mainQueue.runAll();
    }
    std::vector<std::string> take() { return std::exchange(windows.log, {}); }
};

TEST_F(GnomeShellOverlayFixture, TheExtensionComingAndGoingMovesTheOverlayWithNoMomentOfBoth) {
    start();
    EXPECT_THAT(take(), ElementsAre("make 1 XWAYLAND0", "front 1", "make 2 XWAYLAND1", "front 2"));

    // The windows are closed before the first layer is made; each layer has
    // its tile, at the intensity, before it is shown; the 150 % monitor gets
    // the tile of its own scale.
    shell.setDrawing(true);
    mainQueue.runAll();
    EXPECT_THAT(take(), ElementsAre("out 1", "close 1", "out 2", "close 2", "tile 1 m0 256 0.25", "shown 1",
                                    "tile 2 m1 384 0.25", "shown 2"));
    EXPECT_THAT(windows.live, IsEmpty());
    EXPECT_TRUE(overlay.availability().isAvailable);

    // Gone with the extension: the windows again, on XWayland's monitors.
    shell.setDrawing(false);
    mainQueue.runAll();
    EXPECT_THAT(take(), ElementsAre("make 3 XWAYLAND0", "front 3", "make 4 XWAYLAND1", "front 4"));
}

TEST_F(GnomeShellOverlayFixture, LayersTakeTheIntensityInTheirPixelsAndFollowTheShellsMonitors) {
    shell.isDrawing = true;
    start();
    take();

    // New pixels in place; nothing hidden, nothing made.
    state->setIntensity(0.4f);
    mainQueue.runAll();
    EXPECT_THAT(take(), ElementsAre("tile 1 m0 256 0.40", "tile 2 m1 384 0.40"));

    state->setUserEnabled(false);
    mainQueue.runAll();
    EXPECT_THAT(take(), ElementsAre("hidden 1", "remove 1", "hidden 2", "remove 2"));
    state->setUserEnabled(true);
    mainQueue.runAll();
    take();

    // A monitor unplugged: the shell dropped its layers; one is made anew.
    shell.changeMonitors({{0, 0, 1280, 720, 2.0}});
    mainQueue.runAll();
    EXPECT_THAT(take(),
                ElementsAre("hidden 3", "remove 3", "hidden 4", "remove 4", "tile 5 m0 512 0.40", "shown 5"));

    // The window side's changes are not the shell's business meanwhile.
    windows.change({false, PauseReason{.cause = PauseReason::Cause::noCompositor}});
    windowScreens.change({});
    mainQueue.runAll();
    EXPECT_THAT(take(), IsEmpty());
    EXPECT_TRUE(overlay.availability().isAvailable);
}

} // namespace
