#include "engine/log.h"

#include <spdlog/spdlog.h>

#include "engine/world.h"

namespace engine {

namespace {
bool gOutputEnabled = true;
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

void WriteLog(LogLevel level, std::string_view message) {
    if (World* world = World::TryCurrent()) world->RecordLog(level, message);
    if (!gOutputEnabled) return;
    switch (level) {
        case LogLevel::Error:
            spdlog::error("{}", message);
            break;
        case LogLevel::Warning:
            spdlog::warn("{}", message);
            break;
        case LogLevel::Info:
            spdlog::info("{}", message);
            break;
    }
}

}  // namespace engine
