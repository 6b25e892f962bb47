#include "State/SettingsCodec.h"

#include <cstdlib>

using namespace leafshade;

// Any bytes may sit under the key. Whatever decodes must encode and decode
// back to the same list, or a restart would change the user's settings.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    auto applications = SettingsCodec::decodeExclusions(Bytes(data, data + size));
    if (!applications)
        return 0;
    auto encoded = SettingsCodec::encodeExclusions(*applications);
    if (!encoded)
        std::abort();
    auto decoded = SettingsCodec::decodeExclusions(*encoded);
    if (!decoded || *decoded != *applications)
        std::abort();
    return 0;
}
