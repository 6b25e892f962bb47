/*
 * Mirrors the state of Leafshade's GNOME Shell extension over the session bus. The constructor
 * subscribes to the extension's signals and watches who owns its bus name; each change of owner
 * goes through ownerChanged, which drops the old state and attaches to the new owner. attach
 * verifies that owner, registers as its client and reads focus, overview, full-screen monitors and
 * drawing support once. After that the slots keep those copies current, ignoring what arrives
 * while detached, and emit the link's signals. Questions to the extension block until the answer
 * or the timeout, while overlay drawing and the release of a shortcut are sent without waiting.
 */
#include "Gnome/GnomeShellDBusLink.h"

#include "EventLoop/SourceFailure.h"
#include "EventLoop/UniqueFd.h"
#include "Support/AppLog.h"
#include "Support/ErrorOr.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusError>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusServiceWatcher>
#include <QDBusUnixFileDescriptor>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

namespace leafshade {

namespace {

QString const busName = QStringLiteral("io.github.leafshade.Leafshade.Shell");
QString const objectPath = QStringLiteral("/io/github/leafshade/Leafshade/Shell");
QString const interfaceName = QStringLiteral("io.github.leafshade.Leafshade.Shell2");
QString const shellBusName = QStringLiteral("org.gnome.Shell");
QString const alreadyAttachedError =
    QStringLiteral("io.github.leafshade.Leafshade.Shell.Error.AlreadyAttached");
// The shell answers from its main loop; a shell that takes longer is stuck,
// and Leafshade must not be stuck with it.
constexpr int callTimeoutMilliseconds = 2000;
// The first version of the extension that draws the overlay.
constexpr uint drawingInterfaceVersion = 3;

// The bytes in a memory file that can no longer change: the shell maps what
// Leafshade wrote, and nobody can alter it underneath.
ErrorOr<UniqueFd> sealedMemoryFile(std::span<const uint8_t> bytes) {
    // Without MFD_ALLOW_SEALING the file would start out sealed against further seals, and the
    // F_ADD_SEALS below would fail.
    UniqueFd fd(::memfd_create("leafshade-tile", MFD_CLOEXEC | MFD_ALLOW_SEALING));
    if (!fd.isValid())
        return Error::fromErrno("memfd_create", errno);
    size_t written = 0;
    // A write may take only part of the bytes: if 4096 of 16384 go through, the next round starts
    // at offset 4096 with 12288 left.
    while (written < bytes.size()) {
        auto const result = ::write(fd.get(), bytes.data() + written, bytes.size() - written);
        if (result < 0 && errno == EINTR)
            continue;
        // A result of zero sets no errno and would repeat forever, so it ends the loop as EIO.
        if (result <= 0)
            return Error::fromErrno("write", result < 0 ? errno : EIO);
        written += size_t(result);
    }
    // Sealing comes last because F_SEAL_WRITE blocks the writes above as well. F_SEAL_SEAL then
    // fixes the set of seals itself.
    if (::fcntl(fd.get(), F_ADD_SEALS, F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_WRITE | F_SEAL_SEAL) < 0)
        return Error::fromErrno("sealing the tile", errno);
    return fd;
}

// Checks the count as well as the type, so callers can index the arguments up to that count. The
// types of the arguments are not checked here.
bool isReply(const QDBusMessage& reply, int argumentCount) {
    return reply.type() == QDBusMessage::ReplyMessage && reply.arguments().size() == argumentCount;
}

// An a(iiii) of the extension's; none when the value is of another type.
std::optional<std::vector<GnomeShellLink::Rect>> rectsOf(const QVariant& value) {
    // Qt hands over a nested D-Bus value it has no registered type for as a QDBusArgument still to
    // be read.
    if (!value.canConvert<QDBusArgument>())
        return std::nullopt;
    // The const matters: beginStructure on a const argument reads, while the non-const overload is
    // for writing.
    auto const argument = value.value<QDBusArgument>();
    // An empty array carries this signature too, so it gives an empty list, which callers can tell
    // from no value at all.
    if (argument.currentSignature() != QLatin1String("a(iiii)"))
        return std::nullopt;
    std::vector<GnomeShellLink::Rect> rects;
    argument.beginArray();
    while (!argument.atEnd()) {
        GnomeShellLink::Rect rect;
        argument.beginStructure();
        argument >> rect.x >> rect.y >> rect.width >> rect.height;
        argument.endStructure();
        rects.push_back(rect);
    }
    argument.endArray();
    return rects;
}

} // namespace

GnomeShellDBusLink::GnomeShellDBusLink() {
    auto bus = QDBusConnection::sessionBus();
    // Without a bus there is no watcher and no owner, so the link stays detached for its whole
    // life and its calls return early.
    if (!bus.isConnected()) {
        auto const cause = bus.lastError().message().toStdString();
        reportFailedSource("Leafshade's GNOME Shell extension will not be heard",
                           Error::withMessage("no session bus" + (cause.empty() ? "" : " (" + cause + ")")));
        return;
    }
    // Subscribed before attaching, so a change that follows the first reads is not missed. The
    // slots are found by their signature text, which must match the declarations in the header.
    for (auto [signal, slot] : {
             std::pair{"FocusChanged", SLOT(extensionFocusChanged(bool, QString))},
             std::pair{"AcceleratorActivated", SLOT(extensionAcceleratorActivated(uint))},
             std::pair{"OverviewChanged", SLOT(extensionOverviewChanged(bool))},
             std::pair{"FullScreenChanged", SLOT(extensionFullScreenChanged(QDBusMessage))},
             std::pair{"IndicatorActivated", SLOT(extensionIndicatorActivated(int, int, int, int))},
             std::pair{"Available", SLOT(extensionAvailable())},
             std::pair{"MonitorsChanged", SLOT(extensionMonitorsChanged())},
         })
        bus.connect(busName, objectPath, interfaceName, QString::fromLatin1(signal), this, slot);
    // Every change of owner, a name passed from a queue to the next
    // owner included: each new owner is attached to anew.
    m_watcher = new QDBusServiceWatcher(busName, bus, QDBusServiceWatcher::WatchForOwnerChange, this);
    connect(m_watcher, &QDBusServiceWatcher::serviceOwnerChanged, this,
            [this](const QString&, const QString&, const QString& newOwner) {
                // The state is renewed before the signal, so handlers that ask back see the new
                // owner's. It fires after a refusal too, since the reason may have changed.
                ownerChanged(newOwner);
                m_attachedChanged.emit();
            });
    // The watcher tells only later changes, so an owner that is already there has to be asked for.
    auto owner = bus.interface()->serviceOwner(busName);
    if (owner.isValid())
        ownerChanged(owner.value());
}

GnomeShellDBusLink::~GnomeShellDBusLink() = default;

// Blocks the calling thread without running the event loop, so no slot of this link runs in the
// middle of a call. A timeout comes back as an error message, which isReply turns down.
QDBusMessage GnomeShellDBusLink::call(const QString& method, const QList<QVariant>& arguments) const {
    auto message = QDBusMessage::createMethodCall(m_owner, objectPath, interfaceName, method);
    message.setArguments(arguments);
    return QDBusConnection::sessionBus().call(message, QDBus::Block, callTimeoutMilliseconds);
}

// Forgetting the old refusal lets refuse log the same reason once more for a new owner. An empty
// owner means the name is free, and the link then stays detached.
void GnomeShellDBusLink::ownerChanged(const QString& owner) {
    bool const wasAttached = m_isAttached;
    detach();
    m_refusal.reset();
    m_owner = owner;
    if (wasAttached)
        AppLog::lifecycle().error(
            owner.isEmpty()
                ? "Leafshade's GNOME Shell extension left; the global shortcut is lost until it is back"
                : "Leafshade's GNOME Shell extension changed hands; attaching again");
    if (!owner.isEmpty())
        attach();
}

void GnomeShellDBusLink::refuse(std::string reason) {
    // An unset m_refusal differs from any text, so the first refusal is logged, and a repeated one
    // is not.
    if (reason != m_refusal)
        AppLog::lifecycle().error("Not attached to GNOME Shell: " + reason);
    m_refusal = std::move(reason);
    m_isRefusedForAnother = false;
}

void GnomeShellDBusLink::attach() {
    auto bus = QDBusConnection::sessionBus();
    // The extension lives in the shell and speaks through the shell's own
    // connection; any other owner of its name is a program that took the
    // name first, and hears nothing of Leafshade.
    auto shell = bus.interface()->serviceOwner(shellBusName);
    if (!shell.isValid() || shell.value() != m_owner) {
        auto pid = bus.interface()->servicePid(m_owner);
        refuse(
            "another program" +
            (pid.isValid() ? " (process " + std::to_string(pid.value()) + ")" : std::string()) +
            " holds the bus name of Leafshade's GNOME Shell extension; Leafshade attaches once it lets go");
        return;
    }
    auto reply = call(QStringLiteral("Attach"));
    if (reply.type() != QDBusMessage::ReplyMessage) {
        auto const said = reply.errorMessage().toStdString();
        if (reply.errorName() == alreadyAttachedError) {
            refuse("Leafshade's GNOME Shell extension serves another Leafshade (" + said + ")");
            // Has to follow refuse, which clears this flag.
            m_isRefusedForAnother = true;
        } else if (reply.errorName() == QDBusError::errorString(QDBusError::AccessDenied)) {
            refuse("Leafshade's GNOME Shell extension does not take this program as Leafshade (" + said +
                   "): it serves the Leafshade installed with it");
        } else if (reply.errorName() == QDBusError::errorString(QDBusError::UnknownMethod) ||
                   reply.errorName() == QDBusError::errorString(QDBusError::UnknownInterface)) {
            refuse("the running Leafshade GNOME Shell extension is of another version: log out and in again "
                   "after an update");
        } else {
            refuse("Leafshade's GNOME Shell extension did not answer (" + said + ")");
        }
        return;
    }
    // Set before the reads below, each of which may fail on its own: the value then keeps what
    // detach left, such as an unset full-screen list.
    m_isAttached = true;
    m_refusal.reset();
    m_isRefusedForAnother = false;
    auto focus = call(QStringLiteral("GetFocus"));
    if (isReply(focus, 2))
        m_focus = {focus.arguments()[0].toBool(), focus.arguments()[1].toString().toStdString()};
    auto overview = call(QStringLiteral("GetOverviewActive"));
    if (isReply(overview, 1))
        m_isOverviewActive = overview.arguments()[0].toBool();
    // An extension from before the full-screen report answers UnknownMethod:
    // it tells nothing, which is not the same as "nothing is full screen".
    auto fullScreen = call(QStringLiteral("GetFullScreenMonitors"));
    if (isReply(fullScreen, 1))
        m_fullScreenMonitors = rectsOf(fullScreen.arguments()[0]);
    auto version = QDBusMessage::createMethodCall(
        m_owner, objectPath, QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
    version.setArguments({interfaceName, QStringLiteral("Version")});
    auto versionReply = QDBusConnection::sessionBus().call(version, QDBus::Block, callTimeoutMilliseconds);
    // The count is checked first because the next operand indexes the arguments. Version 2 gives
    // false, and focus and shortcuts still work without the overlay; an answer that is no number
    // reads as 0 and gives false too.
    m_drawsOverlay =
        isReply(versionReply, 1) &&
        versionReply.arguments()[0].value<QDBusVariant>().variant().toUInt() >= drawingInterfaceVersion;
    if (m_drawsOverlay)
        readMonitors();
    AppLog::lifecycle().info("Attached to Leafshade's GNOME Shell extension");
}

void GnomeShellDBusLink::readMonitors() {
    // Cleared before asking, so a failed answer leaves no monitors instead of outdated ones.
    m_monitors.clear();
    auto reply = call(QStringLiteral("GetMonitors"));
    if (!isReply(reply, 1)) {
        AppLog::lifecycle().error("GNOME Shell did not tell its monitors: " +
                                  reply.errorMessage().toStdString());
        return;
    }
    // Const for the same reason as in rectsOf: it selects the reading overloads.
    auto const& list = reply.arguments()[0].value<QDBusArgument>();
    list.beginArray();
    while (!list.atEnd()) {
        Monitor monitor;
        list.beginStructure();
        list >> monitor.x >> monitor.y >> monitor.width >> monitor.height >> monitor.scale;
        list.endStructure();
        if (monitor.width > 0 && monitor.height > 0 && monitor.scale > 0)
            m_monitors.push_back(monitor);
    }
    list.endArray();
}

void GnomeShellDBusLink::send(const QString& method, const QList<QVariant>& arguments) {
    auto message = QDBusMessage::createMethodCall(m_owner, objectPath, interfaceName, method);
    message.setArguments(arguments);
    // Owned by the link, so an answer still pending when the link is destroyed reaches no handler.
    auto* watcher = new QDBusPendingCallWatcher(
        QDBusConnection::sessionBus().asyncCall(message, callTimeoutMilliseconds), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [method](QDBusPendingCallWatcher* finished) {
        // The watcher is still emitting this signal, so it can't be deleted on the spot.
        finished->deleteLater();
        // An extension that went meanwhile took its layers with it.
        if (finished->isError() && finished->error().type() != QDBusError::ServiceUnknown &&
            finished->error().type() != QDBusError::Disconnected)
            AppLog::lifecycle().error("GNOME Shell refused " + method.toStdString() + ": " +
                                      finished->error().message().toStdString());
    });
}

// Each tile travels in a file of its own, so new pixels never overwrite a tile the shell may still
// be reading. The size is not compared with edge here: for an edge of 64 the caller has to pass 64
// × 64 × 4 = 16384 bytes.
void GnomeShellDBusLink::setOverlayTile(uint32_t id, int monitor, std::span<const uint8_t> pixels,
                                        uint32_t edge) {
    if (!drawsOverlay())
        return;
    auto file = sealedMemoryFile(pixels);
    if (file.isError()) {
        AppLog::lifecycle().error("Could not hand the tile to GNOME Shell: " + file.error().message());
        return;
    }
    // The bus keeps a copy of the descriptor until the message is sent.
    send(QStringLiteral("SetOverlayTile"),
         {QVariant::fromValue(uint(id)), monitor,
          QVariant::fromValue(QDBusUnixFileDescriptor(file.value().get())), QVariant::fromValue(uint(edge))});
}

// Dropped, not queued, while the extension does not draw; the caller has to make its layers again
// after onDrawsOverlayChange fires.
void GnomeShellDBusLink::setOverlayShown(uint32_t id, bool shown) {
    if (drawsOverlay())
        send(QStringLiteral("SetOverlayShown"), {QVariant::fromValue(uint(id)), shown});
}

void GnomeShellDBusLink::removeOverlay(uint32_t id) {
    if (drawsOverlay())
        send(QStringLiteral("RemoveOverlay"), {QVariant::fromValue(uint(id))});
}

// The new list is in place before handlers run. They are told even when reading failed, and then
// find no monitors.
void GnomeShellDBusLink::extensionMonitorsChanged() {
    if (!drawsOverlay())
        return;
    readMonitors();
    m_monitorsChanged.emit();
}

// Emits nothing; telling listeners is left to the caller. The full-screen list becomes unset, not
// empty, because nothing is known any more.
void GnomeShellDBusLink::detach() {
    m_isAttached = false;
    m_drawsOverlay = false;
    m_monitors.clear();
    m_focus = {};
    m_isOverviewActive = false;
    m_fullScreenMonitors.reset();
}

// None means that no usable answer came. A number is passed on as the extension gave it, zero
// included.
std::optional<uint32_t> GnomeShellDBusLink::grabAccelerator(const std::string& accelerator) {
    if (!m_isAttached)
        return std::nullopt;
    auto reply = call(QStringLiteral("GrabAccelerator"), {QString::fromStdString(accelerator)});
    if (!isReply(reply, 1))
        return std::nullopt;
    return reply.arguments()[0].toUInt();
}

void GnomeShellDBusLink::ungrabAccelerator(uint32_t action) {
    if (!m_isAttached)
        return;
    auto message = QDBusMessage::createMethodCall(m_owner, objectPath, interfaceName,
                                                  QStringLiteral("UngrabAccelerator"));
    message.setArguments({QVariant::fromValue(static_cast<uint>(action))});
    // Nothing to wait for: a grab that outlived its use is freed with the
    // client anyway.
    QDBusConnection::sessionBus().asyncCall(message, callTimeoutMilliseconds);
}

// Asked anew each time and not kept, so a call can block for up to the timeout.
std::optional<GnomeShellLink::Rect> GnomeShellDBusLink::indicatorGeometry() const {
    if (!m_isAttached)
        return std::nullopt;
    auto reply = call(QStringLiteral("GetIndicatorGeometry"));
    if (!isReply(reply, 4))
        return std::nullopt;
    auto const& values = reply.arguments();
    // A value that is no number converts to 0, so a bad width or height is caught by the check
    // below.
    Rect rect{values[0].toInt(), values[1].toInt(), values[2].toInt(), values[3].toInt()};
    if (rect.width <= 0 || rect.height <= 0)
        return std::nullopt;
    return rect;
}

// A report equal to the stored focus is swallowed, so listeners hear only real changes, and the
// new value is stored before they do.
void GnomeShellDBusLink::extensionFocusChanged(bool hasFocus, const QString& applicationId) {
    if (!m_isAttached)
        return;
    Focus focus{hasFocus, applicationId.toStdString()};
    if (focus == m_focus)
        return;
    m_focus = std::move(focus);
    m_focusChanged.emit();
}

void GnomeShellDBusLink::extensionAcceleratorActivated(uint action) {
    if (m_isAttached)
        m_acceleratorActivated.emit(action);
}

void GnomeShellDBusLink::extensionOverviewChanged(bool active) {
    if (!m_isAttached || active == m_isOverviewActive)
        return;
    m_isOverviewActive = active;
    m_overviewChanged.emit();
}

// Takes the whole message so that rectsOf can check the nested value's signature itself.
void GnomeShellDBusLink::extensionFullScreenChanged(const QDBusMessage& message) {
    if (!m_isAttached || message.arguments().size() != 1)
        return;
    auto monitors = rectsOf(message.arguments()[0]);
    // An unset list differs from an empty one, so a first report of no full-screen monitors still
    // counts as a change.
    if (!monitors || monitors == m_fullScreenMonitors)
        return;
    m_fullScreenMonitors = std::move(monitors);
    m_fullScreenChanged.emit();
}

void GnomeShellDBusLink::extensionIndicatorActivated(int x, int y, int width, int height) {
    if (m_isAttached)
        m_indicatorActivated.emit(Rect{x, y, width, height});
}

// Tries again only after a refusal in favour of another Leafshade. If that happens again, attach
// sets the flag anew and the next signal gets another try; listeners are told only on success.
void GnomeShellDBusLink::extensionAvailable() {
    if (m_isAttached || !m_isRefusedForAnother)
        return;
    attach();
    if (m_isAttached)
        m_attachedChanged.emit();
}

} // namespace leafshade
