#pragma once

#include <fmt/format.h>

#include <array>
#include <charconv>
#include <concepts>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <iterator>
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

// A server's lines wait in memory and reach the output in one write per
// batch instead of one per line (a system call each: hundreds a second
// at a thousand games): a warning or an error writes itself and everything
// before it at once, the batch is written when it grows past 64 KiB, and
// the server loop writes it within a step or two (FlushLogIfOlderThan,
// FlushLog before it sleeps). What waits is written at exit and when the
// process dies of a fault or an abort (SIGSEGV, SIGBUS, SIGFPE, SIGILL,
// SIGABRT), before the signal's own handling goes on. Lines keep their
// text and their time (taken when logged). `fd` is where they go; `now`
// (microseconds) dates the oldest waiting line, the steady clock unless a
// test gives its own.
void BufferLogOutput(int fd, std::function<std::int64_t()> now = {});
// Back to one write per line on standard output (what waits is written first).
void UnbufferLogOutput();
// Writes what waits now.
void FlushLog();
// Writes what waits when its oldest line is at least `micros` old.
void FlushLogIfOlderThan(std::int64_t micros);

// How lines reach the process log: `[time] [level] text`, or one JSON
// object a line (time, level, event and its fields, msg) for log collectors.
enum class LogFormat { Text, Json };
void SetLogFormat(LogFormat format);
[[nodiscard]] LogFormat CurrentLogFormat();
// The output's line pattern for that format (spdlog's).
[[nodiscard]] std::string_view CurrentLogPattern();

// The value of an event's field: a text (viewed, so it must outlive the
// log call, as the arguments of one call do) or a whole number, kept in
// digits. Nothing is allocated: the fields are written out only in the JSON
// form, and a text line never reads them.
class LogValue {
public:
    LogValue(std::string_view text) : _text(text) {}
    LogValue(const std::string& text) : _text(text) {}
    LogValue(const char* text) : _text(text) {}
    template <std::integral Number>
    LogValue(Number number) {
        const auto written = std::to_chars(_digits.data(), _digits.data() + _digits.size(), number);
        _digitCount = static_cast<std::uint8_t>(written.ptr - _digits.data());
        _isNumber = true;
    }

    // The value as text (a number in decimal digits); valid while the
    // value lives.
    [[nodiscard]] std::string_view Text() const {
        return _isNumber ? std::string_view(_digits.data(), _digitCount) : _text;
    }

private:
    std::string_view _text;
    std::array<char, 24> _digits{};
    std::uint8_t _digitCount = 0;
    bool _isNumber = false;
};

// One identifier of an event, e.g. {"room", "K3F9QZ"} or {"connection", 4}.
struct LogField {
    std::string_view key;
    LogValue value;
};

// An information line about an event an operator follows (a connection, a
// room, a game), with the identifiers that tie it to other lines. The text
// form writes only the message; the JSON form adds the event name and fields.
void WriteLogEvent(std::string_view event, std::initializer_list<LogField> fields,
                   std::string_view message);

// The text `text` as a JSON string literal, quotes included.
[[nodiscard]] std::string JsonQuoted(std::string_view text);

namespace Log {

namespace detail {
// A line's text is formatted on the stack (fmt's buffer holds 500
// characters before it takes the heap), not into a string of its own.
template <class Write, class... Args>
void Formatted(const Write& write, fmt::format_string<Args...> format, Args&&... args) {
    fmt::memory_buffer line;
    fmt::format_to(std::back_inserter(line), format, std::forward<Args>(args)...);
    write(std::string_view(line.data(), line.size()));
}
}  // namespace detail

template <class... Args>
void Error(fmt::format_string<Args...> format, Args&&... args) {
    detail::Formatted([](std::string_view line) { WriteLog(LogLevel::Error, line); }, format,
                      std::forward<Args>(args)...);
}
template <class... Args>
void Warning(fmt::format_string<Args...> format, Args&&... args) {
    detail::Formatted([](std::string_view line) { WriteLog(LogLevel::Warning, line); }, format,
                      std::forward<Args>(args)...);
}
template <class... Args>
void Info(fmt::format_string<Args...> format, Args&&... args) {
    detail::Formatted([](std::string_view line) { WriteLog(LogLevel::Info, line); }, format,
                      std::forward<Args>(args)...);
}
template <class... Args>
void Event(std::string_view event, std::initializer_list<LogField> fields,
           fmt::format_string<Args...> format, Args&&... args) {
    detail::Formatted([&](std::string_view line) { WriteLogEvent(event, fields, line); }, format,
                      std::forward<Args>(args)...);
}

}  // namespace Log
}  // namespace engine
