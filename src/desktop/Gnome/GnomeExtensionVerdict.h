#pragma once

#include <optional>
#include <string>
#include <vector>

namespace leafshade {

// What `leafshade gnome-extension enable` makes of what GNOME Shell and its
// settings say after it asked for the extension: whether it runs, and if not,
// why and what the user can do. Plain data in, so the decisions are tested
// without a shell.

// The extension's states as GNOME Shell's org.gnome.Shell.Extensions reports
// them (the same numbers from GNOME 3.x to 50; 7 and 8 from 45 on).
enum class GnomeExtensionState {
    Active = 1,
    Inactive = 2,
    Error = 3,
    OutOfDate = 4,
    Downloading = 5,
    Initialized = 6,
    Deactivating = 7,
    Activating = 8,
    Uninstalled = 99,
};

struct GnomeShellObservation {
    // The running shell's version ("48.7"); empty when it did not say.
    std::string shellVersion;
    // The org.gnome.shell keys that decide what the shell loads.
    bool userExtensionsDisabled = false;    // disable-user-extensions
    bool versionValidationDisabled = false; // disable-extension-version-validation

    // The shell has the extension (found it at its start): its state as
    // GetExtensionInfo reports it, with the error it recorded.
    std::optional<int> state;
    std::string error;
    // The shells the extension declares (its metadata's shell-version), as
    // the shell reports them or, when the shell does not know the extension
    // yet, from its installed metadata.json.
    std::vector<std::string> extensionShellVersions;
    // When the shell does not know it: the folder it is installed in, empty
    // when it is installed nowhere the shell looks.
    std::string installedPath;
};

struct GnomeExtensionVerdict {
    enum class Kind {
        Running,     // exit 0: the shell runs it now
        AtNextLogin, // exit 0: the shell loads it at the next login
        Pending,     // not settled yet: ask the shell again shortly
        Failed,      // exit 1
    };
    Kind kind = Kind::Failed;
    std::string message;
    // A Failed verdict on an extension the shell does not know yet still
    // wants it on the list loaded at the next login (once the user fixed
    // what the message says, it loads).
    bool addToLoginList = false;

    int exitStatus() const { return kind == Kind::Running || kind == Kind::AtNextLogin ? 0 : 1; }
};

// `settled` is false while the command may still wait for the shell to
// finish enabling it; once true, a state that is not yet Active is final.
GnomeExtensionVerdict judgeGnomeExtension(GnomeShellObservation const& seen, bool settled);

// Whether an extension declaring `declared` (metadata shell-version: "43",
// "45", "3.38") is for a shell of version `shellVersion` ("48.7"), as GNOME
// Shell itself decides: by the major version.
bool gnomeExtensionDeclaresShell(std::vector<std::string> const& declared, std::string const& shellVersion);

// gsettings' text for a string array ("['a', 'b']", "@as []") and back.
std::vector<std::string> parseGSettingsStrv(std::string const& text);
std::string formatGSettingsStrv(std::vector<std::string> const& items);

} // namespace leafshade
