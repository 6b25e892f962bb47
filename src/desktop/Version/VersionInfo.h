#pragma once

#include <optional>
#include <string>

namespace leafshade::VersionInfo {

// "<version> (<build>)", each part "—" when it is not known.
std::string versionText(const std::optional<std::string>& version, const std::optional<std::string>& build);

// The version of this build: the project version and what it was built
// from, the package's version or the checkout's `git describe`. Where the
// build could not tell, or it says no more than the version, the version
// alone.
std::string versionText();

// The same for a build of `build`: never a dash.
std::string ownVersionText(const std::string& version, const std::optional<std::string>& build);

} // namespace leafshade::VersionInfo
