#pragma once

#include <functional>
#include <memory>
#include <optional>

namespace leafshade {

// GNOME's own light or dark choice (org.gnome.desktop.interface
// color-scheme), for sessions without a desktop portal, through GIO's
// settings, which are loaded only then.
class GnomeColorScheme {
public:
    // The value of color-scheme: "default", "prefer-dark" or "prefer-light".
    enum class Value {
        noPreference,
        preferDark,
        preferLight,
    };

    // None where GIO, GNOME's settings schema or its color-scheme key is not
    // installed. The handler hears each later change; changes arrive through
    // GLib's main context, which the toolkit's loop runs.
    static std::unique_ptr<GnomeColorScheme> follow(std::function<void(Value)> onChange);
    ~GnomeColorScheme();
    GnomeColorScheme(const GnomeColorScheme&) = delete;
    GnomeColorScheme& operator=(const GnomeColorScheme&) = delete;

    Value value() const;

private:
    GnomeColorScheme() = default;
    static void changed(void* settings, const char* key, void* self);

    void* m_settings{};
    unsigned long m_handler{};
    std::function<void(Value)> m_onChange;
};

} // namespace leafshade
