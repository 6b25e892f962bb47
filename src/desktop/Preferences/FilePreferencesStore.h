#pragma once

#include "Platform/Clock.h"
#include "Platform/PreferencesStore.h"
#include "Preferences/PreferencesFile.h"
#include "Support/ErrorOr.h"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>

namespace leafshade {

// The user's preferences, kept in one JSON file (the format is described in
// PreferencesFile.h and the README).
//
// Values change in memory at once and reads see them at once; the file is
// written behind, on a thread of the store's own, so that a slider dragged
// across its range never waits for the disk. Changes are gathered for one
// write delay after the first of them, so the file is written at most once
// per delay however fast values change; flush() and the destructor write what
// is pending at once and wait for it. A process killed outright therefore
// loses at most the changes of the last delay; whoever promises a change to
// someone else (a reply to a command) flushes first.
//
// Every write replaces the whole file atomically and durably: a temporary
// file in the same folder, flushed to disk, renamed over the old one, and the
// folder flushed so the rename itself survives a power cut. A reader only
// ever sees the old file or the new one.
//
// The file may have other writers: a Leafshade of the same user on another
// display, a hand edit. So a write takes the folder's lock, reads the file
// as it is now and replaces only the keys this store changed since its last
// write; what the others wrote meanwhile stays, key by key, and a key both
// changed holds the last writer's value.
//
// Nothing here fails outward. When the folder cannot be created or written,
// or the file would grow past what is read back, values live on in memory for
// the rest of the session, one warning is logged and unsavedReason() says
// why, for the status and the replies to commands. A file that cannot be
// parsed reads as empty (one warning) and is kept aside under a timestamped
// name before the first write replaces it. Keys and values this program does
// not understand are written back as they were.
class FilePreferencesStore final : public PreferenceValueStore {
public:
    static constexpr std::chrono::milliseconds defaultWriteDelay{100};

    // Reads the file at once. The clock only names a damaged file kept aside.
    FilePreferencesStore(std::filesystem::path file, const Clock& clock,
                         std::chrono::milliseconds writeDelay = defaultWriteDelay);
    // Writes what is pending before returning.
    ~FilePreferencesStore() override;

    FilePreferencesStore(const FilePreferencesStore&) = delete;
    FilePreferencesStore& operator=(const FilePreferencesStore&) = delete;

    // Stores the value in memory at once; the file follows within one write
    // delay. Storing the value a key already holds writes nothing.
    void set(std::string_view key, PreferenceValue value) override;
    // Writes every change so far and returns once the file holds them (or the
    // write has failed, which is logged once and told by unsavedReason()).
    void flush() override;
    std::optional<std::string> unsavedReason() const override;

    const std::filesystem::path& file() const { return m_file; }
    // Where a damaged file will be kept once the first write replaces it, or
    // none when the file was readable (or has been kept aside already).
    std::optional<std::filesystem::path> pendingDamagedCopy() const;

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
    void writeBehind();
    // Writes the document as it is now; on the writer thread, or on the
    // caller's when there is none.
    void writePending(std::unique_lock<std::mutex>& lock);
    ErrorOr<void> save(const PreferencesDocument& document, const std::set<std::string, std::less<>>& changed,
                       std::optional<std::filesystem::path>& damagedCopy);
    ErrorOr<void> keepDamagedFileAside(const std::filesystem::path& copy);
    void warnAboutSaving(const Error& error);
    std::string describeSaveError(const Error& error) const;

    std::filesystem::path m_file;
    FileState m_fileState{FileState::Usable};
    std::chrono::milliseconds m_writeDelay;
    // Touched by the writer thread alone once it runs.
    bool m_warnedAboutSaving{false};

    // The document is changed only on the caller's thread and only under the
    // lock, and the writer copies it under the lock, so the caller reads it
    // without one.
    mutable std::mutex m_mutex;
    PreferencesDocument m_document;
    // The keys set since the file last took them.
    std::set<std::string, std::less<>> m_changedKeys;
    std::optional<std::filesystem::path> m_damagedCopy;
    // Counts changes; the writer records the count it last wrote (or tried
    // to), which is what flush() waits for.
    uint64_t m_changeCount{0};
    uint64_t m_writtenCount{0};
    // The count the file last took in full, and why a later write failed.
    uint64_t m_savedCount{0};
    std::optional<std::string> m_saveError;
    bool m_flushRequested{false};
    bool m_stopping{false};
    std::condition_variable m_wakeWriter;
    std::condition_variable m_written;
    std::thread m_writer;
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
