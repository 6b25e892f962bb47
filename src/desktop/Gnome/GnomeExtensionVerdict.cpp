/*
 * Decides from a filled-in observation whether the extension runs, will run at the next login, is
 * still starting or has failed, and words the message for the user. judgeGnomeExtension splits on
 * whether the shell reported a state: a known extension is judged by that state, an unknown one by
 * where it is installed and which shells it declares. The code does no input or output, so the
 * same observation gives the same verdict. The two string-array functions at the end turn
 * gsettings' list text into strings and back for the caller that edits those lists.
 */
#include "Gnome/GnomeExtensionVerdict.h"

namespace leafshade {

namespace {

using Kind = GnomeExtensionVerdict::Kind;

constexpr char turnOnExtensions[] =
    "GNOME's extensions are turned off (the setting disable-user-extensions is on), so the shell runs none. "
    "Turn them on with the switch at the top of GNOME's Extensions application, or run: "
    "gsettings set org.gnome.shell disable-user-extensions false";

constexpr char installMatching[] =
    "Install the Leafshade made for this GNOME: the package of your distribution's release, or a build from "
    "source on this machine (its `cmake --install` installs the form this shell loads).";

// {"45", "46"} becomes "45, 46"; an empty list becomes "no version", so the sentence around it
// still reads.
std::string joined(std::vector<std::string> const& items) {
    std::string out;
    for (auto const& item : items)
        out += (out.empty() ? "" : ", ") + item;
    return out.empty() ? "no version" : out;
}

std::string shellName(std::string const& version) {
    return version.empty() ? "GNOME Shell" : "GNOME Shell " + version;
}

// The switch has no default, so a number outside the enum falls through to the last line: 12 gives
// "in state 12".
std::string stateName(int state) {
    switch (static_cast<GnomeExtensionState>(state)) {
    case GnomeExtensionState::Active:
        return "active";
    case GnomeExtensionState::Inactive:
        return "inactive";
    case GnomeExtensionState::Error:
        return "failed";
    case GnomeExtensionState::OutOfDate:
        return "out of date";
    case GnomeExtensionState::Downloading:
        return "downloading";
    case GnomeExtensionState::Initialized:
        return "loaded, not started";
    case GnomeExtensionState::Deactivating:
        return "stopping";
    case GnomeExtensionState::Activating:
        return "starting";
    case GnomeExtensionState::Uninstalled:
        return "uninstalled";
    }
    return "in state " + std::to_string(state);
}

GnomeExtensionVerdict failed(std::string message, bool addToLoginList = false) {
    return {Kind::Failed, std::move(message), addToLoginList};
}

// Active, OutOfDate and Error are final and answered whether or not the wait is over. Every other
// state goes on to the checks below the switch, where the order matters.
GnomeExtensionVerdict judgeKnown(GnomeShellObservation const& seen, int state, bool settled) {
    switch (static_cast<GnomeExtensionState>(state)) {
    case GnomeExtensionState::Active:
        return {Kind::Running, "Leafshade's GNOME Shell extension is enabled; Leafshade takes it up at once.",
                false};
    case GnomeExtensionState::OutOfDate:
        return failed(shellName(seen.shellVersion) +
                      " refuses Leafshade's extension as out of date: the one "
                      "installed" +
                      (seen.installedPath.empty() ? "" : " (" + seen.installedPath + ")") +
                      " is for GNOME Shell " + joined(seen.extensionShellVersions) + ". " + installMatching);
    case GnomeExtensionState::Error:
        return failed(
            "GNOME Shell could not start Leafshade's extension: " +
            (seen.error.empty() ? std::string("it gave no reason") : seen.error) +
            ". The shell's log tells more (journalctl -b /usr/bin/gnome-shell); reinstalling Leafshade "
            "replaces a damaged copy.");
    default:
        break;
    }
    // Comes before the test of settled because waiting cannot help while the setting is on: the
    // user gets the reason at once instead of after the whole polling time.
    if (seen.userExtensionsDisabled)
        return failed("Leafshade's GNOME Shell extension is on GNOME's list of enabled extensions, but " +
                      std::string(turnOnExtensions) + " (Leafshade takes it up at once then).");
    if (!settled)
        return {Kind::Pending, {}, false};
    return failed("GNOME Shell has not started Leafshade's extension (it reports it " + stateName(state) +
                  "). Log out and in again; if it stays off, turn it on in GNOME's Extensions application.");
}

// The checks run from the hardest obstacle to the mildest, and the first that applies gives the
// message. A missing or mismatched extension is not put on the login list, since a login would not
// make it load; one held back only by the setting is.
GnomeExtensionVerdict judgeUnknown(GnomeShellObservation const& seen) {
    if (seen.installedPath.empty())
        return failed("Leafshade's GNOME Shell extension is not installed where GNOME Shell looks for it "
                      "(gnome-shell/extensions/ in your data folders). Install Leafshade's package, or run "
                      "`cmake --install` for your build.");
    // An empty shell version skips this check. gnomeExtensionDeclaresShell answers false for it,
    // so the extension would be called mismatched merely because the shell did not give its
    // version.
    if (!seen.versionValidationDisabled && !seen.shellVersion.empty() &&
        !gnomeExtensionDeclaresShell(seen.extensionShellVersions, seen.shellVersion))
        return failed(shellName(seen.shellVersion) + " would refuse Leafshade's extension installed in " +
                      seen.installedPath + ": it is for GNOME Shell " + joined(seen.extensionShellVersions) +
                      ". " + installMatching);
    if (seen.userExtensionsDisabled)
        return failed("Leafshade's GNOME Shell extension is now on the list loaded at your next login, but " +
                          std::string(turnOnExtensions) + ".",
                      true);
    return {Kind::AtNextLogin,
            "Leafshade's GNOME Shell extension will be loaded at your next login: GNOME loads extensions "
            "installed during a session only then. Log out and in again to use it.",
            true};
}

} // namespace

GnomeExtensionVerdict judgeGnomeExtension(GnomeShellObservation const& seen, bool settled) {
    return seen.state ? judgeKnown(seen, *seen.state, settled) : judgeUnknown(seen);
}

bool gnomeExtensionDeclaresShell(std::vector<std::string> const& declared, std::string const& shellVersion) {
    // "48.7" gives "48". Without a dot, find answers npos and substr keeps the whole string, so
    // "48" stays "48".
    auto const major = shellVersion.substr(0, shellVersion.find('.'));
    if (major.empty())
        return false;
    for (auto const& version : declared) {
        // The dot is part of the prefix so that major 4 does not match a declared "48"; major 48
        // matches both "48" and "48.2".
        if (version == major || version.starts_with(major + "."))
            return true;
    }
    return false;
}

// Collects whatever stands between quotes and skips the rest, so brackets, commas and a leading
// type such as @as need no handling: "@as []" gives no items and "['a', 'b']" gives a and b. An
// item ends only at the kind of quote that opened it, so "it's" in double quotes stays whole. Text
// that ends inside a quote still yields the item read so far.
std::vector<std::string> parseGSettingsStrv(std::string const& text) {
    std::vector<std::string> items;
    for (std::size_t i = 0; i < text.size(); ++i) {
        char const quote = text[i];
        if (quote != '\'' && quote != '"')
            continue;
        std::string item;
        for (++i; i < text.size() && text[i] != quote; ++i) {
            // A backslash is dropped and the character after it taken as it is, which keeps an
            // escaped quote from ending the item.
            if (text[i] == '\\' && i + 1 < text.size())
                ++i;
            item += text[i];
        }
        items.push_back(std::move(item));
    }
    return items;
}

std::string formatGSettingsStrv(std::vector<std::string> const& items) {
    std::string out = "[";
    for (auto const& item : items) {
        // Only the opening bracket is there before the first item, so a longer string means that a
        // separator is due. {"a", "b"} becomes ['a', 'b'], and no items give [].
        out += out.size() > 1 ? ", '" : "'";
        for (char c : item) {
            // Escapes the two characters that parseGSettingsStrv would otherwise read as an end or
            // an escape, so what is written here reads back the same.
            if (c == '\'' || c == '\\')
                out += '\\';
            out += c;
        }
        out += '\'';
    }
    return out + "]";
}

} // namespace leafshade
