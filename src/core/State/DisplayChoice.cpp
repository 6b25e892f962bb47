/*
 * Names, matches and stores monitors by four texts: connector, make, model and serial. A title is
 * built from whichever of these are present, and a name someone types is compared with both
 * connector and title. Matching goes from the strongest evidence to the weakest: serial, then make
 * and model, then connector. The codec turns a list into JSON bytes and back, and in either
 * direction a failure yields nothing rather than part of a list.
 */
#include "State/DisplayChoice.h"

#include <algorithm>
#include <cctype>
#include <nlohmann/json.hpp>

namespace leafshade {

std::string displayTitle(const DisplayIdentity& display) {
    // A compositor that read no make or model from the monitor may send a
    // placeholder (wlroots: "Unknown"); it names nothing.
    auto const told = [](const std::string& word) { return word == "Unknown" ? std::string() : word; };
    std::string described = told(display.make);
    auto const model = told(display.model);
    // Models often start with the make already ("DELL U2720Q").
    if (!model.empty()) {
        // Make "DELL" with model "DELL U2720Q" gives "DELL U2720Q", while "Dell" with "U2720Q"
        // gives "Dell U2720Q". The comparison is case-sensitive.
        if (described.empty() || model.starts_with(described))
            described = model;
        else
            described += " " + model;
    }
    if (described.empty())
        return display.connector;
    if (display.connector.empty())
        return described;
    return display.connector + " (" + described + ")";
}

bool isSameDisplay(const DisplayIdentity& stored, const DisplayIdentity& connected,
                   const std::vector<DisplayIdentity>& allConnected) {
    if (!stored.serial.empty() || !connected.serial.empty()) {
        if (stored.serial == connected.serial && stored.make == connected.make &&
            stored.model == connected.model)
            return true;
        // A serial on one side only: the desktop told more or less this
        // time; the connector and model decide.
        if (!stored.serial.empty() && !connected.serial.empty())
            return false;
    }
    // Reached when neither side has a serial, or just one does. An empty model proves nothing, so
    // it skips this step for the connector test at the end.
    if (!stored.model.empty() && stored.make == connected.make && stored.model == connected.model) {
        if (stored.connector == connected.connector)
            return true;
        auto const sameModel = std::ranges::count_if(allConnected, [&](const DisplayIdentity& other) {
            return other.make == stored.make && other.model == stored.model;
        });
        // The connected monitor has this make and model itself, so when it is in the list a count
        // of 1 means it alone. With two alike the count is 2, and a stored monitor from a third
        // connector matches neither.
        return sameModel == 1;
    }
    // A model on one side only is no match, even on the same connector: another monitor may hang
    // there now.
    return stored.model.empty() && connected.model.empty() && stored.connector == connected.connector;
}

namespace {

std::string lowered(std::string_view text) {
    std::string result(text);
    std::ranges::transform(result, result.begin(), [](unsigned char c) { return std::tolower(c); });
    return result;
}

} // namespace

std::optional<DisplayIdentity> displayNamed(const std::vector<DisplayState>& connected,
                                            std::string_view name) {
    auto const wanted = lowered(name);
    std::optional<DisplayIdentity> found;
    for (auto const& display : connected) {
        if (lowered(display.identity.connector) != wanted &&
            lowered(displayTitle(display.identity)) != wanted)
            continue;
        // A second match makes the name ambiguous. One monitor that matches by both connector and
        // title counts once.
        if (found)
            return std::nullopt;
        found = display.identity;
    }
    return found;
}

namespace DisplayChoiceCodec {

std::optional<Bytes> encode(const std::vector<DisplayIdentity>& displays) {
    auto array = nlohmann::json::array();
    for (auto const& display : displays) {
        // Written even when empty, because decode refuses an entry without it.
        nlohmann::json object = {{"connector", display.connector}};
        if (!display.make.empty())
            object["make"] = display.make;
        if (!display.model.empty())
            object["model"] = display.model;
        if (!display.serial.empty())
            object["serial"] = display.serial;
        array.push_back(std::move(object));
    }
    std::string text;
    try {
        text = array.dump();
    } catch (const nlohmann::json::exception&) {
        // Text that is not UTF-8 cannot be written as JSON.
        return std::nullopt;
    }
    return Bytes(text.begin(), text.end());
}

std::optional<std::vector<DisplayIdentity>> decode(const Bytes& data) {
    if (data.size() > 64 * 1024)
        return std::nullopt;
    // With exceptions off, malformed text parses to a discarded value, which is not an array and
    // so is refused below.
    auto const json = nlohmann::json::parse(data.begin(), data.end(), nullptr, false);
    if (!json.is_array())
        return std::nullopt;
    std::vector<DisplayIdentity> result;
    for (auto const& entry : json) {
        if (!entry.is_object())
            return std::nullopt;
        auto text = [&](const char* member, std::string& out, bool isRequired) {
            auto found = entry.find(member);
            // An absent optional member leaves its field empty, mirroring encode, which omits
            // empty ones. A member that is not text refuses the whole list.
            if (found == entry.end())
                return !isRequired;
            if (!found->is_string())
                return false;
            out = found->get<std::string>();
            return true;
        };
        DisplayIdentity display;
        if (!text("connector", display.connector, true) || !text("make", display.make, false) ||
            !text("model", display.model, false) || !text("serial", display.serial, false))
            return std::nullopt;
        result.push_back(std::move(display));
    }
    return result;
}

} // namespace DisplayChoiceCodec

} // namespace leafshade
