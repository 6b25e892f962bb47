#pragma once

#include <optional>
#include <string>

namespace leafshade::VersionInfo {

// "<version> (<build>)", each part "—" when it is not known.
std::string versionText(const std::optional<std::string>& version, const std::optional<std::string>& build);

// The version of this build: the project version and the commit it was
// configured from.
std::string versionText();

} // namespace leafshade::VersionInfo
