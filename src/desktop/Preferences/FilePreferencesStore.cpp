#include "Preferences/FilePreferencesStore.h"

#include "EventLoop/UniqueFd.h"
#include "Files/AtomicFile.h"
#include "Files/SmallFile.h"
#include "Platform/MemoryPreferencesStore.h"
#include "Support/AppLog.h"
#include "System/System.h"

#include <cerrno>
#include <cstdio>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>
#include <utility>
#include <vector>

namespace leafshade {

namespace {

std::string describe(int error) {
    return std::error_code(error, std::generic_category()).message();
}

// Why a save failed, for a line that already names the file: the system's
// reason where there is one.
std::string cause(const Error& error) {
    return error.errnoCode() != 0 ? describe(error.errnoCode()) : error.what();
}

// Creates the folder and any missing parents, each readable by the user
// alone, as the base directory conventions ask.
ErrorOr<void> ensureFolder(const std::filesystem::path& folder) {
    struct stat info{};
    if (::stat(folder.c_str(), &info) == 0) {
        if (!S_ISDIR(info.st_mode))
            return Error::fromErrno("cannot create " + folder.string(), ENOTDIR);
        return {};
    }
    if (errno != ENOENT)
        return Error::fromErrno("cannot inspect " + folder.string(), errno);
    if (folder.has_parent_path() && folder.parent_path() != folder)
        TRY(ensureFolder(folder.parent_path()));
    if (::mkdir(folder.c_str(), 0700) < 0 && errno != EEXIST)
        return Error::fromErrno("cannot create " + folder.string(), errno);
    return {};
}

std::string timestamp(Instant instant) {
    std::time_t seconds = std::chrono::system_clock::to_time_t(instant);
    std::tm parts{};
    ::gmtime_r(&seconds, &parts);
    char text[32];
    std::strftime(text, sizeof text, "%Y%m%dT%H%M%SZ", &parts);
    return text;
}

enum class ReadOutcome {
    Missing,
    Read,
    TooLarge,
};

struct ReadFile {
    ReadOutcome outcome;
    std::string text;
};

// A file that is there but cannot be read is the error; one that is missing
// or too large is an outcome the caller handles.
ErrorOr<ReadFile> readFile(const std::filesystem::path& file) {
    // A pipe put in the file's place cannot stall the start: it is refused
    // as not a regular file.
    auto read = readSmallFile(file, PreferencesFile::maximumSize);
    switch (read.outcome) {
    case SmallFile::Outcome::Read:
        return ReadFile{ReadOutcome::Read, std::move(read.text)};
    case SmallFile::Outcome::Missing:
        return ReadFile{ReadOutcome::Missing, {}};
    case SmallFile::Outcome::TooLarge:
        return ReadFile{ReadOutcome::TooLarge, {}};
    case SmallFile::Outcome::NotARegularFile:
        return Error::fromErrno("cannot read " + file.string(), read.error != 0 ? read.error : EINVAL);
    case SmallFile::Outcome::Unreadable:
        break;
    }
    return Error::fromErrno("cannot read " + file.string(), read.error);
}

// Where a chain of links ends, even when nothing exists there yet. A loop or
// an overlong chain leaves the link itself, which then cannot be read and so
// is never replaced.
std::filesystem::path linkTarget(std::filesystem::path file) {
    std::error_code error;
    for (int hop = 0; hop < 40 && std::filesystem::is_symlink(file, error); ++hop) {
        auto target = std::filesystem::read_symlink(file, error);
        if (error)
            return file;
        file = target.is_absolute() ? target : file.parent_path() / target;
    }
    auto resolved = std::filesystem::weakly_canonical(file, error);
    return error ? file : resolved;
}

} // namespace

FilePreferencesStore::FilePreferencesStore(std::filesystem::path file, const Clock& clock,
                                           std::chrono::milliseconds writeDelay)
    : m_file(std::move(file))
    , m_writeDelay(writeDelay) {
    load(clock);
    // A file left alone is never written, so there is nothing to write behind.
    if (m_fileState == FileState::LeftAlone)
        return;
    try {
        m_writer = std::thread([this] { writeBehind(); });
    } catch (const std::system_error&) {
        // Without a thread of its own the store writes each change at once.
    }
}

FilePreferencesStore::~FilePreferencesStore() {
    if (!m_writer.joinable())
        return;
    {
        std::scoped_lock lock(m_mutex);
        m_stopping = true;
    }
    m_wakeWriter.notify_one();
    m_writer.join();
}

void FilePreferencesStore::load(const Clock& clock) {
    // A file linked from elsewhere (a dotfiles checkout, say) is updated where
    // it lives; replacing the link itself would quietly detach it. The target
    // need not exist yet: the first write creates it, as writing through the
    // link would.
    if (std::error_code ignored; std::filesystem::is_symlink(m_file, ignored))
        m_file = linkTarget(m_file);

    auto const folder = m_file.parent_path();
    if (auto made = ensureFolder(folder); made.isError())
        warnAboutSaving(made.error());
    else if (::faccessat(AT_FDCWD, folder.c_str(), W_OK | X_OK, AT_EACCESS) < 0)
        warnAboutSaving(Error::fromErrno("cannot write in " + folder.string(), errno));
    else
        removeStaleTemporaryFiles();

    auto const read = readFile(m_file);
    if (read.isError()) {
        auto const cause = describe(read.error().errnoCode());
        m_fileState = FileState::LeftAlone;
        m_warnedAboutSaving = true;
        m_saveError = "cannot read " + m_file.string() + " (" + cause + "), so it is left as it is";
        AppLog::lifecycle().error("Could not read the preferences file " + m_file.string() + ": " + cause +
                                  "; settings start from their defaults, changes are kept until Leafshade "
                                  "quits and the file is left as it is");
        return;
    }
    switch (read.value().outcome) {
    case ReadOutcome::Missing:
        return;
    case ReadOutcome::Read:
        if (auto document = PreferencesFile::parse(read.value().text)) {
            m_document = std::move(*document);
            return;
        }
        break;
    case ReadOutcome::TooLarge:
        break;
    }
    m_damagedCopy = m_file.string() + ".damaged-" + timestamp(clock.now());
    AppLog::lifecycle().error("The preferences file " + m_file.string() +
                              " is damaged; settings start from their defaults. It will be kept as " +
                              m_damagedCopy->string() + " when a setting is next saved");
}

void FilePreferencesStore::removeStaleTemporaryFiles() const {
    // Left behind only when a save was cut short; the file they were meant to
    // replace is still whole.
    auto const folder = m_file.parent_path();
    auto const prefix = m_file.filename().string() + std::string(atomicTemporarySuffix);
    DIR* directory = ::opendir(folder.c_str());
    if (!directory)
        return;
    std::vector<std::string> stale;
    while (auto const* entry = ::readdir(directory)) {
        std::string_view name(entry->d_name);
        if (name.starts_with(prefix))
            stale.emplace_back(name);
    }
    for (auto const& name : stale)
        ::unlinkat(::dirfd(directory), name.c_str(), 0);
    ::closedir(directory);
}

const PreferenceValue* FilePreferencesStore::find(std::string_view key) const {
    auto it = m_document.values.find(key);
    return it == m_document.values.end() ? nullptr : &it->second;
}

std::optional<std::filesystem::path> FilePreferencesStore::pendingDamagedCopy() const {
    std::scoped_lock lock(m_mutex);
    return m_damagedCopy;
}

void FilePreferencesStore::set(std::string_view key, PreferenceValue value) {
    std::unique_lock lock(m_mutex);
    if (!m_document.set(key, value))
        return;
    m_changedKeys.emplace(key);
    // Counted even where it is never written, so that unsavedReason() tells.
    ++m_changeCount;
    if (m_fileState == FileState::LeftAlone)
        return;
    if (!m_writer.joinable()) {
        writePending(lock);
        return;
    }
    lock.unlock();
    m_wakeWriter.notify_one();
}

void FilePreferencesStore::flush() {
    std::unique_lock lock(m_mutex);
    auto const wanted = m_changeCount;
    if (m_writtenCount >= wanted || m_fileState == FileState::LeftAlone)
        return;
    if (!m_writer.joinable()) {
        writePending(lock);
        return;
    }
    m_flushRequested = true;
    m_wakeWriter.notify_one();
    m_written.wait(lock, [&] { return m_writtenCount >= wanted; });
}

std::optional<std::string> FilePreferencesStore::unsavedReason() const {
    std::scoped_lock lock(m_mutex);
    if (m_savedCount == m_changeCount)
        return std::nullopt;
    return m_saveError;
}

void FilePreferencesStore::writeBehind() {
    std::unique_lock lock(m_mutex);
    while (true) {
        m_wakeWriter.wait(lock, [&] { return m_stopping || m_changeCount != m_writtenCount; });
        if (m_changeCount == m_writtenCount)
            return;
        // The first change opens a window for the ones that follow it (a
        // slider sends dozens a second); whoever waits for the file closes it
        // early. The wait starts only after the previous write has ended, so
        // writes are at least one delay apart.
        m_wakeWriter.wait_for(lock, m_writeDelay, [&] { return m_stopping || m_flushRequested; });
        writePending(lock);
    }
}

void FilePreferencesStore::writePending(std::unique_lock<std::mutex>& lock) {
    m_flushRequested = false;
    auto const count = m_changeCount;
    auto document = m_document;
    auto changed = std::exchange(m_changedKeys, {});
    auto damagedCopy = m_damagedCopy;
    lock.unlock();
    auto const saved = save(document, changed, damagedCopy);
    if (saved.isError())
        warnAboutSaving(saved.error());
    lock.lock();
    m_damagedCopy = std::move(damagedCopy);
    m_writtenCount = count;
    if (saved.isError()) {
        m_saveError = describeSaveError(saved.error());
        // Tried again with the next write.
        m_changedKeys.merge(changed);
    } else {
        m_savedCount = count;
        m_saveError.reset();
    }
    m_written.notify_all();
}

ErrorOr<void> FilePreferencesStore::save(const PreferencesDocument& document,
                                         const std::set<std::string, std::less<>>& changed,
                                         std::optional<std::filesystem::path>& damagedCopy) {
    auto const folder = m_file.parent_path();
    // Tried on every save, so that a folder that comes back (a remounted
    // disk, a fixed permission) is written again.
    TRY(ensureFolder(folder));
    // Held from reading the file to renaming the new one over it, so that two
    // writers cannot both start from the same old file.
    UniqueFd folderLock(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!folderLock.isValid())
        return Error::fromErrno("cannot open " + folder.string(), errno);
    if (auto locked = System::flock(folderLock.get(), LOCK_EX); locked.isError())
        return Error::fromErrno("cannot lock " + folder.string(), locked.error().errnoCode());

    // What this store holds, over what the file holds now. A file that is
    // missing, damaged or too large has nothing to keep; one that cannot be
    // read is not replaced by a guess.
    auto merged = document;
    if (!damagedCopy) {
        auto const current = TRY(readFile(m_file));
        std::optional<PreferencesDocument> onDisk;
        if (current.outcome == ReadOutcome::Read)
            onDisk = PreferencesFile::parse(current.text);
        if (onDisk) {
            merged = std::move(*onDisk);
            for (auto const& key : changed) {
                if (auto it = document.values.find(key); it != document.values.end())
                    merged.set(key, it->second);
            }
        } else if (current.outcome != ReadOutcome::Missing) {
            // Damaged since the start (a hand edit gone wrong): kept aside
            // as a damaged file found at the start is.
            damagedCopy = m_file.string() + ".damaged-" + timestamp(std::chrono::system_clock::now());
            AppLog::lifecycle().error("The preferences file " + m_file.string() +
                                      " was damaged while Leafshade ran; it is kept as " +
                                      damagedCopy->string() + " and written anew");
        }
    }

    auto const text = TRY(PreferencesFile::serialize(merged));
    // A file this program would refuse to read at the next start is no
    // better than none, and would cost every setting then.
    if (text.size() > PreferencesFile::maximumSize)
        return Error::fromErrno("cannot write " + m_file.string(), EFBIG);
    if (damagedCopy) {
        TRY(keepDamagedFileAside(*damagedCopy));
        damagedCopy.reset();
    }

    return replaceFileAtomically(m_file.string(), text, 0600);
}

ErrorOr<void> FilePreferencesStore::keepDamagedFileAside(const std::filesystem::path& copy) {
    // A second link keeps the damaged contents under the new name; the rename
    // that follows then swaps the fresh file in without a moment in which no
    // preferences file exists. Existing files are never overwritten.
    for (int attempt = 1; attempt <= 100; ++attempt) {
        auto candidate = copy.string();
        if (attempt > 1)
            candidate.append("-").append(std::to_string(attempt));
        if (::link(m_file.c_str(), candidate.c_str()) == 0 ||
            // Some file systems have no hard links; moving works there.
            (errno != EEXIST && errno != ENOENT &&
             ::renameat2(AT_FDCWD, m_file.c_str(), AT_FDCWD, candidate.c_str(), RENAME_NOREPLACE) == 0)) {
            return {};
        }
        if (errno == ENOENT) {
            // The damaged file went away by itself: nothing left to keep.
            return {};
        }
        if (errno != EEXIST)
            return Error::fromErrno("cannot keep the damaged " + m_file.string() + " as " + candidate, errno);
    }
    return Error::fromErrno("cannot keep the damaged " + m_file.string() + " as " + copy.string(), EEXIST);
}

std::string FilePreferencesStore::describeSaveError(const Error& error) const {
    if (error.errnoCode() == EFBIG)
        return "the preferences would take more than " +
               std::to_string(PreferencesFile::maximumSize / (1024 * 1024)) +
               " MiB, which Leafshade does not read back";
    return "cannot write " + m_file.string() + ": " + cause(error);
}

void FilePreferencesStore::warnAboutSaving(const Error& error) {
    if (m_warnedAboutSaving)
        return;
    m_warnedAboutSaving = true;
    if (error.errnoCode() == EFBIG) {
        AppLog::lifecycle().error(
            "Did not save preferences in " + m_file.string() + ": they would take more than " +
            std::to_string(PreferencesFile::maximumSize / (1024 * 1024)) +
            " MiB, which Leafshade does not read back; changes are kept until Leafshade "
            "quits");
        return;
    }
    AppLog::lifecycle().error("Could not save preferences in " + m_file.parent_path().string() + ": " +
                              cause(error) + "; changes are kept until Leafshade quits");
}

std::optional<std::filesystem::path> userPreferencesFilePath(const char* xdgConfigHome, const char* home) {
    auto const inConfigFolder = [](std::filesystem::path configFolder) {
        return configFolder / "leafshade" / "preferences.json";
    };
    // Relative values are to be ignored, by the base directory conventions.
    if (xdgConfigHome && xdgConfigHome[0] == '/')
        return inConfigFolder(xdgConfigHome);
    if (home && home[0] == '/')
        return inConfigFolder(std::filesystem::path(home) / ".config");

    long suggested = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buffer(suggested > 0 ? static_cast<size_t>(suggested) : 16384);
    struct passwd entry{};
    struct passwd* found = nullptr;
    while (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) == ERANGE)
        buffer.resize(buffer.size() * 2);
    if (!found || !found->pw_dir || found->pw_dir[0] != '/')
        return std::nullopt;
    return inConfigFolder(std::filesystem::path(found->pw_dir) / ".config");
}

std::unique_ptr<PreferencesStore> openUserPreferencesStore(const Clock& clock) {
    if (auto file = userPreferencesFilePath(::getenv("XDG_CONFIG_HOME"), ::getenv("HOME")))
        return std::make_unique<FilePreferencesStore>(std::move(*file), clock);
    AppLog::lifecycle().error(
        "Could not find a home folder for the preferences file; changes are kept until Leafshade quits");
    return std::make_unique<MemoryPreferencesStore>();
}

} // namespace leafshade
