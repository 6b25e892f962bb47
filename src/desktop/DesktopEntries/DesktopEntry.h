#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace leafshade {

// The user's language for messages, as the freedesktop entry format matches
// it against the locales of localized keys ("Name[de_AT]").
struct MessagesLocale {
    std::string language;
    std::string country;
    std::string modifier;

    // From a POSIX locale name, lang_COUNTRY.ENCODING@MODIFIER; the encoding
    // plays no part. "C", "POSIX" and empty names give no language.
    static MessagesLocale parse(std::string_view name);
    // From LC_ALL, LC_MESSAGES or LANG, the first one set.
    static MessagesLocale fromEnvironment();

    // The locale suffixes to try, best first: lang_COUNTRY@MODIFIER,
    // lang_COUNTRY, lang@MODIFIER, lang (only those the locale has parts for).
    std::vector<std::string> candidates() const;

    bool operator==(const MessagesLocale&) const = default;
};

// What Leafshade reads of one desktop entry file.
struct DesktopEntry {
    // The desktop-file ID without ".desktop".
    std::string id;
    // The file it was read from.
    std::string path;
    // Localized Name, else Name, else the file name without ".desktop".
    std::string displayName;
    std::string iconName;
    std::string startupWMClass;
    bool isHidden = false;
    bool noDisplay = false;
    // Type=Application; links and folders are not applications.
    bool isApplication = false;
    // The programs Exec and TryExec start, found on the PATH and with every
    // symbolic link resolved, so they compare with /proc/PID/exe.
    std::vector<std::string> programs;
};

// Hands each key of a desktop entry's main group, [Desktop Entry], to
// `visit` in the order written, with its value as written (see
// unescapeDesktopString()). The main group comes first; any later group
// ends it, and comments and lines without "=" are skipped. False when the
// text has no main group.
bool readDesktopEntryKeys(std::string_view text,
                          const std::function<void(std::string_view key, std::string_view value)>& visit);

// A string value with its escapes undone: \s \n \t \r \\. Others are
// kept as written.
std::string unescapeDesktopString(std::string_view value);

// Entries are a few kilobytes; anything this large is not one.
inline constexpr size_t maximumDesktopEntrySize = 1024 * 1024;

// Reads the [Desktop Entry] group of the file at `path`. Empty when the file
// cannot be read, is not a regular file of at most maximumDesktopEntrySize
// bytes, or has no such group. Never blocks on what stands at `path`. `searchPath` is the PATH used to find
// Exec and TryExec programs named without a folder.
std::optional<DesktopEntry> readDesktopEntry(const std::string& path, std::string id,
                                             const MessagesLocale& locale, std::string_view searchPath);

// The same over text already in memory (the path is only recorded).
std::optional<DesktopEntry> parseDesktopEntry(std::string_view text, const std::string& path, std::string id,
                                              const MessagesLocale& locale, std::string_view searchPath);

// The arguments of an Exec value (already unescaped as a string), by its
// quoting rules: spaces separate, double quotes group, and inside quotes a
// backslash takes the next character literally.
std::vector<std::string> splitExecArguments(std::string_view exec);

// The program an Exec value starts, resolved against `searchPath` with every
// link followed; `env NAME=VALUE... program` counts as `program`.
std::optional<std::string> resolveExecProgram(std::string_view exec, std::string_view searchPath);

// "file:///usr/share/applications/org.example.App.desktop" for an absolute path.
std::string fileURL(std::string_view absolutePath);

} // namespace leafshade
