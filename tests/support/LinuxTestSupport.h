#pragma once

#include "Support/AppLog.h"
#include "Support/ErrorOr.h"
#include "Support/LogSink.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

namespace leafshade::testing {

// The failure's message, or "" on success: one value that a check can print.
inline std::string failureOf(const ErrorOr<void>& result) {
    return result.isError() ? result.error().message() : std::string();
}

// A fresh folder under /tmp, removed with everything in it at the end.
class TempDir {
public:
    TempDir() {
        std::string pattern = "/tmp/leafshade-test-XXXXXX";
        if (!::mkdtemp(pattern.data()))
            std::abort();
        m_path = pattern;
    }
    ~TempDir() {
        std::error_code ignored;
        std::filesystem::remove_all(m_path, ignored);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::string& path() const { return m_path; }

private:
    std::string m_path;
};

// Installs itself as the log sink for its lifetime and keeps every line.
class CapturedLog : public LogSink {
public:
    void write(LogLevel level, std::string_view, std::string_view, std::string_view message) override {
        std::scoped_lock lock(m_mutex);
        m_lines.push_back(std::string(level == LogLevel::Error ? "error: " : "info: ") +
                          std::string(message));
    }
    std::vector<std::string> lines() {
        std::scoped_lock lock(m_mutex);
        return m_lines;
    }
    size_t count(std::string_view fragment) {
        auto all = lines();
        return static_cast<size_t>(std::count_if(all.begin(), all.end(), [&](const std::string& line) {
            return line.find(fragment) != std::string::npos;
        }));
    }

private:
    std::mutex m_mutex;
    std::vector<std::string> m_lines;
};

} // namespace leafshade::testing
