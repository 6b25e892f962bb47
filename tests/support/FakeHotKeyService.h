#pragma once

#include "Platform/HotKeyService.h"
#include "Support/Signal.h"

#include <algorithm>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace leafshade::testing {

// Writes a chord the way the tests name it: "Ctrl+Alt+P".
inline std::string describe(const HotKeyChord& chord) {
    return chordTitle(chord);
}

// A window system's hot keys in memory: chords another program holds are
// refused with their status; the test presses chords by name.
class FakeHotKeyService final : public HotKeyService {
public:
    Registration registerHotKey(const HotKeyChord& chord) override {
        auto const name = describe(chord);
        calls.push_back("register " + name);
        if (auto taken = takenByOthers.find(name); taken != takenByOthers.end())
            return {taken->second, 0};
        auto handle = m_nextHandle++;
        m_registered[handle] = name;
        return {0, handle, answersLater ? Answer::later : Answer::now};
    }
    void unregisterHotKey(Handle handle) override {
        auto found = m_registered.find(handle);
        calls.push_back("unregister " +
                        (found == m_registered.end() ? std::string("unknown") : found->second));
        if (found != m_registered.end())
            m_registered.erase(found);
    }
    Subscription installPressHandler(std::function<void()> handler) override {
        calls.push_back("install handler");
        auto slot = std::make_shared<std::function<void()>>(std::move(handler));
        m_handler = slot;
        return Subscription([this, slot] {
            calls.push_back("remove handler");
            if (m_handler == slot)
                m_handler.reset();
        });
    }
    std::string_view statusKind() const override { return "X11 error"; }
    std::optional<HotKeyRefusal> refusal(const HotKeyChord& chord, int64_t status) const override {
        if (auto found = ownRefusals.find(status); found != ownRefusals.end())
            return HotKeyRefusal{
                .cause = found->second, .chord = chord, .status = status, .statusKind = "fake"};
        return std::nullopt;
    }
    Subscription onRegistrationChange(std::function<void(Handle, int64_t)> handler) override {
        return m_registrationChanged.connect(std::move(handler));
    }
    // The keyboard changed and `name` stops working (status != 0) or works
    // again (0), as the X service reports it: still registered either way.
    void changeRegistration(const std::string& name, int64_t status) {
        for (auto const& [handle, registeredName] : m_registered) {
            if (registeredName == name)
                m_registrationChanged.emit(handle, status);
        }
    }

    // The chords registered now, by name, in registration order.
    std::vector<std::string> registered() const {
        std::vector<std::string> names;
        for (auto const& [handle, name] : m_registered)
            names.push_back(name);
        return names;
    }
    bool hasHandler() const { return m_handler != nullptr; }
    // The user presses `name`: the handler hears it only while it is registered.
    void press(const std::string& name) {
        auto held =
            std::ranges::find_if(m_registered, [&](auto const& entry) { return entry.second == name; });
        if (held != m_registered.end() && m_handler)
            (*m_handler)();
    }

    // Chord name -> status answered when it is registered.
    std::map<std::string, int64_t> takenByOthers;
    // Like the portal: every registration is granted at once and judged
    // later, through changeRegistration().
    bool answersLater = false;
    // Status -> why the service says it refused.
    std::map<int64_t, HotKeyRefusal::Cause> ownRefusals;
    std::vector<std::string> calls;

private:
    Handle m_nextHandle = 1;
    std::map<Handle, std::string> m_registered;
    std::shared_ptr<std::function<void()>> m_handler;
    Signal<Handle, int64_t> m_registrationChanged;
};

} // namespace leafshade::testing
