/*
 * Turns key chords into text and text into chords, all through one table of the keys a chord may
 * use. parseChord splits typed or stored text into modifiers and one key, looks the key up and
 * passes the result to chordRefusal, so text never yields a chord those rules reject. In the other
 * direction chordTitle writes the form people read and chordKeys the form that is stored. The
 * binding functions add the choices that are not a typed chord, such as no shortcut at all. The
 * table is built on first use and not changed afterwards.
 */
#include "State/HotKeyBinding.h"

#include <algorithm>
#include <cctype>

namespace leafshade {

namespace {

// Each row holds a keysym and four spellings: the title shown, the stored word, the keysym's name
// and Qt's name. Letters are listed under their lowercase code only, so P is found as 0x70 and a
// lookup of 0x50 finds nothing.
std::vector<ChordKey> makeChordKeys() {
    // Names that must outlive the table: built once, never freed.
    static std::array<std::string, 26> letterTitles;
    static std::array<std::string, 26> letterWords;
    static std::array<std::string, 10> digits;
    static std::array<std::string, 24> functionTitles;
    static std::array<std::string, 24> functionWords;

    std::vector<ChordKey> keys;
    for (int i = 0; i < 26; ++i) {
        letterTitles[i] = std::string(1, static_cast<char>('A' + i));
        letterWords[i] = std::string(1, static_cast<char>('a' + i));
        keys.push_back({static_cast<uint32_t>('a' + i), letterTitles[i], letterWords[i], letterWords[i],
                        letterTitles[i]});
    }
    for (int i = 0; i < 10; ++i) {
        digits[i] = std::string(1, static_cast<char>('0' + i));
        keys.push_back({static_cast<uint32_t>('0' + i), digits[i], digits[i], digits[i], digits[i]});
    }
    // The function keys have consecutive keysyms, so i = 11 gives F12 at f1 + 11.
    for (int i = 0; i < 24; ++i) {
        functionTitles[i] = "F" + std::to_string(i + 1);
        functionWords[i] = "f" + std::to_string(i + 1);
        keys.push_back({Keysym::f1 + static_cast<uint32_t>(i), functionTitles[i], functionWords[i],
                        functionTitles[i], functionTitles[i]});
    }
    // Where the names differ, each is accepted when parsing: Page Up is also "pageup", "prior" and
    // "pgup". The stored word spells punctuation out, so a stored chord says "minus" instead of a
    // sign that can also be a separator.
    static constexpr ChordKey named[] = {
        {0x20, "Space", "space", "space", "Space"},
        {0xff0d, "Return", "return", "Return", "Return"},
        {0xff09, "Tab", "tab", "Tab", "Tab"},
        {0xff08, "Backspace", "backspace", "BackSpace", "Backspace"},
        {0xff63, "Insert", "insert", "Insert", "Ins"},
        {0xffff, "Delete", "delete", "Delete", "Del"},
        {0xff50, "Home", "home", "Home", "Home"},
        {0xff57, "End", "end", "End", "End"},
        {0xff55, "Page Up", "pageup", "Prior", "PgUp"},
        {0xff56, "Page Down", "pagedown", "Next", "PgDown"},
        {0xff51, "Left", "left", "Left", "Left"},
        {0xff52, "Up", "up", "Up", "Up"},
        {0xff53, "Right", "right", "Right", "Right"},
        {0xff54, "Down", "down", "Down", "Down"},
        {0xff61, "Print", "print", "Print", "Print"},
        {0xff13, "Pause", "pause", "Pause", "Pause"},
        {0x2d, "-", "minus", "minus", "-"},
        {0x3d, "=", "equal", "equal", "="},
        {0x5b, "[", "bracketleft", "bracketleft", "["},
        {0x5d, "]", "bracketright", "bracketright", "]"},
        {0x3b, ";", "semicolon", "semicolon", ";"},
        {0x27, "'", "apostrophe", "apostrophe", "'"},
        {0x60, "`", "grave", "grave", "`"},
        {0x5c, "\\", "backslash", "backslash", "\\"},
        {0x2c, ",", "comma", "comma", ","},
        {0x2e, ".", "period", "period", "."},
        {0x2f, "/", "slash", "slash", "/"},
    };
    keys.insert(keys.end(), std::begin(named), std::end(named));
    return keys;
}

std::string lowered(std::string_view text) {
    std::string result(text);
    // The unsigned char parameter matters: std::tolower is undefined for most negative values,
    // which a plain char can hold for bytes of non-ASCII text.
    std::ranges::transform(result, result.begin(), [](unsigned char c) { return std::tolower(c); });
    return result;
}

// Spaces inside names go too, so "Ctrl + Page Up" becomes "Ctrl+PageUp", and the title "Page Up"
// can be compared in the same form.
std::string withoutSpaces(std::string_view text) {
    std::string result;
    for (char c : text) {
        if (c != ' ' && c != '\t')
            result += c;
    }
    return result;
}

struct ModifierWord {
    std::string_view word;
    KeyModifier modifier;
};

// Words must be lowercase here, as they are compared with lowered input. Several spellings share
// one modifier, so "ctrl+control+p" is refused for naming a modifier twice.
constexpr ModifierWord modifierWords[] = {
    {"ctrl", KeyModifier::control},  {"control", KeyModifier::control}, {"ctl", KeyModifier::control},
    {"alt", KeyModifier::alt},       {"option", KeyModifier::alt},      {"super", KeyModifier::super},
    {"meta", KeyModifier::super},    {"logo", KeyModifier::super},      {"win", KeyModifier::super},
    {"command", KeyModifier::super}, {"mod4", KeyModifier::super},      {"shift", KeyModifier::shift},
};

// The upper end is exclusive: f1 + 23 is F24, the last one accepted.
bool isFunctionKey(uint32_t keysym) {
    return keysym >= Keysym::f1 && keysym < Keysym::f1 + 24;
}

// Modifiers come out in one fixed order whatever order they were typed in, so "shift+ctrl+f12" is
// written back as "ctrl+shift+f12". isStored picks the spelling of the modifiers, and keyName
// supplies that of the key.
template<typename Name> std::string joined(const HotKeyChord& chord, Name&& keyName, bool isStored) {
    std::string text;
    auto add = [&](KeyModifier modifier, std::string_view shown, std::string_view stored) {
        if (chord.has(modifier))
            text.append(isStored ? stored : shown).append("+");
    };
    add(KeyModifier::control, "Ctrl", "ctrl");
    add(KeyModifier::alt, "Alt", "alt");
    add(KeyModifier::super, "Super", "super");
    add(KeyModifier::shift, "Shift", "shift");
    return text + std::string(keyName(chord.keysym));
}

} // namespace

const std::vector<ChordKey>& chordKeyTable() {
    // The vector must stay unchanged once built: chordKey hands out pointers into it.
    static const std::vector<ChordKey> keys = makeChordKeys();
    return keys;
}

// Null for a keysym outside the table, so callers test the result before using it.
const ChordKey* chordKey(uint32_t keysym) {
    auto const& keys = chordKeyTable();
    auto found = std::ranges::find(keys, keysym, &ChordKey::keysym);
    return found == keys.end() ? nullptr : &*found;
}

std::string chordTitle(const HotKeyChord& chord) {
    return joined(
        chord,
        [](uint32_t keysym) -> std::string {
            auto const* key = chordKey(keysym);
            return key ? std::string(key->title) : "?";
        },
        false);
}

// Uses the word column, which parseChord accepts, so a chord that passes chordRefusal reads back
// as the same chord. A key outside the table becomes "?", which does not parse.
std::string chordKeys(const HotKeyChord& chord) {
    return joined(
        chord,
        [](uint32_t keysym) -> std::string {
            auto const* key = chordKey(keysym);
            return key ? std::string(key->word) : "?";
        },
        true);
}

// Returns the reason for refusing, or nothing when the chord is acceptable. The key is checked
// first, so the last message can show its title.
std::optional<std::string> chordRefusal(const HotKeyChord& chord) {
    auto const* key = chordKey(chord.keysym);
    if (!key)
        return std::string("Leafshade cannot take that key as a shortcut");
    if ((chord.modifiers & ~allKeyModifiers) != 0)
        return std::string("the chord has a modifier Leafshade does not know");
    // Function keys type no text, so they may stand alone or with Shift: F12 and Shift+F12 pass
    // here, while Shift+P goes on to be refused below.
    if (isFunctionKey(chord.keysym))
        return std::nullopt;
    auto const commanding = static_cast<uint8_t>((KeyModifier::control | KeyModifier::alt) |
                                                 static_cast<uint8_t>(KeyModifier::super));
    if ((chord.modifiers & commanding) == 0) {
        return chordTitle(chord) +
               " needs Ctrl, Alt or Super with it: taken for the whole desktop, the key could no longer be "
               "typed anywhere";
    }
    return std::nullopt;
}

ErrorOr<HotKeyChord> parseChord(std::string_view text) {
    auto const whole = withoutSpaces(text);
    if (whole.empty())
        return Error::withMessage("no chord given");
    // One separator throughout: "-" only where there is no "+" at all
    // ("control-option-p"); "ctrl+-" is Ctrl and the minus key.
    auto const separator = whole.find('+') != std::string::npos || whole == "-" ? '+' : '-';
    HotKeyChord chord;
    std::optional<uint32_t> keysym;
    size_t start = 0;
    // The comparison includes the size so that a trailing separator gets one more round: "ctrl+"
    // has length 5, start reaches 5, and the empty word is reported. After an ordinary last word
    // start is size + 1 and the loop ends.
    while (start <= whole.size()) {
        auto end = whole.find(separator, start);
        if (end == std::string::npos)
            end = whole.size();
        // For "Ctrl+Shift+F12" the rounds start at 0, 5 and 11 and give "ctrl", "shift" and "f12".
        auto const word = lowered(std::string_view(whole).substr(start, end - start));
        if (word.empty())
            return Error::withMessage("\"" + std::string(text) + "\" has an empty part between its \"+\"");
        auto modifier = std::ranges::find(modifierWords, word, &ModifierWord::word);
        if (modifier != std::end(modifierWords)) {
            if (keysym)
                return Error::withMessage("\"" + std::string(text) + "\" names a modifier after its key");
            if (chord.has(modifier->modifier))
                return Error::withMessage("\"" + std::string(text) + "\" names a modifier twice");
            chord.modifiers |= static_cast<uint8_t>(modifier->modifier);
        } else {
            if (keysym)
                return Error::withMessage("\"" + std::string(text) + "\" names more than one key");
            auto const& keys = chordKeyTable();
            // The word is already lowercase and free of spaces, so the names are brought to that
            // form before comparing. The stored word is compared as it stands and must therefore
            // be lowercase in the table.
            auto found = std::ranges::find_if(keys, [&](const ChordKey& key) {
                return word == key.word || word == lowered(withoutSpaces(key.title)) ||
                       word == lowered(key.keysymName) || word == lowered(key.qtName);
            });
            if (found == keys.end()) {
                return Error::withMessage("\"" + word +
                                          "\" is not a key Leafshade can take (letters, digits, " +
                                          "F1 to F24, Space, Return, Tab, the arrow and editing keys)");
            }
            keysym = found->keysym;
        }
        start = end + 1;
    }
    if (!keysym)
        return Error::withMessage("\"" + std::string(text) + "\" has modifiers but no key");
    chord.keysym = *keysym;
    // Well-formed text can still name a chord that is not allowed: "shift+p" gets this far and is
    // refused here.
    if (auto refusal = chordRefusal(chord))
        return Error::withMessage(*refusal);
    return chord;
}

std::optional<HotKeyBinding> hotKeyBindingFromStored(std::string_view choice,
                                                     std::optional<std::string_view> chord) {
    // The chord text counts only with the custom choice and is ignored with another. For a custom
    // choice, a chord that is absent or does not parse yields nothing, leaving the fallback to the
    // caller.
    if (choice != customHotKeyStoredValue)
        return hotKeyBindingFromStoredValue(choice);
    if (!chord)
        return std::nullopt;
    auto parsed = parseChord(*chord);
    if (parsed.isError())
        return std::nullopt;
    return HotKeyBinding::custom(parsed.value());
}

// The "none" given for a binding without a chord is a word parseHotKeyBinding reads back as
// disabled.
std::string keys(HotKeyBinding binding) {
    auto const registered = binding.chord();
    return registered ? chordKeys(*registered) : std::string("none");
}

ErrorOr<HotKeyBinding> parseHotKeyBinding(std::string_view text) {
    auto const word = lowered(withoutSpaces(text));
    if (word == "none" || word == storedValue(HotKeyBinding::disabled))
        return HotKeyBinding::disabled;
    // Passes the text as given, not the lowered word, so that error messages quote the person's
    // own spelling.
    auto chord = parseChord(text);
    if (chord.isError())
        return chord.error();
    return HotKeyBinding::custom(chord.value());
}

// For callers that need no explanation: the error text is dropped and a failure is just an empty
// result.
std::optional<HotKeyBinding> hotKeyBindingFromWords(std::string_view text) {
    auto binding = parseHotKeyBinding(text);
    if (binding.isError())
        return std::nullopt;
    return binding.value();
}

std::string title(HotKeyBinding binding) {
    switch (binding.kind()) {
    case HotKeyBinding::Kind::controlOptionP:
        return "Ctrl+Alt+P";
    case HotKeyBinding::Kind::commandShiftP:
        return "Super+Shift+P";
    case HotKeyBinding::Kind::disabled:
        return "None";
    case HotKeyBinding::Kind::custom:
        // Reads the chord without testing for one, so this relies on a custom binding always
        // holding a chord.
        return chordTitle(*binding.chord());
    }
    return "None";
}

} // namespace leafshade
