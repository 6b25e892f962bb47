#include "Instance/RequestVocabulary.h"

namespace leafshade {

namespace OverlayRequests {

InstanceRequest switched(URLCommand::Kind kind) {
    switch (kind) {
    case URLCommand::Kind::on:
        return InstanceRequest::named(std::string(on));
    case URLCommand::Kind::off:
        return InstanceRequest::named(std::string(off));
    case URLCommand::Kind::toggle:
    case URLCommand::Kind::intensity:
        break;
    }
    return InstanceRequest::named(std::string(toggle));
}

InstanceRequest setIntensity(float value) {
    // A float widened to a double survives the JSON text exactly, and
    // narrows back to the same float.
    return InstanceRequest::named(std::string(intensity), {static_cast<double>(value)});
}

} // namespace OverlayRequests

std::variant<InstanceRequest, URLCommandError> requestFromURL(std::string_view url) {
    auto parsed = URLCommandParser::parse(url);
    if (auto* error = std::get_if<URLCommandError>(&parsed))
        return *error;
    auto const& command = std::get<URLCommand>(parsed);
    if (command.kind == URLCommand::Kind::intensity)
        return OverlayRequests::setIntensity(command.intensity);
    return OverlayRequests::switched(command.kind);
}

} // namespace leafshade
