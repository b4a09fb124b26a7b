#pragma once

#include <fmt/format.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace engine {

// What a server sent, message by message, counted by what each one is:
// spawns and deltas by the object's template, calls by name, destroys. The
// server's "messages out" is one figure; under load the operator (and the
// load tool, which prints the server's last lines) needs to know which
// messages make it up. Kept on the main thread; keyed by the address of the
// template's or call's name, which the template table and the call table
// keep for the program's life, so a count costs a comparison of pointers.
class MessageTally {
public:
    void Spawned(std::string_view templateName) { Add(_spawns, templateName, 1); }
    void Changed(std::string_view templateName, std::uint64_t copies) {
        if (copies != 0) Add(_deltas, templateName, copies);
    }
    void Called(std::string_view callName) { Add(_calls, callName, 1); }
    void Destroyed(std::uint64_t count) { _destroys += count; }

    struct Entry {
        std::string_view name;
        std::uint64_t count = 0;
    };
    // Each kind's entries, largest first.
    [[nodiscard]] std::vector<Entry> Spawns() const { return Sorted(_spawns); }
    [[nodiscard]] std::vector<Entry> Deltas() const { return Sorted(_deltas); }
    [[nodiscard]] std::vector<Entry> Calls() const { return Sorted(_calls); }
    [[nodiscard]] std::uint64_t Destroys() const { return _destroys; }
    [[nodiscard]] std::uint64_t Total() const {
        return Sum(_spawns) + Sum(_deltas) + Sum(_calls) + _destroys;
    }

    // Lines for the server's log: the totals by kind, then every entry.
    [[nodiscard]] std::vector<std::string> Report() const {
        std::vector<std::string> lines;
        lines.push_back(fmt::format(
            "Messages sent by kind: {} in all: spawns {}, deltas {}, calls {}, destroys {}.",
            Total(), Sum(_spawns), Sum(_deltas), Sum(_calls), _destroys));
        auto list = [&](std::string_view kind, const std::vector<Entry>& entries) {
            for (const Entry& entry : entries) {
                lines.push_back(
                    fmt::format("Messages sent: {} {} {}", kind, entry.name, entry.count));
            }
        };
        list("spawn", Spawns());
        list("delta", Deltas());
        list("call", Calls());
        return lines;
    }

private:
    // A server has some ten templates and some forty calls: their counts in
    // a short list, searched from the one counted last (a step writes runs
    // of one kind: a turn change's deltas of twenty balls, a call to every
    // member), instead of a hash table's node per message.
    struct Keyed {
        const char* key;
        Entry entry;
    };
    struct Counts {
        std::vector<Keyed> entries;
        std::size_t last = 0;
    };

    static void Add(Counts& counts, std::string_view name, std::uint64_t by) {
        std::vector<Keyed>& entries = counts.entries;
        if (counts.last >= entries.size() || entries[counts.last].key != name.data()) {
            auto it = std::find_if(entries.begin(), entries.end(),
                                   [&](const Keyed& keyed) { return keyed.key == name.data(); });
            if (it == entries.end()) {
                entries.push_back({name.data(), {name, 0}});
                it = entries.end() - 1;
            }
            counts.last = static_cast<std::size_t>(it - entries.begin());
        }
        entries[counts.last].entry.count += by;
    }
    static std::uint64_t Sum(const Counts& counts) {
        std::uint64_t sum = 0;
        for (const Keyed& keyed : counts.entries) sum += keyed.entry.count;
        return sum;
    }
    static std::vector<Entry> Sorted(const Counts& counts) {
        std::vector<Entry> entries;
        entries.reserve(counts.entries.size());
        for (const Keyed& keyed : counts.entries) entries.push_back(keyed.entry);
        std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) {
            return a.count != b.count ? a.count > b.count : a.name < b.name;
        });
        return entries;
    }

    Counts _spawns;
    Counts _deltas;
    Counts _calls;
    std::uint64_t _destroys = 0;
};

}  // namespace engine
