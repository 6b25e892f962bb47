/*
 * Builds the version text from two compile-time macros, putting a dash in place of whichever is
 * undefined or empty.
 */
#include "UI/VersionInfo.h"

namespace leafshade::VersionInfo {

namespace {

// U+2014 EM DASH stands in for anything the build could not tell.
constexpr char const* unknown = "\u2014";

// With neither macro defined nothing calls this, hence the attribute.
[[maybe_unused]] std::optional<std::string> known(char const* text) {
    if (!text || !*text)
        return std::nullopt;
    return std::string(text);
}

} // namespace

std::string versionText(const std::optional<std::string>& version, const std::optional<std::string>& build) {
    // Absent and empty count alike: version "1.4" without a build gives "1.4 (—)".
    auto part = [](const std::optional<std::string>& text) {
        return text && !text->empty() ? *text : std::string(unknown);
    };
    return part(version) + " (" + part(build) + ")";
}

std::string versionText() {
#ifdef LEAFSHADE_VERSION
    auto const version = known(LEAFSHADE_VERSION);
#else
    std::optional<std::string> const version;
#endif
#ifdef LEAFSHADE_BUILD_ID
    auto const build = known(LEAFSHADE_BUILD_ID);
#else
    std::optional<std::string> const build;
#endif
    return versionText(version, build);
}

} // namespace leafshade::VersionInfo
