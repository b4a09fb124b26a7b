#pragma once

#include <fmt/format.h>

#include <string>
#include <string_view>
#include <utility>

namespace engine {

// The three levels of the platform log.
enum class LogLevel { Error, Warning, Info };

[[nodiscard]] std::string_view ToString(LogLevel level);

// Writes one line to the process log and, when the current world records its
// log, into that world's record (tests read it back).
void WriteLog(LogLevel level, std::string_view message);

// Silences or restores the process log output (records are kept either way).
void SetLogOutputEnabled(bool enabled);

namespace Log {

template <class... Args>
void Error(fmt::format_string<Args...> format, Args&&... args) {
    WriteLog(LogLevel::Error, fmt::format(format, std::forward<Args>(args)...));
}
template <class... Args>
void Warning(fmt::format_string<Args...> format, Args&&... args) {
    WriteLog(LogLevel::Warning, fmt::format(format, std::forward<Args>(args)...));
}
template <class... Args>
void Info(fmt::format_string<Args...> format, Args&&... args) {
    WriteLog(LogLevel::Info, fmt::format(format, std::forward<Args>(args)...));
}

}  // namespace Log
}  // namespace engine
