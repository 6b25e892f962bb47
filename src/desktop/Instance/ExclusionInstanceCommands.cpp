/*
 * Edits the list of excluded applications on behalf of the command line. Both handlers check the
 * shape of the JSON before they touch the state held by the core. Adding passes the identity on
 * and turns a refusal by the state into an error reply; removing goes by ID alone and reports
 * whether that ID was listed.
 */
#include "App/AppCore.h"
#include "Instance/InstanceCommands.h"

#include <algorithm>
#include <nlohmann/json.hpp>

namespace leafshade {

namespace {

// The type test has to come first, since get<std::string>() throws on a JSON value that is not
// text.
bool isNonEmptyText(const nlohmann::json& value) {
    return value.is_string() && !value.get<std::string>().empty();
}

} // namespace

void addExclusionInstanceCommands(InstanceCommandTable& table, AppCore& core) {
    table["exclude.add"] = [&core](const nlohmann::json& arguments) {
        // The command line looked the application up in its own entries; the
        // instance takes the identity as given, but whole.
        if (!arguments.is_array() || arguments.size() != 3 || !isNonEmptyText(arguments[0]) ||
            !arguments[1].is_string() || !(arguments[2].is_null() || arguments[2].is_string()))
            return InstanceCommandResult::badInput("exclude.add takes an ID, a name and a location or null");
        auto refusal = core.appState().addExcludedApplication(
            {arguments[0].get<std::string>(), arguments[1].get<std::string>(),
             arguments[2].is_null() ? std::nullopt
                                    : std::optional<std::string>(arguments[2].get<std::string>())});
        // An empty refusal means the application was added; it compares unequal to listFull and
        // fails the next test too, so control reaches the success reply.
        if (refusal == AddRefusal::listFull)
            return InstanceCommandResult::refused(
                "the excluded applications are as many as can be kept (" +
                std::to_string(core.appState().excludedApplications()->size()) + "); remove one first");
        if (refusal)
            return InstanceCommandResult::badInput("cannot exclude this application: " + describe(*refusal));
        return InstanceCommandResult::success();
    };
    table["exclude.remove"] = [&core](const nlohmann::json& arguments) {
        if (!arguments.is_array() || arguments.size() != 1 || !isNonEmptyText(arguments[0]))
            return InstanceCommandResult::badInput("exclude.remove takes an application ID");
        auto id = arguments[0].get<std::string>();
        auto& state = core.appState();
        // Looked up before the removal, because afterwards the ID could no longer be found. An ID
        // that is not listed still gets a success reply, with "removed" false.
        bool listed = std::ranges::any_of(*state.excludedApplications(), [&](auto const& application) {
            return application.desktopEntryId == id;
        });
        state.removeExcludedApplication(id);
        return InstanceCommandResult::success({{"removed", listed}});
    };
}

} // namespace leafshade
