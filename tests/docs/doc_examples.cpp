/*
 * Picks marked byte examples and table rows out of Markdown text with a simple line scanner.
 * ReadDocExamples and ReadTableRows walk the text line by line, flip a flag at every fence and
 * split table lines with Cells. The helpers pass views into the caller's text, and the results
 * copy what they keep. A token that is no byte does not stop the reading: it is noted in the
 * example's error, so a caller has to look there before relying on the bytes.
 */
#include "doc_examples.h"

#include <fmt/format.h>

#include <fstream>
#include <sstream>

namespace ballfall::test {

namespace {

constexpr std::string_view Marker = "ex:";
constexpr std::string_view Fence = "```";

// Returns a view into the given text, which must outlive it. The carriage return is trimmed too,
// because files are read in binary mode and may keep their CRLF line ends.
std::string_view Trim(std::string_view text) {
    const auto first = text.find_first_not_of(" \t\r");
    if (first == std::string_view::npos) return {};
    const auto last = text.find_last_not_of(" \t\r");
    return text.substr(first, last - first + 1);
}

std::string_view Unquote(std::string_view text) {
    text = Trim(text);
    // Needs two characters, or a lone backtick would count as both ends and size() - 2 would wrap
    // around.
    if (text.size() >= 2 && text.front() == '`' && text.back() == '`') {
        text = text.substr(1, text.size() - 2);
    }
    return Trim(text);
}

// The name after the marker, when the text starts with it.
bool MarkerName(std::string_view text, std::string& name) {
    if (!text.starts_with(Marker)) return false;
    text.remove_prefix(Marker.size());
    // The name ends at a blank or a backtick, so "ex:block  a message" gives "block". Without
    // either, `end` is npos and substr takes the rest.
    const auto end = text.find_first_of(" \t`");
    name = std::string(text.substr(0, end));
    return !name.empty();
}

int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

// Appends the bytes of one line ('|' between groups is skipped).
void ReadBytes(std::string_view text, DocExample& example) {
    std::istringstream tokens{std::string(text)};
    std::string token;
    while (tokens >> token) {
        if (token == "|") continue;
        // A token that is not two characters long gets -1 and fails like a wrong digit, so "F" and
        // "0x02" are both refused. "4B" gives 4 * 16 + 11 = 75.
        const int high = token.size() == 2 ? HexDigit(token[0]) : -1;
        const int low = token.size() == 2 ? HexDigit(token[1]) : -1;
        if (high < 0 || low < 0) {
            // Only the first bad token is reported. The good ones after it are still appended.
            if (example.error.empty()) example.error = fmt::format("not a byte: \"{}\"", token);
            continue;
        }
        example.bytes.push_back(static_cast<std::uint8_t>(high * 16 + low));
    }
}

std::vector<std::string_view> Cells(std::string_view row) {
    std::vector<std::string_view> cells;
    row = Trim(row);
    // The outer bars go first, as they would add an empty cell at either end: "| a | b |" gives
    // "a" and "b". Every bar left separates cells, even between backticks, so bytes in a table
    // cell cannot be grouped with '|'.
    if (row.starts_with('|')) row.remove_prefix(1);
    if (row.ends_with('|')) row.remove_suffix(1);
    std::size_t at = 0;
    // The `<=` lets an empty last cell count: "a|" gives "a" and an empty cell. An empty row gives
    // one empty cell.
    while (at <= row.size()) {
        const auto bar = row.find('|', at);
        const auto end = bar == std::string_view::npos ? row.size() : bar;
        cells.push_back(Trim(row.substr(at, end - at)));
        if (bar == std::string_view::npos) break;
        at = bar + 1;
    }
    return cells;
}

}  // namespace

std::vector<DocExample> ReadDocExamples(std::string_view markdown) {
    std::vector<DocExample> examples;
    bool inFence = false;
    // True for the first line after an opening fence, the only place where a block may carry its
    // marker.
    bool fenceFirstLine = false;
    // The index of the example whose fenced block is being read, if any.
    std::size_t block = 0;
    bool inBlock = false;
    int number = 0;
    std::size_t at = 0;
    while (at < markdown.size()) {
        const auto newline = markdown.find('\n', at);
        const auto end = newline == std::string_view::npos ? markdown.size() : newline;
        const std::string_view line = markdown.substr(at, end - at);
        // Steps over the line break. After a last line without one this lies past the end, which
        // stops the loop.
        at = end + 1;
        ++number;

        const std::string_view trimmed = Trim(line);
        // Only the start is compared, so an opening fence may name a language. Every fence line
        // flips the state and ends the block being read.
        if (trimmed.starts_with(Fence)) {
            inFence = !inFence;
            fenceFirstLine = inFence;
            inBlock = false;
            continue;
        }
        std::string name;
        if (inFence) {
            if (fenceFirstLine && MarkerName(trimmed, name)) {
                examples.push_back({name, number, {}, {}});
                block = examples.size() - 1;
                inBlock = true;
            } else if (inBlock) {
                ReadBytes(trimmed, examples[block]);
            }
            // Cleared by any line, a blank one too, so a marker further down starts no example.
            fenceFirstLine = false;
            continue;
        }
        if (!trimmed.starts_with('|')) continue;
        const std::vector<std::string_view> cells = Cells(trimmed);
        // Heading and separator rows drop out here, as their first cell has no marker. Two cells
        // are the least, or the name's cell would also be read as the bytes.
        if (cells.size() < 2 || !MarkerName(Unquote(cells.front()), name)) continue;
        DocExample example{name, number, {}, {}};
        ReadBytes(Unquote(cells.back()), example);
        examples.push_back(std::move(example));
    }
    return examples;
}

std::vector<DocTableRow> ReadTableRows(std::string_view markdown) {
    std::vector<DocTableRow> rows;
    bool inFence = false;
    int number = 0;
    std::size_t at = 0;
    while (at < markdown.size()) {
        const auto newline = markdown.find('\n', at);
        const auto end = newline == std::string_view::npos ? markdown.size() : newline;
        const std::string_view trimmed = Trim(markdown.substr(at, end - at));
        at = end + 1;
        ++number;
        // A closing fence clears the flag and goes on to the next test, which drops it because it
        // does not start with a bar.
        if (trimmed.starts_with(Fence)) inFence = !inFence;
        if (inFence || !trimmed.starts_with('|')) continue;
        DocTableRow row{number, {}};
        // Heading and separator rows are returned as well; the caller tells rows apart by their
        // cells.
        for (std::string_view cell : Cells(trimmed)) row.cells.emplace_back(Unquote(cell));
        rows.push_back(std::move(row));
    }
    return rows;
}

std::string ReadTextFile(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

std::string HexText(const std::vector<std::uint8_t>& bytes) {
    std::string text;
    for (std::uint8_t b : bytes) {
        if (!text.empty()) text += ' ';
        text += fmt::format("{:02X}", b);
    }
    return text;
}

}  // namespace ballfall::test
