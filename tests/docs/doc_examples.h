#pragma once

// The byte examples of a Markdown document, as docs/PROTOCOL.md marks them:
//
// - a table row whose first cell is `ex:NAME` and whose last cell holds the
//   bytes, e.g. | `ex:text-empty` | the empty text | `01 00` |
// - a fenced block whose first line starts with ex:NAME; the lines after it
//   hold the bytes, which may be grouped with '|' for reading.
//
// Bytes are pairs of hex digits separated by white space.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace ballfall::test {

struct DocExample {
    std::string name;
    int line = 0;  // 1-based, where the marker stands
    std::vector<std::uint8_t> bytes;
    // Why the bytes could not be read; empty when they could.
    std::string error;
};

[[nodiscard]] std::vector<DocExample> ReadDocExamples(std::string_view markdown);

// One row of a Markdown table (outside fenced blocks): its cells trimmed,
// with the surrounding backticks of a cell that is all code removed.
struct DocTableRow {
    int line = 0;
    std::vector<std::string> cells;
};

[[nodiscard]] std::vector<DocTableRow> ReadTableRows(std::string_view markdown);

// Reads the whole file; empty when it cannot be read.
[[nodiscard]] std::string ReadTextFile(const std::string& path);

// "0A 00 4B" for reports.
[[nodiscard]] std::string HexText(const std::vector<std::uint8_t>& bytes);

}  // namespace ballfall::test
