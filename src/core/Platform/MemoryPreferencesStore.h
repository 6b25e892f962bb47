#pragma once

#include "Platform/PreferencesStore.h"

#include <map>

namespace leafshade {

// A preferences store that lives in memory only: the stand-in when nothing
// can be persisted, and the basis of tests.
class MemoryPreferencesStore : public PreferenceValueStore {
public:
    MemoryPreferencesStore() = default;
    explicit MemoryPreferencesStore(std::map<std::string, PreferenceValue, std::less<>> values)
        : m_values(std::move(values)) {}

    void set(std::string_view key, PreferenceValue value) override;
    void remove(std::string_view key);

    const std::map<std::string, PreferenceValue, std::less<>>& values() const { return m_values; }

protected:
    const PreferenceValue* find(std::string_view key) const override;

private:
    std::map<std::string, PreferenceValue, std::less<>> m_values;
};

} // namespace leafshade
