/*
 * Builds the version text from macros set at compile time, leaving out the build part where it
 * would add nothing.
 */
#include "Version/VersionInfo.h"

namespace leafshade::VersionInfo {

namespace {

// U+2014 EM DASH stands in for anything the build could not tell.
constexpr char const* unknown = "\u2014";

// Makes a null or empty macro text count as not known. Without LEAFSHADE_BUILD_ID nothing calls
// it, hence maybe_unused.
[[maybe_unused]] std::optional<std::string> known(char const* text) {
    if (!text || !*text)
        return std::nullopt;
    return std::string(text);
}

} // namespace

std::string versionText(const std::optional<std::string>& version, const std::optional<std::string>& build) {
    auto part = [](const std::optional<std::string>& text) {
        return text && !text->empty() ? *text : std::string(unknown);
    };
    return part(version) + " (" + part(build) + ")";
}

std::string ownVersionText(const std::string& version, const std::optional<std::string>& build) {
    // Version "1.2" with build "1.2" gives "1.2"; with build "1.2-3" it gives "1.2 (1.2-3)".
    if (!build || build->empty() || *build == version)
        return version;
    return versionText(version, build);
}

std::string versionText() {
#ifdef LEAFSHADE_BUILD_ID
    auto const build = known(LEAFSHADE_BUILD_ID);
#else
    std::optional<std::string> const build;
#endif
    return ownVersionText(LEAFSHADE_VERSION, build);
}

} // namespace leafshade::VersionInfo
