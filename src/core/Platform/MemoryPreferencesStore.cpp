/*
 * Backs the inherited typed reads and writes with an ordered map that dies with the object.
 */
#include "Platform/MemoryPreferencesStore.h"

namespace leafshade {

const PreferenceValue* MemoryPreferencesStore::find(std::string_view key) const {
    auto it = m_values.find(key);
    // The pointer aims into the map's own node, so removing that key leaves it dangling.
    return it == m_values.end() ? nullptr : &it->second;
}

void MemoryPreferencesStore::set(std::string_view key, PreferenceValue value) {
    m_values.insert_or_assign(std::string(key), std::move(value));
}

void MemoryPreferencesStore::remove(std::string_view key) {
    if (auto it = m_values.find(key); it != m_values.end())
        m_values.erase(it);
}

} // namespace leafshade
