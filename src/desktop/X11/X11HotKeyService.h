#pragma once

#include "Platform/HotKeyService.h"
#include "Platform/MainQueue.h"
#include "Support/Lifetime.h"
#include "Support/Signal.h"
#include "X11/X11Connection.h"

#include <map>
#include <memory>
#include <optional>
#include <vector>
#include <xcb/xcb.h>

struct _XCBKeySymbols;

namespace leafshade {

// Global hot keys as passive key grabs on the root window, over the
// program's own X connection: its events arrive through
// X11Connection::onEvent like every other event.
//
// A chord is grabbed once for every combination of Caps Lock, Num Lock and
// Scroll Lock, so it works whatever the lock state, and on every key that
// carries its letter in the current keyboard map. When the map changes
// (setxkbmap, another keyboard plugged in) the grabs move with it.
class X11HotKeyService final : public HotKeyService {
public:
    X11HotKeyService(X11Connection& connection, MainQueue& mainQueue);
    ~X11HotKeyService() override;
    X11HotKeyService(const X11HotKeyService&) = delete;
    X11HotKeyService& operator=(const X11HotKeyService&) = delete;

    // Status: the X error code of the refused grab, BadAccess (10) when
    // another client holds the chord.
    Registration registerHotKey(const HotKeyChord& chord) override;
    void unregisterHotKey(Handle handle) override;
    Subscription installPressHandler(std::function<void()> handler) override;
    std::string_view statusKind() const override { return "X11 error"; }
    // Fires when a keyboard change costs a chord (another client holds the
    // key that now carries its letter) and when a later change gives it back.
    Subscription onRegistrationChange(std::function<void(Handle, int64_t)> handler) override;

private:
    // One key with one modifier combination, as grabbed.
    struct Variant {
        xcb_keycode_t keycode;
        uint16_t modifiers;
        bool operator==(const Variant&) const = default;
    };
    struct Grab {
        HotKeyChord chord;
        std::vector<Variant> taken;
        // The X error that cost the chord at the last keyboard change; 0
        // while it is held.
        int64_t lostStatus = 0;
    };

    void loadKeyboard();
    void keyboardChanged();
    void reloadKeyboard();
    // Grabs every variant of `chord`; on a refusal releases those taken and
    // answers the error code, else 0.
    // The key and modifier combinations that make up the chord in the
    // current keymap: each key carrying the letter, with every combination
    // of the lock modifiers.
    std::vector<Variant> variants(const HotKeyChord& chord) const;
    // Grabs the variants, adding each one taken to `taken`; on the first
    // refusal lets go of what this call took and answers the X error code.
    int64_t grab(const std::vector<Variant>& variants, std::vector<Variant>& taken);
    int64_t grab(const HotKeyChord& chord, std::vector<Variant>& taken);
    void ungrab(std::vector<Variant>& taken);
    uint16_t modifierMask(const HotKeyChord& chord) const;
    std::vector<xcb_keycode_t> keycodes(uint32_t keysym) const;
    void handleEvent(const xcb_generic_event_t& event);
    void handleKey(const xcb_key_press_event_t& event, bool isPress);

    X11Connection& m_connection;
    _XCBKeySymbols* m_keySymbols = nullptr;
    std::optional<uint8_t> m_xkbEventBase;
    // Modifier bits as the current modifier map assigns them.
    uint16_t m_altMask = XCB_MOD_MASK_1;
    uint16_t m_superMask = XCB_MOD_MASK_4;
    uint16_t m_numLockMask = 0;
    uint16_t m_scrollLockMask = 0;
    Handle m_nextHandle = 1;
    std::map<Handle, Grab> m_grabs;
    Signal<Handle, int64_t> m_registrationChanged;
    std::shared_ptr<std::function<void()>> m_pressHandler;
    // The grabbed key now held down, and when the last one was let go: an
    // autorepeat the server does not mark comes as a release and a press
    // with one timestamp.
    std::optional<xcb_keycode_t> m_heldKey;
    std::optional<xcb_timestamp_t> m_lastReleaseTime;
    // One setxkbmap sends several notifications; the keyboard is read
    // again once, after them.
    CoalescedTask m_reloadKeyboard;
    Lifetime m_lifetime;
    Subscription m_events;
};

} // namespace leafshade
