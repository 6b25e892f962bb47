/*
 * Puts a logging step in front of the in-memory store: a setter overridden here first appends its
 * key to one shared list, then hands key and value to the base class, which does the storing.
 */
#pragma once

#include "Platform/MemoryPreferencesStore.h"

#include <string>
#include <vector>

namespace leafshade::testing {

// An in-memory store that also records the key of every write, in order.
class RecordingPreferencesStore : public MemoryPreferencesStore {
public:
    using MemoryPreferencesStore::MemoryPreferencesStore;

    void setBool(std::string_view key, bool value) override {
        writes.emplace_back(key);
        MemoryPreferencesStore::setBool(key, value);
    }
    void setFloat(std::string_view key, float value) override {
        writes.emplace_back(key);
        MemoryPreferencesStore::setFloat(key, value);
    }
    void setString(std::string_view key, std::string_view value) override {
        writes.emplace_back(key);
        MemoryPreferencesStore::setString(key, value);
    }
    void setData(std::string_view key, const Bytes& value) override {
        writes.emplace_back(key);
        MemoryPreferencesStore::setData(key, value);
    }

    // Holds keys without values, one entry per call, so setting the same key twice leaves two
    // entries.
    std::vector<std::string> writes;
};

} // namespace leafshade::testing
