/*
 * Hands a log line to the systemd journal with its subsystem and category as separate fields,
 * where that support is compiled in, then to StderrLogSink.
 */
#include "Application/JournalLogSink.h"

#include "Support/AppLog.h"

#include <string>
#include <syslog.h>
#ifdef LEAFSHADE_HAVE_JOURNAL
#include <systemd/sd-journal.h>
#endif

namespace leafshade {

void JournalLogSink::write(LogLevel level, std::string_view subsystem, std::string_view category,
                           std::string_view message) {
#ifdef LEAFSHADE_HAVE_JOURNAL
    // The message goes as an argument, never as a format.
    std::string text(message), subsystemField(subsystem), categoryField(category);
    // %s needs null-terminated text, which a string_view does not guarantee, hence the copies; the
    // final nullptr ends the field list.
    sd_journal_send("MESSAGE=%s", text.c_str(), "PRIORITY=%d", level == LogLevel::Error ? LOG_ERR : LOG_INFO,
                    "SYSLOG_IDENTIFIER=leafshade", "LEAFSHADE_SUBSYSTEM=%s", subsystemField.c_str(),
                    "LEAFSHADE_CATEGORY=%s", categoryField.c_str(), nullptr);
#endif
    StderrLogSink().write(level, subsystem, category, message);
}

} // namespace leafshade
