/*
 * Load fills a map from disk, Get and Set work on that map alone, and changes reach the file only
 * when Save runs after a Load has given it a path.
 */
#include "engine/settings.h"

#include <cstdio>
#include <fstream>

namespace engine {

namespace {
bool HoldsLineBreak(const std::string& text) {
    return text.find_first_of("\r\n") != std::string::npos;
}
}  // namespace

bool Settings::Load(const std::string& path) {
    _path = path;
    _values.clear();
    std::ifstream in(path);
    if (!in) return false;
    std::string line;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        const std::size_t equals = line.find('=');
        if (equals == std::string::npos || equals == 0) continue;
        // Splits at the first '=', so "a=b=c" gives key "a" and value "b=c"; a repeated key keeps
        // its last value.
        _values[line.substr(0, equals)] = line.substr(equals + 1);
    }
    return true;
}

bool Settings::Save() const {
    if (_path.empty()) return false;
    const std::string temporary = _path + ".new";
    {
        std::ofstream out(temporary, std::ios::trunc);
        if (!out) return false;
        for (const auto& [key, value] : _values) out << key << '=' << value << '\n';
        // Pushes buffered output out now, so a failed write shows in the check below, before the
        // rename replaces the old file.
        out.flush();
        if (!out) return false;
    }
    return std::rename(temporary.c_str(), _path.c_str()) == 0;
}

std::string Settings::Get(const std::string& key, const std::string& fallback) const {
    const auto found = _values.find(key);
    return found == _values.end() ? fallback : found->second;
}

void Settings::Set(const std::string& key, const std::string& value) {
    if (key.empty() || key.find('=') != std::string::npos || HoldsLineBreak(key) ||
        HoldsLineBreak(value)) {
        return;
    }
    _values[key] = value;
}

}  // namespace engine
