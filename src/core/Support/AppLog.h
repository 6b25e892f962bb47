#pragma once

#include "Support/LogSink.h"

#include <memory>
#include <string>
#include <string_view>

namespace leafshade {

// A named logger: a subsystem (the application's reverse-DNS identifier) and a
// category. Arguments are logged as they are, unredacted.
class Logger {
public:
    Logger(std::string subsystem, std::string category);

    void info(std::string_view message) const;
    void error(std::string_view message) const;

    const std::string& subsystem() const { return m_subsystem; }
    const std::string& category() const { return m_category; }

private:
    std::string m_subsystem;
    std::string m_category;
};

// Every log line of the program goes through AppLog::lifecycle().
class AppLog {
public:
    static constexpr std::string_view applicationId = "app.leafshade.Leafshade";

    // Created on first use, exactly once, safely from any thread.
    static const Logger& lifecycle();

    // The sink every logger writes to; standard error until the platform
    // installs its own. Passing null restores standard error.
    static void setSink(std::shared_ptr<LogSink> sink);

    // The program's two messages.
    static void ignoredURLCommand(std::string_view errorCaseName);
    // The same line naming the rejected URL after the reason, so the log
    // says which of several URLs it was.
    static void ignoredURLCommand(std::string_view errorCaseName, std::string_view url);
    static void statusChanged(std::string_view statusText);

private:
    friend class Logger;
    static std::shared_ptr<LogSink> sink();
};

// Writes "<level> <subsystem> <category>: message" lines to standard error.
class StderrLogSink final : public LogSink {
public:
    void write(LogLevel level, std::string_view subsystem, std::string_view category,
               std::string_view message) override;
};

} // namespace leafshade
