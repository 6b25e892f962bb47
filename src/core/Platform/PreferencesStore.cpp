/*
 * Answers typed reads through the subclass's find(), copying the value out so callers keep no
 * pointer into the store.
 */
#include "Platform/PreferencesStore.h"

namespace leafshade {

std::optional<PreferenceValue> PreferenceValueStore::object(std::string_view key) const {
    if (auto const* value = find(key))
        return *value;
    return std::nullopt;
}

std::optional<std::string> PreferenceValueStore::string(std::string_view key) const {
    // The null test must come first because the kind check dereferences the pointer; a stored
    // int64_t 5 yields nullopt, not "5".
    if (auto const* value = find(key); value && std::holds_alternative<std::string>(*value))
        return std::get<std::string>(*value);
    return std::nullopt;
}

std::optional<Bytes> PreferenceValueStore::data(std::string_view key) const {
    if (auto const* value = find(key); value && std::holds_alternative<Bytes>(*value))
        return std::get<Bytes>(*value);
    return std::nullopt;
}

} // namespace leafshade
