#include "State/SettingsCodec.h"

#include "Support/JSONLimits.h"

#include <cmath>
#include <limits>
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

// The double as a single-precision float, rounded to nearest, when that float
// is finite. Casting a double beyond float's range is undefined behaviour, so
// the range is checked first: anything at or past the point where rounding
// reaches infinity (the largest float plus half its last step) is infinite.
std::optional<float> finiteFloat(double value) {
    constexpr double roundsToInfinity = static_cast<double>(std::numeric_limits<float>::max()) + 0x1p103;
    if (!(std::fabs(value) < roundsToInfinity))
        return std::nullopt;
    return static_cast<float>(value);
}

} // namespace

std::optional<float> decodeIntensity(const PreferenceValue& value) {
    if (auto const* number = std::get_if<double>(&value))
        return finiteFloat(*number);
    if (auto const* integer = std::get_if<int64_t>(&value))
        return static_cast<float>(*integer);
    return std::nullopt;
}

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
                {"bundleIdentifier", application.desktopEntryId},
                {"displayName", application.displayName},
            };
            // A location the reader would refuse would cost the whole list at
            // the next start; the entry is worth more than its location.
            if (application.location && isAbsoluteURL(*application.location))
                object["bundleURL"] = *application.location;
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
            application.location = url->get<std::string>();
        }
        applications.push_back(std::move(application));
    }
    return applications;
}

std::optional<Bytes> encodeSchedule(const ScheduleConfiguration& schedule) {
    // Written on every change of the schedule, on the main loop: built as
    // text directly (the members in the order a JSON writer sorts them), not
    // through a document tree, so a long list costs microseconds, not
    // milliseconds, per change.
    std::string text = R"({"intervals":[)";
    text.reserve(text.size() + schedule.intervals.size() * 84 + 20);
    bool isFirst = true;
    for (auto const& interval : schedule.intervals) {
        if (!isFirst)
            text += ',';
        isFirst = false;
        text += R"({"endMinutes":)";
        text += std::to_string(interval.endMinutes);
        text += R"(,"id":")";
        text += interval.id.toString();
        text += R"(","startMinutes":)";
        text += std::to_string(interval.startMinutes);
        text += '}';
    }
    text += R"(],"isEnabled":)";
    text += schedule.isEnabled ? "true}" : "false}";
    return toBytes(text);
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
