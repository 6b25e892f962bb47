#include "UI/GnomeColorScheme.h"

#include <gio/gio.h>
#include <string_view>

namespace leafshade {

std::unique_ptr<GnomeColorScheme> GnomeColorScheme::follow(std::function<void(Value)> onChange) {
    auto* source = g_settings_schema_source_get_default();
    if (!source)
        return nullptr;
    auto* schema = g_settings_schema_source_lookup(source, "org.gnome.desktop.interface", TRUE);
    if (!schema)
        return nullptr;
    bool const hasKey = g_settings_schema_has_key(schema, "color-scheme");
    g_settings_schema_unref(schema);
    if (!hasKey)
        return nullptr;
    std::unique_ptr<GnomeColorScheme> scheme(new GnomeColorScheme);
    scheme->m_settings = g_settings_new("org.gnome.desktop.interface");
    scheme->m_onChange = std::move(onChange);
    scheme->m_handler = g_signal_connect(scheme->m_settings, "changed::color-scheme",
                                         G_CALLBACK(&GnomeColorScheme::changed), scheme.get());
    return scheme;
}

GnomeColorScheme::~GnomeColorScheme() {
    g_signal_handler_disconnect(m_settings, m_handler);
    g_object_unref(m_settings);
}

GnomeColorScheme::Value GnomeColorScheme::value() const {
    auto* text = g_settings_get_string(static_cast<GSettings*>(m_settings), "color-scheme");
    std::string_view const name(text);
    auto const result = name == "prefer-dark"    ? Value::preferDark
                        : name == "prefer-light" ? Value::preferLight
                                                 : Value::noPreference;
    g_free(text);
    return result;
}

void GnomeColorScheme::changed(void*, const char*, void* self) {
    auto* scheme = static_cast<GnomeColorScheme*>(self);
    if (scheme->m_onChange)
        scheme->m_onChange(scheme->value());
}

} // namespace leafshade
