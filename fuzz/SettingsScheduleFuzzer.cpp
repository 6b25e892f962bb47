#include "State/SettingsCodec.h"

#include <cstdlib>

using namespace leafshade;

// Any bytes may sit under the key. Whatever decodes must encode and decode
// back to the same schedule, or a restart would change the user's settings.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    auto schedule = SettingsCodec::decodeSchedule(Bytes(data, data + size));
    if (!schedule)
        return 0;
    auto encoded = SettingsCodec::encodeSchedule(*schedule);
    if (!encoded)
        std::abort();
    auto decoded = SettingsCodec::decodeSchedule(*encoded);
    if (!decoded || *decoded != *schedule)
        std::abort();
    return 0;
}
