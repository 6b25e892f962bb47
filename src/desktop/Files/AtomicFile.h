#pragma once

#include "Support/ErrorOr.h"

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
// On failure nothing is left behind, and the error reads "cannot write
// <path>" with the errno of the step that failed.
ErrorOr<void> replaceFileAtomically(const std::string& path, std::string_view contents, mode_t mode);

} // namespace leafshade
