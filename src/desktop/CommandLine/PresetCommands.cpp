/*
 * Adds two commands to the command table: one prints the preset catalogue, the other picks a
 * preset from it. The listing takes its rows from the catalogue in this program and asks the
 * instance just for the current selection. Picking resolves the argument against the same
 * catalogue first, so an unknown preset is refused before a request goes out, and then sends the
 * preset's ID.
 */
#include "CommandLine/CommandTable.h"
#include "Texture/TextureTypes.h"

#include <optional>
#include <ostream>

namespace leafshade {

namespace {

// The catalogue works without Leafshade (completion lists it); the running
// one only adds which preset is selected.
CommandLineOutcome listPresets(CommandSession& session, const CommandArguments& arguments) {
    if (!arguments.empty())
        return CommandLineExit{session.usageError("\"presets\" takes no arguments")};
    std::string selected;
    // An exit code in the reply is passed over: the list still prints, without a mark, and the
    // command succeeds.
    auto reply = session.ask(InstanceRequest::status(), CommandSession::WhenNotRunning::leave);
    if (auto* json = std::get_if<nlohmann::json>(&reply)) {
        // Each level is checked before it is read, as get<std::string>() throws on a value of
        // another type.
        auto status = json->find("status");
        if (status != json->end() && status->is_object() && status->contains("presetID") &&
            (*status)["presetID"].is_string())
            selected = (*status)["presetID"].get<std::string>();
    }
    for (auto const& preset : TexturePreset::allCases()) {
        session.out() << shown(preset.id) << '\t' << shown(preset.displayName) << '\t'
                      << shown(preset.subtitle);
        if (preset.id == selected)
            session.out() << "\tselected";
        session.out() << '\n';
    }
    return CommandLineExit{ExitStatus::success};
}

CommandLineOutcome selectPreset(CommandSession& session, const CommandArguments& arguments) {
    if (arguments.size() != 1)
        return CommandLineExit{
            session.usageError("\"preset\" takes one preset, its ID or its name (see leafshade presets)")};
    auto preset = TexturePreset::named(arguments[0]);
    if (!preset) {
        std::string known;
        for (auto const& listed : TexturePreset::allCases())
            known += (known.empty() ? "" : ", ") + listed.id + " (" + listed.displayName + ")";
        return CommandLineExit{
            session.usageError("unknown preset \"" + shown(arguments[0]) + "\"; the presets are " + known)};
    }
    // The ID goes out even when the user typed the name. An exit code ends the command here; a
    // StartInstance goes up to main, which turns this process into the instance.
    auto sent = session.change(InstanceRequest::named("preset.set", {preset->id}));
    if (auto* code = std::get_if<int>(&sent))
        return CommandLineExit{*code};
    if (auto* start = std::get_if<StartInstance>(&sent))
        return std::move(*start);
    return CommandLineExit{ExitStatus::success};
}

} // namespace

void addPresetCommands(CommandTable& table) {
    table.push_back({"presets",
                     "presets  list the presets: ID, name, description,\n"
                     "  tab-separated; the selected one ends in \"selected\"",
                     listPresets});
    table.push_back({"preset",
                     "preset ID|NAME  select a preset by its ID or its name as the panel\n"
                     "  shows it (\"Soft Wove\"); the intensity stays",
                     selectPreset});
}

} // namespace leafshade
