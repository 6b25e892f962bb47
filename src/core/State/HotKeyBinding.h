#pragma once

#include <array>
#include <optional>
#include <string_view>

namespace leafshade {

// The global shortcut choice, in picker order.
enum class HotKeyBinding {
    controlOptionP,
    commandShiftP,
    disabled,
};

inline constexpr std::array<HotKeyBinding, 3> allHotKeyBindings{
    HotKeyBinding::controlOptionP,
    HotKeyBinding::commandShiftP,
    HotKeyBinding::disabled,
};

// The stored form, also the binding's id.
constexpr std::string_view storedValue(HotKeyBinding binding) {
    switch (binding) {
    case HotKeyBinding::controlOptionP:
        return "control-option-p";
    case HotKeyBinding::commandShiftP:
        return "command-shift-p";
    case HotKeyBinding::disabled:
        return "disabled";
    }
    return "disabled";
}

// Accepts exactly the three stored forms, letter case included.
constexpr std::optional<HotKeyBinding> hotKeyBindingFromStoredValue(std::string_view text) {
    for (auto binding : allHotKeyBindings) {
        if (storedValue(binding) == text)
            return binding;
    }
    return std::nullopt;
}

// The text shown for the binding.
constexpr std::string_view title(HotKeyBinding binding) {
    switch (binding) {
    case HotKeyBinding::controlOptionP:
        return "\u2303\u2325P";
    case HotKeyBinding::commandShiftP:
        return "\u21E7\u2318P";
    case HotKeyBinding::disabled:
        return "None";
    }
    return "None";
}

} // namespace leafshade
