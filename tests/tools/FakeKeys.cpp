// Presses key chords on KWin through its fake-input interface, as a
// keyboard would: the modifiers down in order, the key down and up, the
// modifiers up in reverse. KWin offers the interface only to a program
// whose desktop file grants it (X-KDE-Wayland-Interfaces); the tests
// install one naming this program.
//
//   leafshade-fake-keys [--hold=MS] CHORD...
//                                    CHORD like ctrl+alt+p or super+shift+p;
//                                    each held down MS milliseconds (the
//                                    compositor's key repeat starts meanwhile)

#include "fake-input-subset-client-protocol.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <linux/input-event-codes.h>
#include <optional>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>
#include <wayland-client.h>

namespace {

// Filled in by global() during the first round trip in main; still null afterwards if the
// compositor did not announce a usable interface.
org_kde_kwin_fake_input* fakeInput = nullptr;

void global(void*, wl_registry* registry, uint32_t name, char const* interface, uint32_t version) {
    // Binding above the advertised version is a protocol error, so older offers are skipped; newer
    // ones are still bound at 4.
    if (std::strcmp(interface, org_kde_kwin_fake_input_interface.name) == 0 && version >= 4)
        fakeInput = static_cast<org_kde_kwin_fake_input*>(
            wl_registry_bind(registry, name, &org_kde_kwin_fake_input_interface, 4));
}
// libwayland aborts when an event arrives for a null listener entry, so removals need a handler
// even though they are ignored.
void globalRemove(void*, wl_registry*, uint32_t) {}

std::optional<uint32_t> keyCode(std::string name) {
    for (auto& c : name)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (name == "ctrl")
        return KEY_LEFTCTRL;
    if (name == "alt")
        return KEY_LEFTALT;
    if (name == "shift")
        return KEY_LEFTSHIFT;
    if (name == "super")
        return KEY_LEFTMETA;
    // The letters in the order of their evdev codes, row by row.
    static constexpr std::pair<char, uint32_t> letters[] = {
        {'q', KEY_Q}, {'w', KEY_W}, {'e', KEY_E}, {'r', KEY_R}, {'t', KEY_T}, {'y', KEY_Y}, {'u', KEY_U},
        {'i', KEY_I}, {'o', KEY_O}, {'p', KEY_P}, {'a', KEY_A}, {'s', KEY_S}, {'d', KEY_D}, {'f', KEY_F},
        {'g', KEY_G}, {'h', KEY_H}, {'j', KEY_J}, {'k', KEY_K}, {'l', KEY_L}, {'z', KEY_Z}, {'x', KEY_X},
        {'c', KEY_C}, {'v', KEY_V}, {'b', KEY_B}, {'n', KEY_N}, {'m', KEY_M}};
    if (name.size() == 1) {
        for (auto [letter, code] : letters) {
            if (letter == name[0])
                return code;
        }
    }
    // The function keys: F1 to F10 in a row, F11 and F12 elsewhere.
    static constexpr uint32_t functionKeys[] = {KEY_F1, KEY_F2, KEY_F3, KEY_F4,  KEY_F5,  KEY_F6,
                                                KEY_F7, KEY_F8, KEY_F9, KEY_F10, KEY_F11, KEY_F12};
    if (name.size() >= 2 && name[0] == 'f') {
        int const number = std::atoi(name.c_str() + 1);
        if (number >= 1 && number <= 12)
            return functionKeys[number - 1];
    }
    return std::nullopt;
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s CHORD...\n", argv[0]);
        return 2;
    }
    std::vector<std::vector<uint32_t>> chords;
    unsigned holdMilliseconds = 0;
    // All chords are parsed before connecting, so an unknown key in the last one means that
    // nothing is pressed at all.
    for (int i = 1; i < argc; ++i) {
        // The hold time applies to all chords wherever the option stands, because pressing starts
        // only after this loop; the last one given wins.
        if (std::strncmp(argv[i], "--hold=", 7) == 0) {
            holdMilliseconds = static_cast<unsigned>(std::stoul(argv[i] + 7));
            continue;
        }
        std::vector<uint32_t> keys;
        std::stringstream parts(argv[i]);
        std::string part;
        // "ctrl+alt+p" becomes KEY_LEFTCTRL, KEY_LEFTALT, KEY_P, kept in the order typed.
        while (std::getline(parts, part, '+')) {
            auto code = keyCode(part);
            if (!code) {
                std::fprintf(stderr, "unknown key \"%s\"\n", part.c_str());
                return 2;
            }
            keys.push_back(*code);
        }
        chords.push_back(keys);
    }
    wl_display* display = wl_display_connect(nullptr);
    if (!display) {
        std::fprintf(stderr, "cannot connect to the compositor\n");
        return 1;
    }
    static constexpr wl_registry_listener listener{.global = global, .global_remove = globalRemove};
    wl_registry* registry = wl_display_get_registry(display);
    wl_registry_add_listener(registry, &listener, nullptr);
    // The registry announces its globals during this round trip, so fakeInput can be judged as
    // soon as it returns.
    wl_display_roundtrip(display);
    if (!fakeInput) {
        std::fprintf(stderr,
                     "the compositor does not offer org_kde_kwin_fake_input (version 4) to this program\n");
        return 1;
    }
    // Has to come before the key requests: the client introduces itself before it sends input.
    org_kde_kwin_fake_input_authenticate(fakeInput, "Leafshade tests", "Press the global shortcut");
    for (auto const& keys : chords) {
        // Modifiers get no special treatment, so the chord must list them first; "p+ctrl" would
        // press p alone and then ctrl.
        for (auto key : keys)
            org_kde_kwin_fake_input_keyboard_key(fakeInput, key, WL_KEYBOARD_KEY_STATE_PRESSED);
        // Requests sit in the client's buffer until flushed. Without this round trip the sleep
        // would pass before the compositor saw the presses, and the hold would have no length.
        if (holdMilliseconds > 0) {
            wl_display_roundtrip(display);
            ::usleep(holdMilliseconds * 1000);
        }
        for (auto key = keys.rbegin(); key != keys.rend(); ++key)
            org_kde_kwin_fake_input_keyboard_key(fakeInput, *key, WL_KEYBOARD_KEY_STATE_RELEASED);
        wl_display_roundtrip(display);
    }
    // A connection error is permanent in libwayland, so this last round trip also reports a
    // failure from any earlier chord.
    int const status = wl_display_roundtrip(display) < 0 ? 1 : 0;
    org_kde_kwin_fake_input_destroy(fakeInput);
    wl_registry_destroy(registry);
    wl_display_disconnect(display);
    return status;
}
