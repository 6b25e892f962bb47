#include "App/AppDelegate.h"
#include "Platform/MemoryPreferencesStore.h"

#include <cstdio>
#include <cstring>

int main(int argc, char** argv) {
    using namespace leafshade;
    if (argc > 1 && std::strcmp(argv[1], "--version") == 0) {
        std::printf("leafshade %s\n", LEAFSHADE_VERSION);
        return 0;
    }
    MemoryPreferencesStore preferences;
    AppDelegate delegate({.preferences = preferences});
    auto const& state = delegate.appState();
    std::printf("Leafshade %s: %s, texture \"%s\" at intensity %.2f\n", LEAFSHADE_VERSION,
                state.statusText().c_str(), state.selectedPreset()->displayName.c_str(),
                static_cast<double>(state.configuration()->intensity));
    return 0;
}
