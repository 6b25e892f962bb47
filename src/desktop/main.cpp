#include "Application/LeafshadeApp.h"
#include "CommandLine/CommandLine.h"
#include "Gnome/GnomeExtensionCommand.h"
#include "Render/RenderCommand.h"

#include <cstring>
#include <string>
#include <vector>

// The command line decides first: most invocations hand their work to the
// running Leafshade and exit. Only when none runs does this process become it
// and start the application, which then applies the command's URLs.
int main(int argc, char** argv) {
    // Rendering a tile to a file needs no display and no running instance.
    if (argc > 1 && std::strcmp(argv[1], "render") == 0)
        return leafshade::runRenderCommand(std::vector<std::string>(argv + 2, argv + argc));
    // Neither does enabling the GNOME Shell extension.
    if (argc > 1 && std::strcmp(argv[1], "gnome-extension") == 0)
        return leafshade::runGnomeExtensionCommand(std::vector<std::string>(argv + 2, argv + argc));
    auto outcome = leafshade::runCommandLine(argc, argv);
    if (auto* exit = std::get_if<leafshade::CommandLineExit>(&outcome))
        return exit->code;
    return leafshade::LeafshadeApp::run(argc, argv, std::move(std::get<leafshade::StartInstance>(outcome)));
}
