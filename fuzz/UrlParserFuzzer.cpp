// Feeds arbitrary bytes to the URL command parser and checks what must hold
// for every input, not only that nothing crashes.

#include "Automation/URLCommand.h"
#include "Support/Url.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>

using namespace leafshade;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string text(reinterpret_cast<const char*>(data), size);

    auto result = URLCommandParser::parse(text);
    if (auto* command = std::get_if<URLCommand>(&result)) {
        if (command->kind == URLCommand::Kind::intensity && !std::isfinite(command->intensity))
            std::abort();
        if (command->kind != URLCommand::Kind::intensity && command->intensity != 0)
            std::abort();
    }

    // Any bytes survive being carried as a query value.
    auto encoded = Url::percentEncode(text);
    if (Url::percentDecode(encoded) != text)
        std::abort();

    // The command line's check and the instance's parse agree on every value.
    auto carried = URLCommandParser::parse("ririvazuvire://intensity?value=" + encoded);
    auto direct = URLCommandParser::parseIntensity(text);
    if (auto* value = std::get_if<float>(&direct)) {
        auto* command = std::get_if<URLCommand>(&carried);
        if (!command || command->intensity != *value)
            std::abort();
    } else if (carried != URLCommandResult(URLCommandError::invalidIntensity)) {
        std::abort();
    }
    return 0;
}
