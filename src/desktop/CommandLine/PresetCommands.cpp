#include "CommandLine/CommandTable.h"
#include "Texture/TextureTypes.h"

#include <ostream>

namespace leafshade {

namespace {

// The catalogue works without Leafshade (completion lists it); the running
// one only adds which preset is selected.
CommandLineOutcome listPresets(CommandSession& session, const CommandArguments& arguments) {
    if (!arguments.empty())
        return CommandLineExit{session.usageError("\"presets\" takes no arguments")};
    std::string selected;
    auto reply = session.ask(InstanceRequest::status(), CommandSession::WhenNotRunning::leave);
    if (auto* json = std::get_if<nlohmann::json>(&reply)) {
        auto status = json->find("status");
        if (status != json->end() && status->is_object() && status->contains("presetID") &&
            (*status)["presetID"].is_string())
            selected = (*status)["presetID"].get<std::string>();
    }
    for (auto const& preset : TexturePreset::allCases()) {
        session.out() << preset.id << '\t' << preset.displayName << '\t' << preset.subtitle;
        if (preset.id == selected)
            session.out() << "\tselected";
        session.out() << '\n';
    }
    return CommandLineExit{ExitStatus::success};
}

CommandLineOutcome selectPreset(CommandSession& session, const CommandArguments& arguments) {
    if (arguments.size() != 1)
        return CommandLineExit{session.usageError("\"preset\" takes one preset ID (see leafshade presets)")};
    if (!TexturePreset::fromRawValue(arguments[0])) {
        std::string known;
        for (auto const& preset : TexturePreset::allCases())
            known += (known.empty() ? "" : ", ") + preset.id;
        return CommandLineExit{
            session.usageError("unknown preset \"" + shown(arguments[0]) + "\"; the presets are " + known)};
    }
    auto reply =
        session.ask(InstanceRequest::named("preset", {arguments[0]}), CommandSession::WhenNotRunning::start);
    if (auto* code = std::get_if<int>(&reply))
        return CommandLineExit{*code};
    return CommandLineExit{ExitStatus::success};
}

} // namespace

void addPresetCommands(CommandTable& table) {
    table.push_back({"presets",
                     "presets  list the presets: ID, name, description,\n"
                     "  tab-separated; the selected one ends in \"selected\"",
                     listPresets});
    table.push_back({"preset", "preset ID  select a preset (the intensity stays)", selectPreset});
}

} // namespace leafshade
