#pragma once

#include "Platform/PreferencesStore.h"

#include <map>

namespace leafshade {

// A preferences store that lives in memory only: the stand-in when nothing
// can be persisted, and the basis of tests.
class MemoryPreferencesStore : public PreferencesStore {
public:
    MemoryPreferencesStore() = default;
    explicit MemoryPreferencesStore(std::map<std::string, PreferenceValue, std::less<>> values)
        : m_values(std::move(values)) {}

    std::optional<PreferenceValue> object(std::string_view key) const override;
    std::optional<std::string> string(std::string_view key) const override;
    std::optional<Bytes> data(std::string_view key) const override;

    void setBool(std::string_view key, bool value) override { set(key, value); }
    void setFloat(std::string_view key, float value) override { set(key, static_cast<double>(value)); }
    void setString(std::string_view key, std::string_view value) override { set(key, std::string(value)); }
    void setData(std::string_view key, const Bytes& value) override { set(key, value); }

    // Stores any kind of value; used when loading a stored domain and by tests.
    virtual void set(std::string_view key, PreferenceValue value);
    void remove(std::string_view key);

    const std::map<std::string, PreferenceValue, std::less<>>& values() const { return m_values; }

private:
    std::map<std::string, PreferenceValue, std::less<>> m_values;
};

} // namespace leafshade
