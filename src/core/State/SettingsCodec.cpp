#include "State/SettingsCodec.h"

#include "Support/JSONLimits.h"

#include <nlohmann/json.hpp>
#include <string_view>

namespace leafshade::SettingsCodec {

using nlohmann::json;

namespace {

Bytes toBytes(const std::string& text) {
    return Bytes(text.begin(), text.end());
}

// The document, or a discarded value when it is too large or too deep to be
// one this program wrote.
json parseWithinLimits(const Bytes& data) {
    std::string_view text(reinterpret_cast<const char*>(data.data()), data.size());
    if (text.size() > maximumDocumentSize || !jsonNestsAtMost(text, maximumDocumentDepth))
        return json(json::value_t::discarded);
    return json::parse(text, nullptr, /*allow_exceptions=*/false);
}

const json* member(const json& object, std::string_view name) {
    auto it = object.find(name);
    return it == object.end() ? nullptr : &*it;
}

} // namespace

bool isAbsoluteURL(std::string_view text) {
    auto colon = text.find(':');
    if (colon == std::string_view::npos || colon == 0)
        return false;
    auto isAlpha = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
    auto isDigit = [](char c) { return c >= '0' && c <= '9'; };
    if (!isAlpha(text[0]))
        return false;
    for (char c : text.substr(0, colon)) {
        if (!isAlpha(c) && !isDigit(c) && c != '+' && c != '-' && c != '.')
            return false;
    }
    for (unsigned char c : text) {
        if (c <= 0x20 || c == 0x7F)
            return false;
    }
    return true;
}

std::optional<Bytes> encodeExclusions(const std::vector<ExcludedApplication>& applications) {
    try {
        json array = json::array();
        for (auto const& application : applications) {
            json object = {
                {"bundleIdentifier", application.bundleIdentifier},
                {"displayName", application.displayName},
            };
            // A location the reader would refuse would cost the whole list at
            // the next start; the entry is worth more than its location.
            if (application.bundleURL && isAbsoluteURL(*application.bundleURL))
                object["bundleURL"] = *application.bundleURL;
            array.push_back(std::move(object));
        }
        return toBytes(array.dump());
    } catch (const json::exception&) {
        // Text that is not valid UTF-8 cannot be written as JSON.
        return std::nullopt;
    }
}

std::optional<std::vector<ExcludedApplication>> decodeExclusions(const Bytes& data) {
    json document = parseWithinLimits(data);
    if (!document.is_array())
        return std::nullopt;
    std::vector<ExcludedApplication> applications;
    applications.reserve(document.size());
    for (auto const& element : document) {
        if (!element.is_object())
            return std::nullopt;
        auto const* identifier = member(element, "bundleIdentifier");
        auto const* name = member(element, "displayName");
        if (!identifier || !identifier->is_string() || !name || !name->is_string())
            return std::nullopt;
        ExcludedApplication application{identifier->get<std::string>(), name->get<std::string>(),
                                        std::nullopt};
        if (auto const* url = member(element, "bundleURL"); url && !url->is_null()) {
            if (!url->is_string() || !isAbsoluteURL(url->get_ref<const std::string&>()))
                return std::nullopt;
            application.bundleURL = url->get<std::string>();
        }
        applications.push_back(std::move(application));
    }
    return applications;
}

std::optional<Bytes> encodeSchedule(const ScheduleConfiguration& schedule) {
    json intervals = json::array();
    for (auto const& interval : schedule.intervals) {
        intervals.push_back({
            {"id", interval.id.toString()},
            {"startMinutes", interval.startMinutes},
            {"endMinutes", interval.endMinutes},
        });
    }
    json document = {{"isEnabled", schedule.isEnabled}, {"intervals", std::move(intervals)}};
    return toBytes(document.dump());
}

std::optional<ScheduleConfiguration> decodeSchedule(const Bytes& data) {
    json document = parseWithinLimits(data);
    if (!document.is_object())
        return std::nullopt;
    auto const* isEnabled = member(document, "isEnabled");
    auto const* intervals = member(document, "intervals");
    if (!isEnabled || !isEnabled->is_boolean() || !intervals || !intervals->is_array())
        return std::nullopt;
    ScheduleConfiguration schedule;
    schedule.isEnabled = isEnabled->get<bool>();
    for (auto const& element : *intervals) {
        if (!element.is_object())
            return std::nullopt;
        auto const* id = member(element, "id");
        auto const* start = member(element, "startMinutes");
        auto const* end = member(element, "endMinutes");
        // Minutes are whole numbers; a fractional or out-of-range number is
        // as wrong as a missing one.
        if (!id || !id->is_string() || !start || !start->is_number_integer() || !end ||
            !end->is_number_integer())
            return std::nullopt;
        if (start->is_number_unsigned() && start->get<uint64_t>() > uint64_t(INT64_MAX))
            return std::nullopt;
        if (end->is_number_unsigned() && end->get<uint64_t>() > uint64_t(INT64_MAX))
            return std::nullopt;
        auto uuid = Uuid::parse(id->get_ref<const std::string&>());
        if (!uuid)
            return std::nullopt;
        schedule.intervals.push_back({*uuid, start->get<int64_t>(), end->get<int64_t>()});
    }
    return schedule;
}

} // namespace leafshade::SettingsCodec
