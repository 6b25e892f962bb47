/*
 * Serves two desktop features through the link to the GNOME Shell extension: which application or
 * full-screen window is in front, and the global shortcut. Both services subscribe to the link
 * when they are built and ask it anew for each answer, so a lost or returning extension shows at
 * once in what they report and in their reasons for being unavailable. The workspace side passes
 * the link's changes on as its own signals. The shortcut side keeps a table of registered chords
 * that outlasts the link, and grabs them again whenever the extension attaches.
 */
#include "Gnome/GnomeServices.h"

#include "Support/AppLog.h"

#include <algorithm>
#include <cctype>

namespace leafshade {

namespace {

// The end of a sentence on GNOME's shell extensions: why Leafshade's does not
// serve this Leafshade.
std::vector<ServiceReason::Piece> whyNotServed(const GnomeShellLink& link) {
    if (auto refusal = link.refusal())
        return {words("and " + *refusal)};
    return {words("and Leafshade's is not running: enable it with "),
            command("leafshade gnome-extension enable"), words(" (it takes effect at the next login)")};
}

// The start has to end in a comma and a space, because both endings from whyNotServed begin with
// "and".
ServiceReason notServed(std::string start, const GnomeShellLink& link) {
    ServiceReason reason{ServiceReason::Cause::gnomeExtensionNotServing, {words(std::move(start))}};
    for (auto& piece : whyNotServed(link))
        reason.words.push_back(std::move(piece));
    return reason;
}

// "org.gnome.Calculator.desktop" → "org.gnome.Calculator", the form the
// exclusion list keeps.
std::optional<std::string> desktopEntryId(const std::string& desktopFileId) {
    // An empty id becomes no id at all, so a window without a known application is not mistaken
    // for one with an empty name. An id without the suffix is kept unchanged.
    if (desktopFileId.empty())
        return std::nullopt;
    constexpr std::string_view suffix = ".desktop";
    if (desktopFileId.ends_with(suffix))
        return desktopFileId.substr(0, desktopFileId.size() - suffix.size());
    return desktopFileId;
}

} // namespace

GnomeWorkspace::GnomeWorkspace(GnomeShellLink& link)
    : m_link(link) {
    m_focusObservation = m_link.onFocusChange([this] { report(); });
    m_fullScreenObservation = m_link.onFullScreenChange([this] { m_fullScreenChanged.emit(); });
    // Being attached decides the answer to all three questions, so all three signals go out, on
    // attaching and on detaching alike. Availability comes first, so listeners learn whether the
    // service works before they get its new values.
    m_attachObservation = m_link.onAttachedChange([this] {
        m_availabilityChanged.emit();
        report();
        m_fullScreenChanged.emit();
    });
}

// No value means that the link is down or nothing has focus. A focused window whose application is
// unknown still gives a RunningApplication, with no id in it.
std::optional<RunningApplication> GnomeWorkspace::frontmostApplication() const {
    if (!m_link.isAttached())
        return std::nullopt;
    auto const focus = m_link.focus();
    if (!focus.hasFocus)
        return std::nullopt;
    return RunningApplication{desktopEntryId(focus.applicationId)};
}

std::optional<ServiceReason> GnomeWorkspace::unavailableReason() const {
    if (m_link.isAttached())
        return std::nullopt;
    return notServed("GNOME tells which application is in front only to shell extensions, ", m_link);
}

// Keeps a plain pointer, so the screen service must outlive its use here. Until this is called,
// frontmostFullScreenWindow finds nothing. A change of the screens can alter which of them match,
// hence the signal.
void GnomeWorkspace::matchScreensOf(ScreenService& screens) {
    m_screens = &screens;
    m_screensObservation = screens.onScreenParametersChange([this] { m_fullScreenChanged.emit(); });
}

std::optional<FullScreenWindow> GnomeWorkspace::frontmostFullScreenWindow() const {
    if (!m_link.isAttached() || !m_screens)
        return std::nullopt;
    auto const monitors = m_link.fullScreenMonitors();
    // No list means that the extension does not report full-screen windows, which
    // fullScreenUnavailableReason explains; an empty list means that there are none now. Neither
    // holds anything back.
    if (!monitors || monitors->empty())
        return std::nullopt;
    // The shell's logical pixels are the screens' points where the shell
    // draws the overlay, and XWayland's pixels where XWayland scales nothing
    // itself: either may match.
    auto const matches = [](const GnomeShellLink::Rect& monitor, const ScreenRect& area) {
        // All four numbers must be equal. A monitor at 1920,0 of 2560 by 1440 matches a screen
        // with just that frame, not one that merely overlaps it.
        return area == ScreenRect{double(monitor.x), double(monitor.y), double(monitor.width),
                                  double(monitor.height)};
    };
    FullScreenWindow found;
    for (auto const& screen : m_screens->screens()) {
        if (std::ranges::any_of(*monitors, [&](auto const& monitor) {
                return matches(monitor, screen.frame) || matches(monitor, screen.pixelFrame);
            }))
            found.screenNames.push_back(screen.name);
    }
    // A monitor no screen matches (the screens are being rebuilt) holds
    // nothing back: with no names the hold would take every screen.
    if (found.screenNames.empty())
        return std::nullopt;
    return found;
}

std::optional<ServiceReason> GnomeWorkspace::fullScreenUnavailableReason() const {
    if (!m_link.isAttached())
        return notServed("GNOME tells which windows are full screen only to shell extensions, ", m_link);
    if (!m_link.fullScreenMonitors())
        return ServiceReason{
            ServiceReason::Cause::fullScreenNotReported,
            {words("the running Leafshade GNOME Shell extension is too old to report full-screen "
                   "windows: log out and in again after an update")}};
    return std::nullopt;
}

// Also sends an empty value when focus or the link is lost, so listeners do not go on holding the
// last application.
void GnomeWorkspace::report() {
    m_activated.emit(frontmostApplication());
}

GnomeHotKeyService::GnomeHotKeyService(GnomeShellLink& link)
    : m_link(link) {
    m_attachObservation = m_link.onAttachedChange([this] { attachedChanged(); });
    m_activationObservation = m_link.onAcceleratorActivated([this](uint32_t action) {
        // The link may announce actions that are not in this table, so the number is looked up
        // first. A chord kept without a grab has no action and never compares equal.
        bool const isOurs = std::ranges::any_of(
            m_grabs, [action](auto const& entry) { return entry.second.action == action; });
        if (isOurs && m_pressHandler)
            (*m_pressHandler)();
    });
}

GnomeHotKeyService::~GnomeHotKeyService() {
    for (auto const& [handle, grab] : m_grabs) {
        if (grab.action)
            m_link.ungrabAccelerator(*grab.action);
    }
}

// Builds the shell's text for a chord: Control and Shift with a key named p give
// "<Control><Shift>p". A keysym that chordKey does not find also ends in p.
std::string GnomeHotKeyService::accelerator(const HotKeyChord& chord) {
    std::string text;
    if (chord.has(KeyModifier::control))
        text += "<Control>";
    if (chord.has(KeyModifier::alt))
        text += "<Alt>";
    if (chord.has(KeyModifier::super))
        text += "<Super>";
    if (chord.has(KeyModifier::shift))
        text += "<Shift>";
    auto const* key = chordKey(chord.keysym);
    return text + std::string(key ? key->keysymName : std::string_view("p"));
}

// While attached, a grab that gets no answer or is refused returns handle 0 with its own status,
// and nothing is stored. In all other cases the chord is stored under a new handle with status 0,
// even when no grab could be tried yet.
HotKeyService::Registration GnomeHotKeyService::registerHotKey(const HotKeyChord& chord) {
    Grab grab{chord, std::nullopt};
    if (m_link.isAttached()) {
        auto action = m_link.grabAccelerator(accelerator(chord));
        if (!action)
            return {noAnswerStatus, 0};
        // The shell answers a grab with an action number, and 0 means refused.
        if (*action == 0)
            return {refusedStatus, 0};
        grab.action = action;
    }
    // Without the extension the chord is kept for when it comes; the
    // service meanwhile says it does not work.
    auto handle = m_nextHandle++;
    m_grabs.emplace(handle, grab);
    return {0, handle};
}

void GnomeHotKeyService::unregisterHotKey(Handle handle) {
    auto found = m_grabs.find(handle);
    if (found == m_grabs.end())
        return;
    if (found->second.action)
        m_link.ungrabAccelerator(*found->second.action);
    // Worked out before the erase, which makes found invalid. Giving up the refused chord clears
    // the complaint about it, so unavailableReason changes and listeners are told.
    bool const wasRefused = m_refusedLater && found->second.chord == *m_refusedLater;
    m_grabs.erase(found);
    if (wasRefused) {
        m_refusedLater.reset();
        m_availabilityChanged.emit();
    }
}

Subscription GnomeHotKeyService::installPressHandler(std::function<void()> handler) {
    auto slot = std::make_shared<std::function<void()>>(std::move(handler));
    m_pressHandler = slot;
    // The shared pointer also marks which handler is installed. If B has replaced A, ending A's
    // subscription finds another pointer in place and leaves B alone.
    return Subscription([this, slot] {
        if (m_pressHandler == slot)
            m_pressHandler.reset();
    });
}

std::optional<ServiceReason> GnomeHotKeyService::unavailableReason() const {
    // Comes before the refused chord because without the extension no shortcut works at all, and
    // binding a key in Settings is then the way that remains.
    if (!m_link.isAttached()) {
        auto reason =
            notServed("GNOME gives global shortcuts to programs only through shell extensions, ", m_link);
        reason.words.insert(reason.words.end(), {words(", or bind "), command("leafshade toggle"),
                                                 words(" to a key in Settings, Keyboard, Custom Shortcuts")});
        return reason;
    }
    if (m_refusedLater)
        return ServiceReason{ServiceReason::Cause::gnomeShortcutRefused,
                             {words("GNOME Shell refused " + chordTitle(*m_refusedLater) +
                                    ": another shortcut holds it; choose another")}};
    return std::nullopt;
}

void GnomeHotKeyService::attachedChanged() {
    // The shell forgets the grabs of a client that went, and a new shell
    // knows none: take every kept chord again.
    m_refusedLater.reset();
    for (auto& [handle, grab] : m_grabs) {
        // Dropped before anything else, also on detaching: the number belonged to the old
        // connection, and keeping it would make the destructor or unregisterHotKey release a grab
        // that is gone.
        grab.action.reset();
        if (!m_link.isAttached())
            continue;
        auto action = m_link.grabAccelerator(accelerator(grab.chord));
        if (action && *action != 0) {
            grab.action = action;
        } else {
            // The chord stays in the table, so the next attach tries it again. With several
            // refusals the last one is the one that unavailableReason names.
            m_refusedLater = grab.chord;
            AppLog::lifecycle().error("GNOME Shell refused the global shortcut " + accelerator(grab.chord));
        }
    }
    // Sent once after the loop, so listeners that ask for the reason see the result for every
    // chord.
    m_availabilityChanged.emit();
}

} // namespace leafshade
