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

// The user's preferences domain: typed values under text keys. Reads see
// each write at once; a store may make it durable later (the file store
// writes behind, within a fraction of a second), and flush() waits for that.
// The store handles its own failures (it keeps working from memory if it
// cannot write) and never throws.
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

    // Makes every change so far durable before returning: at quit, on a
    // terminating signal, at the end of the session. Stores that write each
    // change at once have nothing left to do.
    virtual void flush() {}

    // Why changes made so far are not on disk, in words ("cannot write
    // /path: Read-only file system"): they then last only until the program
    // quits. None while everything is saved or on its way there.
    virtual std::optional<std::string> unsavedReason() const { return std::nullopt; }
};

// A store that keeps every value in one map of typed values: the typed reads
// and writes are the same whatever persists the map, so they live here once.
class PreferenceValueStore : public PreferencesStore {
public:
    std::optional<PreferenceValue> object(std::string_view key) const override;
    std::optional<std::string> string(std::string_view key) const override;
    std::optional<Bytes> data(std::string_view key) const override;

    void setBool(std::string_view key, bool value) override { set(key, value); }
    void setFloat(std::string_view key, float value) override { set(key, static_cast<double>(value)); }
    void setString(std::string_view key, std::string_view value) override { set(key, std::string(value)); }
    void setData(std::string_view key, const Bytes& value) override { set(key, value); }

    // Stores a value of any kind under the key.
    virtual void set(std::string_view key, PreferenceValue value) = 0;

protected:
    // The stored value, or null when the key holds none.
    virtual const PreferenceValue* find(std::string_view key) const = 0;
};

} // namespace leafshade
