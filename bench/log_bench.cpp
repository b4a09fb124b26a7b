// The cost of a server's event line: formatted and written on its own (one
// system call a line, as the console output did) or gathered and written in
// batches (the server's output when it is not a terminal). The lines go to
// a file in the temporary directory, cut back to nothing every 10,000 lines.

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <string>

#include "engine/log.h"

namespace {

// Arg 0: a write a line; 1: batches.
void BM_LogEventLine(benchmark::State& state) {
    const bool batched = state.range(0) == 1;
    char path[] = "/tmp/ballfall-log-bench-XXXXXX";
    const int fd = ::mkstemp(path);
    if (fd < 0) {
        state.SkipWithError("no temporary file");
        return;
    }
    ::unlink(path);
    (void)::fcntl(fd, F_SETFL, O_APPEND);
    engine::BufferLogOutput(fd);
    std::uint32_t id = 0;
    for (auto _ : state) {
        ++id;
        engine::Log::Event("connection.opened",
                           {{"connection", std::to_string(id)}, {"address", "127.0.0.1"}},
                           "Connection {} connected.", id);
        if (!batched) engine::FlushLog();
        if (id % 10'000 == 0) {
            engine::FlushLog();
            (void)::ftruncate(fd, 0);
        }
    }
    engine::UnbufferLogOutput();
    ::close(fd);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_LogEventLine)->Arg(0)->Arg(1);

}  // namespace
