/*
 * Carries out the command that enables the GNOME Shell extension, from checking the arguments to
 * printing one message and giving the exit status. It asks the shell over the session bus to
 * enable the extension, then gathers the shell's version, settings and extension details into one
 * observation, which judgeGnomeExtension turns into a verdict. An extension the running shell
 * knows is polled until the verdict settles. One it does not know is looked for on disk and, if
 * the verdict wants it, put on the login list through gsettings. Bus calls and gsettings runs
 * block, each for at most five seconds.
 */
#include "Gnome/GnomeExtensionCommand.h"

#include "Gnome/GnomeExtensionVerdict.h"
#include "Gnome/GnomeShellLink.h"
#include "Support/ErrorOr.h"

#include <QCoreApplication>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusVariant>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QStandardPaths>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

namespace leafshade {

namespace {

constexpr char usage[] = R"(Usage: leafshade gnome-extension enable

GNOME gives the global shortcut, the application in front and a top-bar item
to programs only through shell extensions; Leafshade ships one. This enables
it, and then asks the shell whether it runs it. GNOME loads an extension
installed during a session only after the next login; until then Leafshade
says in its panel and status what is missing.

Exit status 0 when the shell runs the extension (or loads it at the next
login); 1, with what to do, when it does not: made for another GNOME Shell,
failed to start, or GNOME's extensions turned off.
)";

// Sends one call with the extension's UUID as its only argument. A failure or timeout also comes
// back as a message, of a type other than ReplyMessage, so callers must check the type before they
// use the arguments.
QDBusMessage callShell(const QString& method) {
    auto message =
        QDBusMessage::createMethodCall(QStringLiteral("org.gnome.Shell"), QStringLiteral("/org/gnome/Shell"),
                                       QStringLiteral("org.gnome.Shell.Extensions"), method);
    message.setArguments({QString::fromLatin1(gnomeShellExtensionUUID)});
    return QDBusConnection::sessionBus().call(message, QDBus::Block, 5000);
}

// The running shell's version ("48.7"); empty when it does not say.
std::string shellVersion() {
    auto message = QDBusMessage::createMethodCall(
        QStringLiteral("org.gnome.Shell"), QStringLiteral("/org/gnome/Shell"),
        QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
    message.setArguments({QStringLiteral("org.gnome.Shell"), QStringLiteral("ShellVersion")});
    auto const reply = QDBusConnection::sessionBus().call(message, QDBus::Block, 5000);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        return {};
    // Properties.Get wraps its answer in a D-Bus variant, which has to be unwrapped before the
    // string can be read.
    return qvariant_cast<QDBusVariant>(reply.arguments()[0]).variant().toString().toStdString();
}

// A string array as the shell packs it in an extension's info: "av" of
// strings.
std::vector<std::string> stringList(QVariant const& value) {
    std::vector<std::string> out;
    // Qt leaves a nested D-Bus array as a QDBusArgument still to be read item by item; a value it
    // has already converted takes the other branch. A missing value ends there too and gives an
    // empty list.
    if (value.userType() == qMetaTypeId<QDBusArgument>()) {
        auto const argument = value.value<QDBusArgument>();
        argument.beginArray();
        while (!argument.atEnd()) {
            QDBusVariant item;
            argument >> item;
            out.push_back(item.variant().toString().toStdString());
        }
        argument.endArray();
    } else {
        for (auto const& item : value.toStringList())
            out.push_back(item.toStdString());
    }
    return out;
}

// The shells an installed extension declares, from its metadata.json; false
// when the folder holds none.
bool readDeclaredShells(QString const& folder, GnomeShellObservation& seen) {
    QFile metadata(folder + QStringLiteral("/metadata.json"));
    if (!metadata.open(QIODevice::ReadOnly))
        return false;
    // Cleared only once the file is open, so a folder without metadata leaves the observation as
    // it was. True means that the file could be opened: contents that are not valid JSON give an
    // empty list and still true.
    seen.extensionShellVersions.clear();
    for (auto const& version : QJsonDocument::fromJson(metadata.readAll())[u"shell-version"].toArray())
        seen.extensionShellVersions.push_back(version.toString().toStdString());
    return true;
}

// What the shell says of the extension: nothing (an empty info) when it does
// not know it.
void readExtensionInfo(GnomeShellObservation& seen) {
    auto const reply = callShell(QStringLiteral("GetExtensionInfo"));
    // Reset before the reply is looked at, so a failed poll cannot leave the previous poll's state
    // standing. judgeGnomeExtension takes an unset state to mean that the shell does not know the
    // extension.
    seen.state.reset();
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        return;
    auto const info = qdbus_cast<QVariantMap>(reply.arguments()[0]);
    if (!info.contains(QStringLiteral("state")))
        return;
    // The number is read as a double and then cut to an int: 1.0 becomes 1, which is
    // GnomeExtensionState::Active.
    seen.state = static_cast<int>(info.value(QStringLiteral("state")).toDouble());
    seen.error = info.value(QStringLiteral("error")).toString().toStdString();
    seen.installedPath = info.value(QStringLiteral("path")).toString().toStdString();
    seen.extensionShellVersions = stringList(info.value(QStringLiteral("shell-version")));
    // GNOME 43 leaves the metadata's arrays out of the info.
    if (seen.extensionShellVersions.empty() && !seen.installedPath.empty())
        readDeclaredShells(QString::fromStdString(seen.installedPath), seen);
}

// Why a gsettings run went wrong, for the end of a message: its own first
// line on standard error when it said anything.
std::string gsettingsFailure(QProcess& process) {
    // Asked first because a process that never started is also NotRunning, and would otherwise be
    // reported by an exit status it never had.
    if (process.error() == QProcess::FailedToStart)
        return "gsettings did not start";
    // Still running here means that the wait in gsettings() timed out.
    if (process.state() != QProcess::NotRunning)
        return "gsettings did not finish";
    auto const said = QString::fromUtf8(process.readAllStandardError()).trimmed().split(u'\n').value(0);
    return said.isEmpty() ? "gsettings, exit status " + std::to_string(process.exitCode())
                          : "gsettings: " + said.toStdString();
}

// Runs gsettings without a shell in between, so the arguments need no quoting, and answers its
// trimmed output. Success takes a normal exit with status 0 within five seconds. On a timeout the
// message is built first; the QProcess destructor then kills the process.
ErrorOr<std::string> gsettings(QStringList const& arguments) {
    QProcess process;
    process.start(QStringLiteral("gsettings"), arguments);
    if (!process.waitForFinished(5000) || process.exitStatus() != QProcess::NormalExit ||
        process.exitCode() != 0)
        return Error::withMessage(gsettingsFailure(process));
    return QString::fromUtf8(process.readAllStandardOutput()).trimmed().toStdString();
}

ErrorOr<std::string> shellSetting(const char* key) {
    auto value =
        gsettings({QStringLiteral("get"), QStringLiteral("org.gnome.shell"), QString::fromLatin1(key)});
    if (value.isError())
        return Error::withMessage("cannot read GNOME's setting " + std::string(key) + " (" +
                                  value.error().message() + ")");
    return value;
}

// The shell's own lists of extensions, read and written through gsettings
// (the shell reads them at its next start): on enabled-extensions and off
// disabled-extensions, which wins over it.
ErrorOr<void> addToEnabledAtLogin() {
    auto const uuid = std::string(gnomeShellExtensionUUID);
    struct Change {
        const char* key;
        bool wanted;
    };
    // Each key is read, compared with what is wanted and written only if it differs. With
    // enabled-extensions at ['a'] and the UUID in disabled-extensions, the first pass appends the
    // UUID after 'a' and the second removes it from the other list. An error ends the loop at
    // once, so a failure on the second key leaves the first one changed.
    for (auto const [key, wanted] :
         {Change{"enabled-extensions", true}, Change{"disabled-extensions", false}}) {
        auto uuids = parseGSettingsStrv(TRY(shellSetting(key)));
        auto const found = std::find(uuids.begin(), uuids.end(), uuid);
        // Already as wanted: present where it should be, or absent where it should not. Skipping
        // the write keeps a repeated run from adding the UUID twice.
        if (wanted == (found != uuids.end()))
            continue;
        if (wanted)
            uuids.push_back(uuid);
        else
            uuids.erase(std::remove(uuids.begin(), uuids.end(), uuid), uuids.end());
        auto const set =
            gsettings({QStringLiteral("set"), QStringLiteral("org.gnome.shell"), QString::fromLatin1(key),
                       QString::fromStdString(formatGSettingsStrv(uuids))});
        if (set.isError())
            return Error::withMessage("cannot change GNOME's " + std::string(key) + " (" +
                                      set.error().message() + ")");
    }
    return {};
}

// Where the shell finds the extension at its next start: the user's data
// folder first, then the system's, as the shell looks.
void readInstalledExtension(GnomeShellObservation& seen) {
    QStringList folders{QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation)};
    auto const system =
        qEnvironmentVariable("XDG_DATA_DIRS", QStringLiteral("/usr/local/share/:/usr/share/"));
    folders += system.split(u':', Qt::SkipEmptyParts);
    // The first folder whose metadata.json opens wins, so a user's copy hides a system one. When
    // none does, installedPath stays empty, which judgeUnknown reports as not installed.
    for (auto const& folder : folders) {
        auto const path = QDir(folder).filePath(QStringLiteral("gnome-shell/extensions/") +
                                                QString::fromLatin1(gnomeShellExtensionUUID));
        if (readDeclaredShells(path, seen)) {
            seen.installedPath = path.toStdString();
            return;
        }
    }
}

} // namespace

