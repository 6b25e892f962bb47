#include "X11/X11HotKeyService.h"

#include "Support/AppLog.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <xcb/xcb_keysyms.h>
// The XKB header names a field after a C++ keyword.
#define explicit explicit_
#include <xcb/xkb.h>
#undef explicit

namespace leafshade {

namespace {

// Keysyms of the X protocol's Latin-1 and function-key sets.
constexpr xcb_keysym_t keysymNumLock = 0xff7f;
constexpr xcb_keysym_t keysymScrollLock = 0xff14;
constexpr xcb_keysym_t keysymMetaL = 0xffe7;
constexpr xcb_keysym_t keysymMetaR = 0xffe8;
constexpr xcb_keysym_t keysymAltL = 0xffe9;
constexpr xcb_keysym_t keysymAltR = 0xffea;
constexpr xcb_keysym_t keysymSuperL = 0xffeb;
constexpr xcb_keysym_t keysymSuperR = 0xffec;

// The eight core modifiers a grab can name; buttons and the XKB group share
// the state field's upper bits and play no part in a chord.
constexpr uint16_t coreModifierBits = 0xff;

} // namespace

X11HotKeyService::X11HotKeyService(X11Connection& connection, MainQueue& mainQueue)
    : m_connection(connection)
    , m_reloadKeyboard(mainQueue, [this] { reloadKeyboard(); }) {
    auto* c = m_connection.get();
    // XKB tells us when the keyboard is replaced (setxkbmap, a new device)
    // and marks autorepeat so that a held chord is not a stream of presses.
    // Without it the core MappingNotify and timestamp pairing still do.
    auto xkb = m_connection.reply(xcb_xkb_use_extension_reply,
                                  xcb_xkb_use_extension(c, XCB_XKB_MAJOR_VERSION, XCB_XKB_MINOR_VERSION),
                                  "asking for XKB", ExpectedX11Errors::any);
    auto const* xkbData = xcb_get_extension_data(c, &xcb_xkb_id);
    if (xkb && xkb->supported && xkbData && xkbData->present) {
        m_xkbEventBase = xkbData->first_event;
        uint16_t const events = XCB_XKB_EVENT_TYPE_NEW_KEYBOARD_NOTIFY | XCB_XKB_EVENT_TYPE_MAP_NOTIFY;
        xcb_xkb_select_events(c, XCB_XKB_ID_USE_CORE_KBD, events, 0, events, 0xff, 0xff, nullptr);
        // Nobody waits for the answer: without the flag a held chord still
        // counts once, through the timestamp pairing.
        xcb_discard_reply(c, xcb_xkb_per_client_flags(c, XCB_XKB_ID_USE_CORE_KBD,
                                                      XCB_XKB_PER_CLIENT_FLAG_DETECTABLE_AUTO_REPEAT,
                                                      XCB_XKB_PER_CLIENT_FLAG_DETECTABLE_AUTO_REPEAT, 0, 0, 0)
                                 .sequence);
    }
    loadKeyboard();
    m_events = m_connection.onEvent([this](const xcb_generic_event_t& event) { handleEvent(event); });
    m_connection.scheduleDispatch();
}

X11HotKeyService::~X11HotKeyService() {
    m_lifetime.end();
    m_events.cancel();
    for (auto& [handle, grabbed] : m_grabs)
        ungrab(grabbed.taken);
    m_connection.flush();
    if (m_keySymbols)
        xcb_key_symbols_free(m_keySymbols);
}

void X11HotKeyService::loadKeyboard() {
    auto* c = m_connection.get();
    if (m_keySymbols)
        xcb_key_symbols_free(m_keySymbols);
    m_keySymbols = xcb_key_symbols_alloc(c);

    // Which modifier bit Num Lock, Scroll Lock, Alt and Super sit on is the
    // keymap's choice; read it instead of assuming Mod2, Mod1 and Mod4.
    m_altMask = XCB_MOD_MASK_1;
    m_superMask = XCB_MOD_MASK_4;
    m_numLockMask = 0;
    m_scrollLockMask = 0;
    auto mapping = m_connection.reply(xcb_get_modifier_mapping_reply, xcb_get_modifier_mapping(c),
                                      "reading the modifier keys");
    if (!mapping || !m_keySymbols)
        return;
    auto const* keys = xcb_get_modifier_mapping_keycodes(mapping.get());
    int const perModifier = mapping->keycodes_per_modifier;
    std::optional<uint16_t> alt;
    std::optional<uint16_t> super;
    // Shift, Lock and Control are fixed; Mod1 to Mod5 are assigned.
    for (int modifier = 3; modifier < 8; ++modifier) {
        auto const bit = static_cast<uint16_t>(1u << modifier);
        for (int i = 0; i < perModifier; ++i) {
            xcb_keycode_t const keycode = keys[modifier * perModifier + i];
            if (keycode == 0)
                continue;
            for (int column = 0; column < 4; ++column) {
                auto const keysym = xcb_key_symbols_get_keysym(m_keySymbols, keycode, column);
                if (keysym == keysymNumLock)
                    m_numLockMask |= bit;
                else if (keysym == keysymScrollLock)
                    m_scrollLockMask |= bit;
                else if ((keysym == keysymAltL || keysym == keysymAltR || keysym == keysymMetaL ||
                          keysym == keysymMetaR) &&
                         !alt)
                    alt = bit;
                else if ((keysym == keysymSuperL || keysym == keysymSuperR) && !super)
                    super = bit;
            }
        }
    }
    m_altMask = alt.value_or(XCB_MOD_MASK_1);
    m_superMask = super.value_or(XCB_MOD_MASK_4);
}

uint16_t X11HotKeyService::modifierMask(const HotKeyChord& chord) const {
    uint16_t mask = 0;
    if (chord.has(KeyModifier::shift))
        mask |= XCB_MOD_MASK_SHIFT;
    if (chord.has(KeyModifier::control))
        mask |= XCB_MOD_MASK_CONTROL;
    if (chord.has(KeyModifier::alt))
        mask |= m_altMask;
    if (chord.has(KeyModifier::super))
        mask |= m_superMask;
    return mask;
}

std::vector<xcb_keycode_t> X11HotKeyService::keycodes(uint32_t keysym) const {
    std::vector<xcb_keycode_t> result;
    if (!m_keySymbols)
        return result;
    X11Reply<xcb_keycode_t> found(xcb_key_symbols_get_keycode(m_keySymbols, keysym));
    for (auto* code = found.get(); code && *code != XCB_NO_SYMBOL; ++code) {
        if (std::find(result.begin(), result.end(), *code) == result.end())
            result.push_back(*code);
    }
    return result;
}

std::vector<X11HotKeyService::Variant> X11HotKeyService::variants(const HotKeyChord& chord) const {
    uint16_t const modifiers = modifierMask(chord);
    // Every combination of the lock modifiers the keymap has, except any
    // the chord itself uses.
    std::vector<uint16_t> locks;
    for (uint16_t lock : {uint16_t{XCB_MOD_MASK_LOCK}, m_numLockMask, m_scrollLockMask}) {
        if (lock && !(lock & modifiers) && std::find(locks.begin(), locks.end(), lock) == locks.end())
            locks.push_back(lock);
    }
    std::vector<Variant> result;
    for (auto keycode : keycodes(chord.keysym)) {
        for (unsigned subset = 0; subset < (1u << locks.size()); ++subset) {
            uint16_t mask = modifiers;
            for (size_t i = 0; i < locks.size(); ++i) {
                if (subset & (1u << i))
                    mask |= locks[i];
            }
            result.push_back({keycode, mask});
        }
    }
    return result;
}

int64_t X11HotKeyService::grab(const std::vector<Variant>& variants, std::vector<Variant>& taken) {
    auto* c = m_connection.get();
    std::vector<std::pair<Variant, xcb_void_cookie_t>> requests;
    for (auto const& variant : variants) {
        requests.push_back(
            {variant, xcb_grab_key_checked(c, 0, m_connection.root(), variant.modifiers, variant.keycode,
                                           XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC)});
    }
    // All requests go out before the first answer is awaited: one round trip.
    int64_t status = 0;
    std::vector<Variant> added;
    for (auto& [variant, cookie] : requests) {
        // A chord another client holds answers BadAccess: the caller's
        // status, not a fault.
        if (auto error = m_connection.check(cookie, "taking the global shortcut", ExpectedX11Errors::any)) {
            if (status == 0)
                status = error->code;
        } else {
            added.push_back(variant);
        }
    }
    if (status != 0)
        ungrab(added);
    taken.insert(taken.end(), added.begin(), added.end());
    return status;
}

int64_t X11HotKeyService::grab(const HotKeyChord& chord, std::vector<Variant>& taken) {
    return grab(variants(chord), taken);
}

void X11HotKeyService::ungrab(std::vector<Variant>& taken) {
    for (auto const& variant : taken)
        xcb_ungrab_key(m_connection.get(), variant.keycode, m_connection.root(), variant.modifiers);
    taken.clear();
    m_connection.flush();
}

HotKeyService::Registration X11HotKeyService::registerHotKey(const HotKeyChord& chord) {
    Grab grabbed{chord, {}};
    // A keymap without the letter takes nothing now; the grab follows once
    // a keymap with it is loaded.
    if (auto status = grab(chord, grabbed.taken); status != 0)
        return {status, 0};
    auto handle = m_nextHandle++;
    m_grabs.emplace(handle, std::move(grabbed));
    return {0, handle};
}

void X11HotKeyService::unregisterHotKey(Handle handle) {
    auto found = m_grabs.find(handle);
    if (found == m_grabs.end())
        return;
    ungrab(found->second.taken);
    m_grabs.erase(found);
    m_heldKey.reset();
}

Subscription X11HotKeyService::installPressHandler(std::function<void()> handler) {
    auto slot = std::make_shared<std::function<void()>>(std::move(handler));
    m_pressHandler = slot;
    return Subscription([this, slot, alive = m_lifetime.watch()] {
        if (alive && m_pressHandler == slot)
            m_pressHandler.reset();
    });
}

Subscription X11HotKeyService::onRegistrationChange(std::function<void(Handle, int64_t)> handler) {
    return m_registrationChanged.connect(std::move(handler));
}

void X11HotKeyService::keyboardChanged() {
    m_reloadKeyboard.request();
}

void X11HotKeyService::reloadKeyboard() {
    m_heldKey.reset();
    loadKeyboard();
    // Told once every grab is settled: a handler may unregister.
    std::vector<std::pair<Handle, int64_t>> changes;
    for (auto& [handle, grabbed] : m_grabs) {
        // A key that still carries the letter keeps its grab throughout:
        // letting go and grabbing again would leave a moment in which
        // another client could take the chord. New keys are grabbed
        // before the old ones are let go, for the same reason.
        auto const wanted = variants(grabbed.chord);
        std::vector<Variant> kept;
        std::vector<Variant> missing;
        std::vector<Variant> stale;
        for (auto const& variant : wanted)
            (std::ranges::find(grabbed.taken, variant) != grabbed.taken.end() ? kept : missing)
                .push_back(variant);
        for (auto const& variant : grabbed.taken) {
            if (std::ranges::find(wanted, variant) == wanted.end())
                stale.push_back(variant);
        }
        auto const status = grab(missing, kept);
        ungrab(stale);
        grabbed.taken = std::move(kept);
        if (status != 0) {
            // Half a chord is no shortcut: let the rest go too. The grab
            // stays listed, so the next keyboard change tries again.
            ungrab(grabbed.taken);
            if (grabbed.lostStatus == 0) {
                AppLog::lifecycle().error(
                    "Could not take the global shortcut again after the keyboard changed (X11 error " +
                    std::to_string(status) + "); trying again at the next change");
                changes.emplace_back(handle, status);
            }
            grabbed.lostStatus = status;
        } else if (grabbed.lostStatus != 0) {
            AppLog::lifecycle().info("Took the global shortcut again after the keyboard changed");
            grabbed.lostStatus = 0;
            changes.emplace_back(handle, 0);
        }
    }
    for (auto const& [handle, status] : changes) {
        if (m_grabs.contains(handle))
            m_registrationChanged.emit(handle, status);
    }
}

void X11HotKeyService::handleEvent(const xcb_generic_event_t& event) {
    auto const type = event.response_type & 0x7f;
    switch (type) {
    case XCB_KEY_PRESS:
        handleKey(reinterpret_cast<const xcb_key_press_event_t&>(event), true);
        return;
    case XCB_KEY_RELEASE:
        handleKey(reinterpret_cast<const xcb_key_press_event_t&>(event), false);
        return;
    case XCB_MAPPING_NOTIFY: {
        auto const& mapping = reinterpret_cast<const xcb_mapping_notify_event_t&>(event);
        if (mapping.request == XCB_MAPPING_KEYBOARD || mapping.request == XCB_MAPPING_MODIFIER)
            keyboardChanged();
        return;
    }
    default:
        break;
    }
    if (m_xkbEventBase && type == *m_xkbEventBase) {
        // The XKB events share one code and tell themselves apart here.
        auto const xkbType = reinterpret_cast<const xcb_xkb_new_keyboard_notify_event_t&>(event).xkbType;
        if (xkbType == XCB_XKB_NEW_KEYBOARD_NOTIFY || xkbType == XCB_XKB_MAP_NOTIFY)
            keyboardChanged();
    }
}

void X11HotKeyService::handleKey(const xcb_key_press_event_t& event, bool isPress) {
    if (event.event != m_connection.root())
        return;
    uint16_t const ignored = XCB_MOD_MASK_LOCK | m_numLockMask | m_scrollLockMask;
    bool isChord = false;
    for (auto const& [handle, grabbed] : m_grabs) {
        for (auto const& variant : grabbed.taken) {
            if (variant.keycode == event.detail &&
                (variant.modifiers & ~ignored) == (event.state & coreModifierBits & ~ignored))
                isChord = true;
        }
    }
    if (!isPress) {
        // Released with or without its modifiers still held.
        if (m_heldKey == event.detail) {
            m_heldKey.reset();
            m_lastReleaseTime = event.time;
        }
        return;
    }
    if (!isChord)
        return;
    bool const isRepeat = m_heldKey == event.detail || m_lastReleaseTime == event.time;
    m_heldKey = event.detail;
    if (isRepeat)
        return;
    if (auto handler = m_pressHandler)
        (*handler)();
}

} // namespace leafshade
