#pragma once

#include <string>
#include <string_view>
#include <sys/types.h>

namespace leafshade {

// How the temporary files of replaceFileAtomically are named: the file's own
// name, this, and six random characters. A save cut short leaves one behind;
// its owner may look for them by this name.
inline constexpr std::string_view atomicTemporarySuffix = ".tmp-";

// Writes `contents` to a new file next to `path` with permissions `mode`,
// makes it durable, then renames it over `path` and makes the rename durable:
// anyone reading `path` meanwhile sees the old file or the new one, never
// half of one, and a crash leaves one of the two. The folder must exist.
// Returns 0, or the errno value of the step that failed (nothing is left
// behind then).
int replaceFileAtomically(const std::string& path, std::string_view contents, mode_t mode);

} // namespace leafshade
