/*
 * Reads and follows a desktop setting through GIO functions resolved at run time. A table of
 * function pointers is filled once and shared by all instances; following starts only when that
 * table is complete and the schema and key are present. From then on a GLib signal leads to a
 * static handler, which reads the setting afresh and passes it to the stored callback. Each
 * instance owns its settings object and signal connection until it is destroyed.
 */
#include "UI/GnomeColorScheme.h"

#include <dlfcn.h>
#include <string_view>

namespace leafshade {

namespace {

// GIO's settings calls, looked up when a session without a desktop portal
// asks: the library stays out of the process everywhere else. Their
// signatures as GIO documents them, with its objects as opaque pointers.
struct Gio {
    void* (*schemaSourceGetDefault)();
    void* (*schemaSourceLookup)(void* source, const char* id, int recursive);
    int (*schemaHasKey)(void* schema, const char* key);
    void (*schemaUnref)(void* schema);
    void* (*settingsNew)(const char* id);
    char* (*settingsGetString)(void* settings, const char* key);
    unsigned long (*signalConnectData)(void* instance, const char* signal, void (*handler)(), void* data,
                                       void (*destroy)(void*, void*), int flags);
    void (*signalHandlerDisconnect)(void* instance, unsigned long handler);
    void (*objectUnref)(void* object);
    void (*free)(void* memory);
};

// Function is deduced from the table's field, so the cast takes the type declared there; nothing
// checks that it matches the library's function.
template<typename Function> bool find(void* library, const char* name, Function& function) {
    function = reinterpret_cast<Function>(dlsym(library, name));
    return function != nullptr;
}

const Gio* gio() {
    // The initializer runs once, on first use, and a failure is remembered too: later calls return
    // null without another attempt. The library stays loaded after success, since the pointers
    // lead into it.
    static Gio const* const loaded = []() -> Gio const* {
        void* library = dlopen("libgio-2.0.so.0", RTLD_NOW | RTLD_LOCAL);
        if (!library)
            return nullptr;
        static Gio calls{};
        // One missing symbol rejects the whole table, so callers test a single pointer and not
        // each function.
        bool const complete =
            find(library, "g_settings_schema_source_get_default", calls.schemaSourceGetDefault) &&
            find(library, "g_settings_schema_source_lookup", calls.schemaSourceLookup) &&
            find(library, "g_settings_schema_has_key", calls.schemaHasKey) &&
            find(library, "g_settings_schema_unref", calls.schemaUnref) &&
            find(library, "g_settings_new", calls.settingsNew) &&
            find(library, "g_settings_get_string", calls.settingsGetString) &&
            find(library, "g_signal_connect_data", calls.signalConnectData) &&
            find(library, "g_signal_handler_disconnect", calls.signalHandlerDisconnect) &&
            find(library, "g_object_unref", calls.objectUnref) && find(library, "g_free", calls.free);
        return complete ? &calls : nullptr;
    }();
    return loaded;
}

} // namespace

std::unique_ptr<GnomeColorScheme> GnomeColorScheme::follow(std::function<void(Value)> onChange) {
    auto const* calls = gio();
    if (!calls)
        return nullptr;
    auto* source = calls->schemaSourceGetDefault();
    if (!source)
        return nullptr;
    // The last argument makes the lookup search parent sources as well. Checking first matters
    // because g_settings_new aborts the program when the schema is not installed.
    auto* schema = calls->schemaSourceLookup(source, "org.gnome.desktop.interface", 1);
    if (!schema)
        return nullptr;
    bool const hasKey = calls->schemaHasKey(schema, "color-scheme") != 0;
    // The lookup returned a reference of its own, released here before either outcome.
    calls->schemaUnref(schema);
    if (!hasKey)
        return nullptr;
    std::unique_ptr<GnomeColorScheme> scheme(new GnomeColorScheme);
    scheme->m_settings = calls->settingsNew("org.gnome.desktop.interface");
    scheme->m_onChange = std::move(onChange);
    // GLib calls the handler with the arguments of the "changed" signal;
    // it takes them as its own signature says.
    scheme->m_handler = calls->signalConnectData(scheme->m_settings, "changed::color-scheme",
                                                 reinterpret_cast<void (*)()>(&GnomeColorScheme::changed),
                                                 scheme.get(), nullptr, 0);
    // Moving the unique_ptr out leaves the object at the same address, so the pointer registered
    // with the signal stays valid.
    return scheme;
}

// An instance comes only from follow(), which needs the table, so gio() is not null here.
// Disconnecting comes first because the settings object may have other holders and could still
// signal a deleted instance.
GnomeColorScheme::~GnomeColorScheme() {
    auto const* calls = gio();
    calls->signalHandlerDisconnect(m_settings, m_handler);
    calls->objectUnref(m_settings);
}

GnomeColorScheme::Value GnomeColorScheme::value() const {
    auto const* calls = gio();
    char* text = calls->settingsGetString(m_settings, "color-scheme");
    // The view borrows the string, which the caller owns, so it is freed only after the
    // comparisons. Null, "default" and unknown names all give noPreference.
    std::string_view const name(text ? text : "");
    auto const result = name == "prefer-dark"    ? Value::preferDark
                        : name == "prefer-light" ? Value::preferLight
                                                 : Value::noPreference;
    calls->free(text);
    return result;
}

void GnomeColorScheme::changed(void*, const char*, void* self) {
    auto* scheme = static_cast<GnomeColorScheme*>(self);
    if (scheme->m_onChange)
        scheme->m_onChange(scheme->value());
}

} // namespace leafshade
