#include "Platform/MemoryPreferencesStore.h"

namespace leafshade {

std::optional<PreferenceValue> MemoryPreferencesStore::object(std::string_view key) const {
    auto it = m_values.find(key);
    if (it == m_values.end())
        return std::nullopt;
    return it->second;
}

std::optional<std::string> MemoryPreferencesStore::string(std::string_view key) const {
    auto it = m_values.find(key);
    if (it == m_values.end())
        return std::nullopt;
    if (auto const* text = std::get_if<std::string>(&it->second))
        return *text;
    return std::nullopt;
}

std::optional<Bytes> MemoryPreferencesStore::data(std::string_view key) const {
    auto it = m_values.find(key);
    if (it == m_values.end())
        return std::nullopt;
    if (auto const* bytes = std::get_if<Bytes>(&it->second))
        return *bytes;
    return std::nullopt;
}

void MemoryPreferencesStore::set(std::string_view key, PreferenceValue value) {
    m_values.insert_or_assign(std::string(key), std::move(value));
}

void MemoryPreferencesStore::remove(std::string_view key) {
    if (auto it = m_values.find(key); it != m_values.end())
        m_values.erase(it);
}

} // namespace leafshade
