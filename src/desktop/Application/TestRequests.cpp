/*
 * Fills the instance command table with the handlers desktop tests call to change, measure and
 * inspect the running program. Each handler takes JSON arguments and returns a result: a bare
 * success, a "line" of words for a script, or an error for bad input or a failed write. Some work
 * on the core they were registered with, while the panel and focus handlers ask the toolkit
 * directly and find the panel by its window title.
 */
#include "Application/TestHooks.h"
#include "Texture/TextureRenderer.h"

#include <QApplication>
#include <QGuiApplication>
#include <QWidget>
#include <QWindow>
#include <fstream>
#include <nlohmann/json.hpp>

namespace leafshade {

namespace {

// Both a missing value (null) and [] pass; an object is turned down even when empty.
bool hasNoArguments(const nlohmann::json& arguments) {
    return arguments.is_null() || (arguments.is_array() && arguments.empty());
}

InstanceCommandResult answerLine(std::string line) {
    return InstanceCommandResult::success({{"line", std::move(line)}});
}

} // namespace

// The handlers hold the core by reference, so it must outlive the table's use of them; the
// counters are shared and stay alive with the handler that reads them.
void addTestRequests(InstanceCommandTable& table, AppCore& core, std::shared_ptr<TestCounters> counters) {
    table["test.nextPreset"] = [&core](const nlohmann::json& arguments) {
        if (!hasNoArguments(arguments))
            return InstanceCommandResult::badInput("test.nextPreset takes no arguments");
        auto& state = core.appState();
        auto const& all = TexturePreset::allCases();
        for (size_t i = 0; i < all.size(); ++i) {
            if (all[i] == *state.selectedPreset()) {
                // The last preset leads back to the first. Leaving the loop here matters, as the
                // comparison would otherwise match the newly selected preset on the next pass.
                state.selectPreset(all[(i + 1) % all.size()]);
                break;
            }
        }
        return InstanceCommandResult::success();
    };
    table["test.dumpTile"] = [&core](const nlohmann::json& arguments) {
        // The tile for that scale as raw premultiplied RGBA rows, top row
        // first, for pixel comparisons.
        if (!arguments.is_array() || arguments.size() != 2 || !arguments[0].is_number() ||
            !arguments[1].is_string())
            return InstanceCommandResult::badInput("test.dumpTile takes a scale and a path");
        auto const scale = arguments[0].get<double>();
        // Renders directly, not through the counting renderer of TestHooks, so a dump does not
        // raise the "renders" count.
        auto tile = TextureRenderer::renderTile(std::nullopt,
                                                core.appState().configuration()->renderingInputs, scale);
        std::ofstream file(arguments[1].get<std::string>(), std::ios::binary);
        file.write(reinterpret_cast<const char*>(tile->premultipliedRGBA.data()),
                   static_cast<std::streamsize>(tile->premultipliedRGBA.size()));
        // Flushing before the answer means a script can read the whole file once it is told the
        // size. A path that could not be opened also ends here, since the stream has been in a
        // failed state since then.
        if (!file.flush())
            return InstanceCommandResult::refused("cannot write " + arguments[1].get<std::string>());
        return answerLine("tile=" + std::to_string(tile->size));
    };
    table["test.stats"] = [&core, counters](const nlohmann::json&) {
        // Without a pause reason the line ends in a dash, as in "renders=4 windows=2 pause=-".
        auto const pause = core.overlayPauseReason();
        return answerLine("renders=" + std::to_string(counters->renders.load()) +
                          " windows=" + std::to_string(counters->windowsMade.load()) +
                          " pause=" + (pause ? std::string(pause->code()) : std::string("-")));
    };
    table["test.panel"] = [](const nlohmann::json&) {
        // Whether the panel is on screen, and on which of the toolkit's
        // platforms: on Wayland the window system alone knows where it is.
        bool isShown = false;
        // The toolkit lists hidden top-level widgets too, so the title alone would not prove that
        // the panel is on screen.
        for (QWidget const* widget : QApplication::topLevelWidgets())
            isShown = isShown || (widget->isVisible() && widget->windowTitle() == QLatin1String("Leafshade"));
        return answerLine(std::string("panel=") + (isShown ? "shown" : "hidden") +
                          " platform=" + QGuiApplication::platformName().toStdString());
    };
    table["test.closePanel"] = [](const nlohmann::json&) {
        // Where the window system gives the test no way to close it.
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            // With no visible panel nothing is closed and the request still succeeds.
            if (widget->isVisible() && widget->windowTitle() == QLatin1String("Leafshade"))
                widget->close();
        }
        return InstanceCommandResult::success();
    };
    table["test.focus"] = [](const nlohmann::json&) {
        // The toolkit knows only this program's windows, so the dash also stands while another
        // program has the focus.
        std::string title = "-";
        if (QWindow const* window = QGuiApplication::focusWindow())
            title = window->title().isEmpty() ? "*" : window->title().toStdString();
        return answerLine("focus=" + title);
    };
}

} // namespace leafshade
