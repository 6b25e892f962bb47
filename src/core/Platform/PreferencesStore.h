#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace leafshade {

using Bytes = std::vector<uint8_t>;

// Any value the store can hold. The kinds stay distinguishable: a Boolean
// never reads back as a number, bytes never read back as text.
using PreferenceValue = std::variant<bool, int64_t, double, std::string, Bytes>;

// The user's preferences domain: typed values under text keys. Each write is
// durable once the call returns; the store handles its own failures (it keeps
// working from memory if it cannot write) and never throws.
class PreferencesStore {
public:
    virtual ~PreferencesStore() = default;

    virtual std::optional<PreferenceValue> object(std::string_view key) const = 0;
    // Text only: a value of any other kind reads as absent.
    virtual std::optional<std::string> string(std::string_view key) const = 0;
    // Bytes only: a value of any other kind reads as absent.
    virtual std::optional<Bytes> data(std::string_view key) const = 0;

    virtual void setBool(std::string_view key, bool value) = 0;
    virtual void setFloat(std::string_view key, float value) = 0;
    virtual void setString(std::string_view key, std::string_view value) = 0;
    virtual void setData(std::string_view key, const Bytes& value) = 0;
};

} // namespace leafshade
