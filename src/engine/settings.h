#pragma once

#include <map>
#include <string>

namespace engine {

// A few choices kept between runs, as key=value lines in one small file
// (the program passes a file in the platform's preference folder). Keys and
// values are single lines; a key holds no '='. Nothing here throws: a file
// that cannot be read leaves the store empty, one that cannot be written
// keeps the values in memory.
class Settings {
public:
    // Reads `path` (remembered for Save). False when it could not be read;
    // a missing file is a first run, not an error, and also gives false.
    bool Load(const std::string& path);
    // Writes every value to the loaded path (through a temporary file, so a
    // cut-off write leaves the old file). False when there is no path or the
    // write failed.
    bool Save() const;

    [[nodiscard]] std::string Get(const std::string& key, const std::string& fallback) const;
    // Refuses (does nothing) a key that is empty or holds '=' or a line
    // break, and a value that holds a line break.
    void Set(const std::string& key, const std::string& value);

private:
    std::string _path;
    std::map<std::string, std::string> _values;
};

}  // namespace engine
