#include "App/LeafshadeApp.h"
#include "Linux/CommandLine.h"

// The command line decides first: most invocations hand their work to the
// running Leafshade and exit. Only when none runs does this process become it
// and start the application, which then applies the command's URLs.
int main(int argc, char** argv) {
    auto outcome = leafshade::runCommandLine(argc, argv);
    if (auto* exit = std::get_if<leafshade::CommandLineExit>(&outcome))
        return exit->code;
    return leafshade::LeafshadeApp::run(argc, argv, std::move(std::get<leafshade::StartInstance>(outcome)));
}
