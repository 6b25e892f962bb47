#include "App/AppDelegate.h"
#include "Cli/RenderCommand.h"
#include "Platform/MemoryPreferencesStore.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

int main(int argc, char** argv) {
    using namespace leafshade;
    // Rendering a tile to a file needs no display and no running instance.
    if (argc > 1 && std::strcmp(argv[1], "render") == 0)
        return runRenderCommand(std::vector<std::string>(argv + 2, argv + argc));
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
