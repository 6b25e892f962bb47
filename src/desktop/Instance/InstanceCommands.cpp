/*
 * Fills the instance's command table and holds the handlers for presets, the schedule, the
 * full-screen pause and quitting. A handler receives its arguments as raw JSON, checks their count
 * and types through the helpers below, and only then changes the application state. Malformed or
 * unknown values are answered as bad input, while a sound request that the instance cannot carry
 * out is answered as refused. The handlers that change the state keep a reference to the core, so
 * the core must outlive the table.
 */
#include "Instance/InstanceCommands.h"

#include "App/AppCore.h"
#include "State/ScheduleTypes.h"
#include "Texture/TextureTypes.h"

#include <nlohmann/json.hpp>

namespace leafshade {

void addInstanceCommands(InstanceCommandTable& table, AppCore& core, const InstanceApplicationHooks& hooks,
                         std::function<nlohmann::json()> status) {
    addOverlayInstanceCommands(table, core, std::move(status));
    addSettingsInstanceCommands(table, core, hooks);
    addExclusionInstanceCommands(table, core);
    addShortcutInstanceCommands(table, core);
    addDisplayInstanceCommands(table, core);
}

namespace {

// The arguments as an array of exactly `count` values, or none.
const nlohmann::json* argumentList(const nlohmann::json& arguments, size_t count) {
    // The exact count matters to the callers: once this returns a list, they index it without
    // another bounds check.
    if (!arguments.is_array() || arguments.size() != count)
        return nullptr;
    return &arguments;
}

// Takes whole numbers only: 5 passes, while 5.0 and "5" give none. An unsigned value too large for
// int64_t wraps to a negative number, which the lower bounds in the callers turn down.
std::optional<int64_t> integerArgument(const nlohmann::json& value) {
    if (value.is_number_integer())
        return value.get<int64_t>();
    return std::nullopt;
}

} // namespace

void addSettingsInstanceCommands(InstanceCommandTable& table, AppCore& core,
                                 const InstanceApplicationHooks& hooks) {
    table["preset.set"] = [&core](const nlohmann::json& arguments) {
        auto const* list = argumentList(arguments, 1);
        if (!list || !(*list)[0].is_string())
            return InstanceCommandResult::badInput("preset.set takes one preset, its ID or its name");
        auto preset = TexturePreset::named((*list)[0].get<std::string>());
        if (!preset)
            return InstanceCommandResult::badInput("unknown preset \"" + (*list)[0].get<std::string>() +
                                                   "\"");
        core.appState().selectPreset(*preset);
        return InstanceCommandResult::success();
    };
    table["schedule.enable"] = [&core](const nlohmann::json& arguments) {
        auto const* list = argumentList(arguments, 1);
        if (!list || !(*list)[0].is_boolean())
            return InstanceCommandResult::badInput("schedule.enable takes true or false");
        core.appState().setScheduleEnabled((*list)[0].get<bool>());
        return InstanceCommandResult::success();
    };
    table["fullscreen.pause"] = [&core](const nlohmann::json& arguments) {
        auto const* list = argumentList(arguments, 1);
        if (!list || !(*list)[0].is_boolean())
            return InstanceCommandResult::badInput("fullscreen.pause takes true or false");
        core.appState().setPausesForFullScreen((*list)[0].get<bool>());
        return InstanceCommandResult::success();
    };
    table["schedule.add"] = [&core](const nlohmann::json& arguments) {
        auto const* list = argumentList(arguments, 2);
        // A wrong argument count leaves both values empty, so inDay fails and the one message
        // below covers a bad count, a bad type and a minute out of range.
        auto start = list ? integerArgument((*list)[0]) : std::nullopt;
        auto end = list ? integerArgument((*list)[1]) : std::nullopt;
        // The state would clamp anything; a caller asking for minute 2000
        // made a mistake worth hearing about.
        auto inDay = [](std::optional<int64_t> minutes) {
            return minutes && *minutes >= 0 && *minutes <= AppState::lastMinuteOfDay;
        };
        // Each end is checked on its own and their order is not: 1320 and 360 pass, a range from
        // 22:00 to 06:00 across midnight.
        if (!inDay(start) || !inDay(end))
            return InstanceCommandResult::badInput("schedule.add takes two minute counts from 0 to 1439");
        auto& state = core.appState();
        // A true result means that the range was not added.
        if (state.addScheduleInterval(*start, *end))
            return InstanceCommandResult::refused("the schedule holds " +
                                                  std::to_string(AppState::maximumScheduleIntervals) +
                                                  " time ranges, the most it keeps; remove one first");
        // The range as the panel writes it, for the command to print.
        return InstanceCommandResult::success({{"index", state.scheduleConfiguration()->intervals.size()},
                                               {"text", ScheduleInterval{{}, *start, *end}.displayText()}});
    };
    table["schedule.remove"] = [&core](const nlohmann::json& arguments) {
        auto const* list = argumentList(arguments, 1);
        auto index = list ? integerArgument((*list)[0]) : std::nullopt;
        auto& state = core.appState();
        auto const& intervals = state.scheduleConfiguration()->intervals;
        if (!index)
            return InstanceCommandResult::badInput("schedule.remove takes the index of a range");
        // Callers count from 1. With three ranges, 1 to 3 are accepted and 0 and 4 are not; the
        // test for less than 1 comes first, so the cast to size_t never sees a negative number.
        if (*index < 1 || static_cast<size_t>(*index) > intervals.size()) {
            return InstanceCommandResult::badInput(
                "there is no range " + std::to_string(*index) + " (" +
                (intervals.empty() ? std::string("the schedule has no ranges")
                                   : "the ranges are numbered 1 to " + std::to_string(intervals.size())) +
                ")");
        }
        // Copied out of the list, because the reply still needs the range's minutes and text after
        // the removal. Index 3 picks element 2; from there on the range's own id is used, not its
        // position.
        auto const removed = intervals[static_cast<size_t>(*index - 1)];
        state.removeScheduleInterval(removed.id);
        return InstanceCommandResult::success({{"startMinutes", removed.startMinutes},
                                               {"endMinutes", removed.endMinutes},
                                               {"text", removed.displayText()}});
    };
    // The hook is copied into the handler, so `hooks` need not outlive this call.
    table["quit"] = [quit = hooks.quit](const nlohmann::json&) {
        if (!quit)
            return InstanceCommandResult::refused("this Leafshade cannot be asked to quit");
        // The reply is made only after the hook returns, so a hook that ended the process on the
        // spot would leave the caller without an answer.
        quit();
        return InstanceCommandResult::success();
    };
}

} // namespace leafshade
