/*
 * Builds the program's log lines and hands them to one shared, replaceable sink. A message goes
 * from an AppLog function through the lifecycle logger, which fetches the current sink for each
 * line and calls its write. The mutex guards the pointer to the sink, not the writing.
 */
#include "Support/AppLog.h"

#include <atomic>
#include <cstdio>
#include <mutex>

namespace leafshade {

namespace {

std::mutex sinkMutex;

// Callers hold sinkMutex, because the reference is to the shared pointer itself.
std::shared_ptr<LogSink>& installedSink() {
    static std::shared_ptr<LogSink> sink = std::make_shared<StderrLogSink>();
    return sink;
}

} // namespace

Logger::Logger(std::string subsystem, std::string category)
    : m_subsystem(std::move(subsystem))
    , m_category(std::move(category)) {}

void Logger::info(std::string_view message) const {
    AppLog::sink()->write(LogLevel::Info, m_subsystem, m_category, message);
}

void Logger::error(std::string_view message) const {
    AppLog::sink()->write(LogLevel::Error, m_subsystem, m_category, message);
}

const Logger& AppLog::lifecycle() {
    static const Logger logger(std::string(applicationId), "lifecycle");
    return logger;
}

void AppLog::setSink(std::shared_ptr<LogSink> sink) {
    std::scoped_lock lock(sinkMutex);
    // A replaced sink may be destroyed here with the lock still held, so a sink's destructor must
    // not log.
    installedSink() = sink ? std::move(sink) : std::make_shared<StderrLogSink>();
}

// Hands out a copy, so a sink replaced during a write lives until that write returns.
std::shared_ptr<LogSink> AppLog::sink() {
    std::scoped_lock lock(sinkMutex);
    return installedSink();
}

void AppLog::ignoredURLCommand(std::string_view errorCaseName) {
    lifecycle().error(std::string("Ignored URL command: ").append(errorCaseName));
}

void AppLog::ignoredURLCommand(std::string_view errorCaseName, std::string_view url) {
    // The URL comes from another program: a control character in it must
    // not break the log line.
    std::string shown;
    // Without the cast, a UTF-8 byte such as 0xC3 would be negative where char is signed, hence
    // below 0x20, and turn into a question mark.
    for (char c : url)
        shown += static_cast<unsigned char>(c) < 0x20 || c == 0x7f ? '?' : c;
    lifecycle().error(std::string("Ignored URL command: ").append(errorCaseName).append(" ").append(shown));
}

void AppLog::statusChanged(std::string_view statusText) {
    lifecycle().info(std::string("Leafshade status changed to ").append(statusText));
}

void StderrLogSink::write(LogLevel level, std::string_view subsystem, std::string_view category,
                          std::string_view message) {
    std::string line;
    line.append(level == LogLevel::Error ? "error " : "info ")
        .append(subsystem)
        .append(" ")
        .append(category)
        .append(": ")
        .append(message)
        .append("\n");
    // One write call per line keeps lines from different threads whole.
    std::fwrite(line.data(), 1, line.size(), stderr);
}

} // namespace leafshade
