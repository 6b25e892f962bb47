#pragma once

#include "Platform/PreferencesStore.h"
#include "State/ExcludedApplication.h"
#include "State/ScheduleTypes.h"

#include <cstddef>
#include <optional>
#include <vector>

namespace leafshade {

// The two settings stored as JSON documents. Decoding is all or nothing: any
// fault anywhere in the document gives no value, and the caller falls back.
// Members a reader does not know are ignored.
namespace SettingsCodec {

// Either document is a few hundred bytes per entry and three levels deep;
// larger or deeper ones are not something this program wrote, and parsing
// them whole would cost memory and time out of all proportion (the file
// holding them has limits of its own, but those cannot see inside a string).
inline constexpr size_t maximumDocumentSize = 1024 * 1024;
inline constexpr size_t maximumDocumentDepth = 16;

// A "bundleURL" that is not an absolute URL is left out rather than written:
// the reader rejects the whole list over one such member. Give locations in
// their encoded form (percent-escapes, no spaces).
std::optional<Bytes> encodeExclusions(const std::vector<ExcludedApplication>& applications);
std::optional<std::vector<ExcludedApplication>> decodeExclusions(const Bytes& data);

std::optional<Bytes> encodeSchedule(const ScheduleConfiguration& schedule);
std::optional<ScheduleConfiguration> decodeSchedule(const Bytes& data);

// A stored intensity: an integer or a floating-point number that is finite as
// a single-precision float. Anything else (a Boolean, text, bytes, infinity,
// NaN) is no intensity, and the caller falls back to the preset's own: a
// stray `true` is not a request for the strongest texture.
std::optional<float> decodeIntensity(const PreferenceValue& value);

// True for an absolute URL: a scheme (a letter, then letters, digits, "+",
// "-" or "."), a colon, and no spaces or control characters.
bool isAbsoluteURL(std::string_view text);

} // namespace SettingsCodec

} // namespace leafshade
