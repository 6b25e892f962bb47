#pragma once

#include "Platform/PreferencesStore.h"
#include "State/ExcludedApplication.h"
#include "State/ScheduleTypes.h"

#include <optional>
#include <vector>

namespace leafshade {

// The two settings stored as JSON documents. Decoding is all or nothing: any
// fault anywhere in the document gives no value, and the caller falls back.
// Members a reader does not know are ignored.
namespace SettingsCodec {

// A "bundleURL" that is not an absolute URL is left out rather than written:
// the reader rejects the whole list over one such member. Give locations in
// their encoded form (percent-escapes, no spaces).
std::optional<Bytes> encodeExclusions(const std::vector<ExcludedApplication>& applications);
std::optional<std::vector<ExcludedApplication>> decodeExclusions(const Bytes& data);

std::optional<Bytes> encodeSchedule(const ScheduleConfiguration& schedule);
std::optional<ScheduleConfiguration> decodeSchedule(const Bytes& data);

// True for an absolute URL: a scheme (a letter, then letters, digits, "+",
// "-" or "."), a colon, and no spaces or control characters.
bool isAbsoluteURL(std::string_view text);

} // namespace SettingsCodec

} // namespace leafshade
