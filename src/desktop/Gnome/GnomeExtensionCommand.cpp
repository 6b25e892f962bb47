#include "Gnome/GnomeExtensionCommand.h"

#include "Gnome/GnomeShellLink.h"
#include "Support/ErrorOr.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QProcess>
#include <QRegularExpression>
#include <cstdio>
#include <string>

namespace leafshade {

namespace {

constexpr char usage[] = R"(Usage: leafshade gnome-extension enable

GNOME gives the global shortcut, the application in front and a top-bar item
to programs only through shell extensions; Leafshade ships one. This enables
it. GNOME loads an extension installed during a session only after the next
login; until then Leafshade says in its panel and status what is missing.
)";

QDBusMessage callShell(const QString& method) {
    auto message =
        QDBusMessage::createMethodCall(QStringLiteral("org.gnome.Shell"), QStringLiteral("/org/gnome/Shell"),
                                       QStringLiteral("org.gnome.Shell.Extensions"), method);
    message.setArguments({QString::fromLatin1(gnomeShellExtensionUUID)});
    return QDBusConnection::sessionBus().call(message, QDBus::Block, 5000);
}

// Why a gsettings run went wrong, for the end of a message: its own first
// line on standard error when it said anything.
std::string gsettingsFailure(QProcess& process) {
    if (process.error() == QProcess::FailedToStart)
        return "gsettings did not start";
    if (process.state() != QProcess::NotRunning)
        return "gsettings did not finish";
    auto const said = QString::fromUtf8(process.readAllStandardError()).trimmed().split(u'\n').value(0);
    return said.isEmpty() ? "gsettings, exit status " + std::to_string(process.exitCode())
                          : "gsettings: " + said.toStdString();
}

// The shell's own list of extensions to load, read and written through
// gsettings (the shell reads it at its next start).
ErrorOr<void> addToEnabledAtLogin() {
    QProcess get;
    get.start(QStringLiteral("gsettings"), {QStringLiteral("get"), QStringLiteral("org.gnome.shell"),
                                            QStringLiteral("enabled-extensions")});
    if (!get.waitForFinished(5000) || get.exitStatus() != QProcess::NormalExit || get.exitCode() != 0)
        return Error::withMessage("cannot read GNOME's enabled extensions (" + gsettingsFailure(get) + ")");
    QStringList uuids;
    auto const quoted = QRegularExpression(QStringLiteral("'([^']*)'"));
    for (auto match = quoted.globalMatch(QString::fromUtf8(get.readAllStandardOutput())); match.hasNext();)
        uuids << match.next().captured(1);
    if (uuids.contains(QString::fromLatin1(gnomeShellExtensionUUID)))
        return {};
    uuids << QString::fromLatin1(gnomeShellExtensionUUID);
    QString list = QStringLiteral("[");
    for (int i = 0; i < uuids.size(); ++i)
        list += (i ? QStringLiteral(", '") : QStringLiteral("'")) + uuids[i] + QStringLiteral("'");
    list += QStringLiteral("]");
    QProcess set;
    set.start(QStringLiteral("gsettings"), {QStringLiteral("set"), QStringLiteral("org.gnome.shell"),
                                            QStringLiteral("enabled-extensions"), list});
    if (!set.waitForFinished(5000) || set.exitStatus() != QProcess::NormalExit || set.exitCode() != 0)
        return Error::withMessage("cannot change GNOME's enabled extensions (" + gsettingsFailure(set) + ")");
    return {};
}

} // namespace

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
    if (!reply.arguments().isEmpty() && reply.arguments()[0].toBool()) {
        std::puts("Leafshade's GNOME Shell extension is enabled; Leafshade takes it up at once.");
        return 0;
    }
    // The running shell has not seen it: it was installed after login.
    if (auto const added = addToEnabledAtLogin(); added.isError()) {
        std::fprintf(stderr, "leafshade: %s\n", added.error().message().c_str());
        return 1;
    }
    std::puts("Leafshade's GNOME Shell extension will be loaded at your next login: GNOME loads extensions "
              "installed during a session only then. Log out and in again to use it.");
    return 0;
}

} // namespace leafshade
