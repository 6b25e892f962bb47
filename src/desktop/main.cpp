#include "App/LeafshadeApp.h"
#include "Cli/RenderCommand.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

// Commands that do their work and exit go before the application starts,
// one branch each; with no arguments Leafshade starts.
int main(int argc, char** argv) {
    if (argc > 1) {
        // Rendering a tile to a file needs no display and no running instance.
        if (std::strcmp(argv[1], "render") == 0)
            return leafshade::runRenderCommand(std::vector<std::string>(argv + 2, argv + argc));
        if (std::strcmp(argv[1], "--version") == 0) {
            std::printf("leafshade %s\n", LEAFSHADE_VERSION);
            return 0;
        }
        std::fprintf(stderr, "leafshade: unknown command \"%s\"\n", argv[1]);
        return 2;
    }
    return leafshade::LeafshadeApp::run(argc, argv);
}
