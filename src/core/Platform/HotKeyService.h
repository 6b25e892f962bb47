#pragma once

#include "State/HotKeyBinding.h"
#include "State/ServiceReason.h"
#include "Support/Subscription.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace leafshade {

// The window system's global hot keys: chords that reach this program
// whichever application has the keyboard.
class HotKeyService {
public:
    // Names one registration; meaningful only to the service that made it.
    using Handle = uint64_t;

    // When the window system gives its verdict on a registration.
    enum class Answer {
        // In the Registration itself.
        now,
        // After registerHotKey() returned (the desktop may ask the user
        // first): the Registration carries status 0 and a handle, and one
        // onRegistrationChange() for that handle brings the verdict, 0 for
        // granted or the status of the refusal.
        later,
    };

    struct Registration {
        // 0 when the chord is registered; otherwise the window system's own
        // code for why not, and `handle` means nothing.
        int64_t status = 0;
        Handle handle = 0;
        Answer answer = Answer::now;
    };

    virtual ~HotKeyService() = default;

    // Takes the chord system-wide for this program.
    virtual Registration registerHotKey(const HotKeyChord& chord) = 0;
    // Frees a chord that registerHotKey() took.
    virtual void unregisterHotKey(Handle handle) = 0;
    // From now until the token goes, every press of a registered chord calls
    // `handler` on the main thread. A chord held down calls it once.
    virtual Subscription installPressHandler(std::function<void()> handler) = 0;
    // What the numbers in Registration::status are, for messages: "X11 error".
    virtual std::string_view statusKind() const = 0;
    // The whole message for the refusal just answered (in the Registration,
    // or in the onRegistrationChange() being delivered), where the service
    // knows better than "it may be used by another app": the user declined
    // when the desktop asked, the desktop can bind no shortcut at all. None
    // gives the usual message. `chordTitle` is the chord as the user chose
    // it ("Ctrl+Alt+P").
    virtual std::optional<std::string> refusalMessage(std::string_view chordTitle, int64_t status) const {
        (void)chordTitle;
        (void)status;
        return std::nullopt;
    }

    // Why registered chords do not reach this program right now, in words
    // for the user (the desktop needs something it lacks); none while they
    // do. A service that can be missing pieces says so instead of claiming
    // to work.
    virtual std::optional<ServiceReason> unavailableReason() const { return std::nullopt; }
    // Where the desktop, not this program, decides which keys trigger the
    // shortcut (the portal's shortcuts): the keys it assigned, in the
    // desktop's words made readable ("Ctrl+Shift+F9"); none where the chord
    // registered is the chord in force, or nothing is assigned yet.
    virtual std::optional<std::string> assignedTrigger() const { return std::nullopt; }
    // Fires when unavailableReason() or assignedTrigger() changes; never
    // inside the subscribe call.
    virtual Subscription onAvailabilityChange(std::function<void()>) { return {}; }
    // Fires when a registered chord stops working by itself, with a status
    // as in Registration (the keyboard map changed and another program holds
    // the key that now carries the letter), and with 0 once the service has
    // taken it again. The handle stays registered meanwhile. Services whose
    // registrations cannot change by themselves never fire.
    virtual Subscription onRegistrationChange(std::function<void(Handle, int64_t status)> handler) {
        (void)handler;
        return {};
    }
};

} // namespace leafshade