// Status 2 is kept for wrong arguments, apart from the 0 and 1 that tell about the extension. Help
// that was asked for goes to standard output, the same text after a mistake to standard error.
int runGnomeExtensionCommand(std::vector<std::string> const& arguments) {
    if (arguments.size() == 1 && (arguments[0] == "--help" || arguments[0] == "-h")) {
        std::fputs(usage, stdout);
        return 0;
    }
    if (arguments.size() != 1 || arguments[0] != "enable") {
        std::fputs(usage, stderr);
        return 2;
    }
    int argc = 1;
    char name[] = "leafshade";
    char* argv[] = {name, nullptr};
    // Must exist before the bus and QProcess are used. It keeps references to argc and argv, so
    // both are declared ahead of it and outlive it.
    QCoreApplication application(argc, argv);
    if (!QDBusConnection::sessionBus().isConnected()) {
        std::fputs("leafshade: no session bus: run this inside your GNOME session\n", stderr);
        return 1;
    }
    auto reply = callShell(QStringLiteral("EnableExtension"));
    if (reply.type() != QDBusMessage::ReplyMessage) {
        std::fprintf(stderr, "leafshade: GNOME Shell does not answer here (%s); is this a GNOME session?\n",
                     qPrintable(reply.errorMessage()));
        return 1;
    }
    // An error reply was dealt with above; a reply of false means that the shell answered but does
    // not know the extension.
    bool const known = !reply.arguments().isEmpty() && reply.arguments()[0].toBool();

    GnomeShellObservation seen;
    seen.shellVersion = shellVersion();
    auto const userExtensionsOff = shellSetting("disable-user-extensions");
    auto const validationOff = shellSetting("disable-extension-version-validation");
    // Both settings are needed for the verdict, so failing to read either ends the command rather
    // than letting a default stand in for it.
    for (auto const* read : {&userExtensionsOff, &validationOff}) {
        if (read->isError()) {
            std::fprintf(stderr, "leafshade: %s\n", read->error().message().c_str());
            return 1;
        }
    }
    // gsettings prints a boolean as the word true or false, and the trimming in gsettings() took
    // off the line end that would spoil this comparison.
    seen.userExtensionsDisabled = userExtensionsOff.value() == "true";
    seen.versionValidationDisabled = validationOff.value() == "true";

    GnomeExtensionVerdict verdict;
    if (known) {
        // The shell enables it as its settings change, a moment after it
        // answered: ask until it settles.
        auto const deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        // The shell is read at least once. State 2 on the first pass gives Pending and a pause of
        // 100 ms; state 1 on the next gives Running and ends the loop. Once the deadline has
        // passed, settled is true and judgeGnomeExtension no longer answers Pending, so the loop
        // must end. The steady clock keeps a change of the system time from stretching or cutting
        // the wait.
        for (;;) {
            readExtensionInfo(seen);
            bool const settled = std::chrono::steady_clock::now() >= deadline;
            verdict = judgeGnomeExtension(seen, settled);
            if (verdict.kind != GnomeExtensionVerdict::Kind::Pending)
                break;
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
    } else {
        // The running shell has not seen it: it was installed after login.
        readInstalledExtension(seen);
        verdict = judgeGnomeExtension(seen, true);
        // Not the same as success: with GNOME's extensions turned off the verdict is Failed, yet
        // the extension still goes on the list, and the command exits with 1.
        if (verdict.addToLoginList) {
            if (auto const added = addToEnabledAtLogin(); added.isError()) {
                std::fprintf(stderr, "leafshade: %s\n", added.error().message().c_str());
                return 1;
            }
        }
    }
    std::fprintf(verdict.exitStatus() == 0 ? stdout : stderr, "%s%s\n",
                 verdict.exitStatus() == 0 ? "" : "leafshade: ", verdict.message.c_str());
    return verdict.exitStatus();
}

} // namespace leafshade
