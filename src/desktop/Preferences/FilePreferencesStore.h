#pragma once

#include "Platform/Clock.h"
#include "Platform/PreferencesStore.h"
#include "Preferences/PreferencesFile.h"

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

namespace leafshade {

// The user's preferences, kept in one JSON file (the format is described in
// PreferencesFile.h and the README).
//
// Every write replaces the whole file atomically and durably before it
// returns: a temporary file in the same folder, flushed to disk, renamed over
// the old one, and the folder flushed so the rename itself survives a power
// cut. A reader therefore only ever sees the old file or the new one.
//
// Nothing here fails outward. When the folder cannot be created or written,
// values live on in memory for the rest of the session and one warning is
// logged. A file that cannot be parsed reads as empty (one warning) and is
// kept aside under a timestamped name before the first write replaces it.
// Keys and values this program does not understand are written back as they
// were.
class FilePreferencesStore final : public PreferenceValueStore {
public:
    // Reads the file at once. The clock only names a damaged file kept aside.
    FilePreferencesStore(std::filesystem::path file, const Clock& clock);

    // Stores the value and writes the whole file before returning.
    void set(std::string_view key, PreferenceValue value) override;

    const std::filesystem::path& file() const { return m_file; }
    // Where a damaged file will be kept once the first write replaces it, or
    // none when the file was readable (or has been kept aside already).
    const std::optional<std::filesystem::path>& pendingDamagedCopy() const { return m_damagedCopy; }

private:
    enum class FileState {
        // Missing or readable: writes replace it.
        Usable,
        // Exists but could not be read (or is not a regular file): never
        // replaced, since what it holds is unknown.
        LeftAlone,
    };

    const PreferenceValue* find(std::string_view key) const override;
    void load(const Clock& clock);
    void removeStaleTemporaryFiles() const;
    // Errors are reported as errno-style codes; zero is success.
    int save();
    int keepDamagedFileAside();
    void warnAboutSaving(int error);

    std::filesystem::path m_file;
    PreferencesDocument m_document;
    FileState m_fileState{FileState::Usable};
    std::optional<std::filesystem::path> m_damagedCopy;
    bool m_warnedAboutSaving{false};
};

// The preferences file for the given environment: $XDG_CONFIG_HOME when it is
// an absolute path, else ~/.config (home from HOME when absolute, else from
// the password database), then leafshade/preferences.json. None when no home
// folder can be found at all.
std::optional<std::filesystem::path> userPreferencesFilePath(const char* xdgConfigHome, const char* home);

// The store over this user's preferences file, or a store in memory (with a
// warning) when there is no home folder to put it in.
std::unique_ptr<PreferencesStore> openUserPreferencesStore(const Clock& clock);

} // namespace leafshade
