#pragma once

#include "Gnome/GnomeShellLink.h"
#include "Platform/HotKeyService.h"
#include "Platform/MainQueue.h"
#include "Platform/Workspace.h"
#include "Support/Signal.h"

#include <map>
#include <memory>

namespace leafshade {

// The application in front on GNOME, as Leafshade's shell extension reports
// it: the shell's window tracker knows Wayland and X11 applications alike.
// Without the extension it says why it cannot tell, and reports nothing in
// front, which then counts as unknown.
class GnomeWorkspace final : public Workspace {
public:
    explicit GnomeWorkspace(GnomeShellLink& link);

    std::optional<RunningApplication> frontmostApplication() const override;
    Subscription
    onDidActivateApplication(std::function<void(const std::optional<RunningApplication>&)> handler) override {
        return m_activated.connect(std::move(handler));
    }
    // The extension reports each new focus, a closed window's included.
    Subscription onDidTerminateApplication(std::function<void()> handler) override {
        return m_terminated.connect(std::move(handler));
    }
    std::optional<ServiceReason> unavailableReason() const override;
    Subscription onAvailabilityChange(std::function<void()> handler) override {
        return m_availabilityChanged.connect(std::move(handler));
    }
    // The screens the overlay is drawn on are told by matching the shell's
    // monitors against them; until then no full-screen window is told.
    void matchScreensOf(ScreenService& screens);

    // The screens whose window in front is full screen, as the extension
    // reports the shell's monitors.
    std::optional<FullScreenWindow> frontmostFullScreenWindow() const override;
    Subscription onFullScreenChange(std::function<void()> handler) override {
        return m_fullScreenChanged.connect(std::move(handler));
    }
    std::optional<ServiceReason> fullScreenUnavailableReason() const override;

private:
    void report();

    GnomeShellLink& m_link;
    ScreenService* m_screens{};
    Subscription m_screensObservation;
    Signal<const std::optional<RunningApplication>&> m_activated;
    Signal<> m_terminated;
    Signal<> m_availabilityChanged;
    Signal<> m_fullScreenChanged;
    Subscription m_focusObservation;
    Subscription m_fullScreenObservation;
    Subscription m_attachObservation;
};

// Global shortcuts on GNOME: the extension takes each chord through the
// shell's key bindings, so it works whichever window has the keyboard,
// Wayland or X11. Without the extension a chord is kept and taken as soon as
// the extension appears; meanwhile the service says why it does not work.
// Status 1 means the shell refused the chord (another binding holds it).
class GnomeHotKeyService final : public HotKeyService {
public:
    explicit GnomeHotKeyService(GnomeShellLink& link);
    ~GnomeHotKeyService() override;
    GnomeHotKeyService(const GnomeHotKeyService&) = delete;
    GnomeHotKeyService& operator=(const GnomeHotKeyService&) = delete;

    // The shell's refusal of an accelerator, as a status.
    static constexpr int64_t refusedStatus = 1;
    // The extension did not answer.
    static constexpr int64_t noAnswerStatus = 2;

    Registration registerHotKey(const HotKeyChord& chord) override;
    void unregisterHotKey(Handle handle) override;
    Subscription installPressHandler(std::function<void()> handler) override;
    std::string_view statusKind() const override { return "GNOME Shell status"; }
    std::optional<ServiceReason> unavailableReason() const override;
    Subscription onAvailabilityChange(std::function<void()> handler) override {
        return m_availabilityChanged.connect(std::move(handler));
    }

    // The accelerator the shell is asked for: "<Control><Alt>p".
    static std::string accelerator(const HotKeyChord& chord);

private:
    struct Grab {
        HotKeyChord chord;
        // The shell's action while it holds the chord for us.
        std::optional<uint32_t> action;
    };
    void attachedChanged();

    GnomeShellLink& m_link;
    Handle m_nextHandle = 1;
    std::map<Handle, Grab> m_grabs;
    std::shared_ptr<std::function<void()>> m_pressHandler;
    // A kept chord the shell refused when the extension came back.
    std::optional<HotKeyChord> m_refusedLater;
    Signal<> m_availabilityChanged;
    Subscription m_attachObservation;
    Subscription m_activationObservation;
};

} // namespace leafshade
