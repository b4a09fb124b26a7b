/*
 * Takes log lines from the public functions through one path, Write, which first offers the
 * message to the current world's record and then, if output is on, sends it to spdlog as plain
 * text or as a JSON object. The format, the matching spdlog pattern and the output switch are
 * globals of the process. SetLogFormat changes format and pattern together, since a JSON line must
 * not get spdlog's own prefix.
 */
#include "engine/log.h"

#include <fmt/chrono.h>
#include <spdlog/spdlog.h>

#include <chrono>

#include "engine/world.h"

namespace engine {

namespace {
bool gOutputEnabled = true;
LogFormat gFormat = LogFormat::Text;
// spdlog's own default: `[time] [level] text`.
std::string_view gPattern = "%+";

// Appends the text in quotes, escaping what JSON does not allow bare inside a string.
void AppendJsonString(std::string& out, std::string_view text) {
    out += '"';
    for (const char c : text) {
        switch (c) {
            case '"':
                out += "\\\"";
                break;
            case '\\':
                out += "\\\\";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\r':
                out += "\\r";
                break;
            case '\t':
                out += "\\t";
                break;
            default:
                if (static_cast<unsigned char>(c) < 0x20) {
                    out += fmt::format("\\u{:04x}", static_cast<unsigned>(c));
                } else {
                    out += c;
                }
        }
    }
    out += '"';
}

// One JSON object: time (UTC, milliseconds), level, event, fields, msg.
std::string JsonLine(LogLevel level, std::string_view event, std::initializer_list<LogField> fields,
                     std::string_view message) {
    const auto now =
        std::chrono::time_point_cast<std::chrono::milliseconds>(std::chrono::system_clock::now());
    // Doubled braces are fmt's escape for a literal one. The text ends inside the level's opening
    // quote, which is closed after the level is added.
    std::string out = fmt::format(R"({{"time":"{:%Y-%m-%dT%H:%M:%S}Z","level":")", now);
    out += ToString(level);
    out += '"';
    if (!event.empty()) {
        out += R"(,"event":)";
        AppendJsonString(out, event);
    }
    for (const LogField& field : fields) {
        out += ',';
        AppendJsonString(out, field.key);
        out += ':';
        // Numbers are quoted too: a field {"connection", 4} comes out as "connection":"4".
        AppendJsonString(out, field.value.Text());
    }
    out += R"(,"msg":)";
    AppendJsonString(out, message);
    out += '}';
    return out;
}

// The line goes to spdlog as it is: passed as "{}" with an argument, spdlog
// would format it once more before its pattern does.
void Emit(LogLevel level, std::string_view line) {
    spdlog::level::level_enum spdLevel = spdlog::level::info;
    switch (level) {
        case LogLevel::Error:
            spdLevel = spdlog::level::err;
            break;
        case LogLevel::Warning:
            spdLevel = spdlog::level::warn;
            break;
        case LogLevel::Info:
            spdLevel = spdlog::level::info;
            break;
    }
    // This overload takes the line as finished text, so braces in a message are not read as
    // placeholders.
    spdlog::default_logger_raw()->log(spdLevel, spdlog::string_view_t(line.data(), line.size()));
}

void Write(LogLevel level, std::string_view event, std::initializer_list<LogField> fields,
           std::string_view message) {
    // Comes before the output check so that a world still records with output silenced. The record
    // gets the bare message, without event or fields.
    if (World* world = World::TryCurrent()) world->RecordLog(level, message);
    if (!gOutputEnabled) return;
    if (gFormat == LogFormat::Json) {
        Emit(level, JsonLine(level, event, fields, message));
    } else {
        Emit(level, message);
    }
}
}  // namespace

void SetLogFormat(LogFormat format) {
    gFormat = format;
    // The JSON line carries its own time and level.
    gPattern = format == LogFormat::Json ? "%v" : "%+";
    spdlog::set_pattern(std::string(gPattern));
}

std::string_view CurrentLogPattern() { return gPattern; }

LogFormat CurrentLogFormat() { return gFormat; }

std::string JsonQuoted(std::string_view text) {
    std::string out;
    AppendJsonString(out, text);
    return out;
}

void WriteLogEvent(std::string_view event, std::initializer_list<LogField> fields,
                   std::string_view message) {
    Write(LogLevel::Info, event, fields, message);
}

std::string_view ToString(LogLevel level) {
    switch (level) {
        case LogLevel::Error:
            return "error";
        case LogLevel::Warning:
            return "warning";
        case LogLevel::Info:
            return "info";
    }
    return "?";
}

void SetLogOutputEnabled(bool enabled) { gOutputEnabled = enabled; }

// With an empty event name and no fields, the JSON form holds only time, level and msg.
void WriteLog(LogLevel level, std::string_view message) { Write(level, {}, {}, message); }

}  // namespace engine
