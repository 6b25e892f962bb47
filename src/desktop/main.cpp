#include "Application/LeafshadeApp.h"
#include "CommandLine/CommandLine.h"
#include "Gnome/GnomeExtensionCommand.h"
#include "Render/RenderCommand.h"

#include <string>
#include <vector>

// The command line decides first: most invocations hand their work to the
// running Leafshade and exit. Only when none runs does this process become it
// and start the application, which then carries out the command's requests.
int main(int argc, char** argv) {
    auto environment = leafshade::commandLineEnvironmentFromProcess();
    // Rendering a tile to a file and enabling the GNOME Shell extension need
    // no display and no running instance, only what this program links.
    environment.toolkitCommands = {{"render", leafshade::runRenderCommand},
                                   {"gnome-extension", leafshade::runGnomeExtensionCommand}};
    std::vector<std::string> arguments(argv + (argc > 0 ? 1 : 0), argv + argc);
    auto outcome = leafshade::runCommandLine(arguments, environment);
    if (auto* exit = std::get_if<leafshade::CommandLineExit>(&outcome))
        return exit->code;
    return leafshade::LeafshadeApp::run(argc, argv, std::move(std::get<leafshade::StartInstance>(outcome)));
}
