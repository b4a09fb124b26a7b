#pragma once

#include <fmt/format.h>

#include <initializer_list>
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

// How lines reach the process log: `[time] [level] text`, or one JSON
// object a line (time, level, event and its fields, msg) for log collectors.
enum class LogFormat { Text, Json };
void SetLogFormat(LogFormat format);
[[nodiscard]] LogFormat CurrentLogFormat();

// One identifier of an event, e.g. {"room", "K3F9QZ"} or {"connection", "4"}.
struct LogField {
    std::string_view key;
    std::string value;
};

// An information line about an event an operator follows (a connection, a
// room, a game), with the identifiers that tie it to other lines. The text
// form writes only the message; the JSON form adds the event name and fields.
void WriteLogEvent(std::string_view event, std::initializer_list<LogField> fields,
                   std::string_view message);

// The text `text` as a JSON string literal, quotes included.
[[nodiscard]] std::string JsonQuoted(std::string_view text);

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
template <class... Args>
void Event(std::string_view event, std::initializer_list<LogField> fields,
           fmt::format_string<Args...> format, Args&&... args) {
    WriteLogEvent(event, fields, fmt::format(format, std::forward<Args>(args)...));
}

}  // namespace Log
}  // namespace engine
