#include "Preferences/PreferencesFile.h"

#include <cstdlib>

using namespace leafshade;

// Any bytes may be found in the preferences file. Whatever reads as a file
// must be written back so that it reads the same: values, and the members
// this program does not understand, survive every save.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    auto document = PreferencesFile::parse(std::string_view(reinterpret_cast<const char*>(data), size));
    if (!document)
        return 0;
    auto text = PreferencesFile::serialize(*document);
    if (text.isError())
        std::abort();
    auto reread = PreferencesFile::parse(text.value());
    if (!reread || !(*reread == *document))
        std::abort();
    return 0;
}
