// A server's log lines gathered in memory and written in batches: nothing
// lost or changed, and nothing held back past a warning, a deadline, a
// stop or a crash.

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "engine/log.h"

namespace engine::testing {
namespace {

using ::testing::ElementsAre;
using ::testing::MatchesRegex;

constexpr const char* TextTime =
    R"(\[[0-9]{4}-[0-9]{2}-[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2}\.[0-9]{3}\] )";

class LogBufferTest : public ::testing::Test {
protected:
    void SetUp() override { Open(); }
    void TearDown() override {
        UnbufferLogOutput();
        SetLogFormat(LogFormat::Text);
        if (_file != nullptr) std::fclose(_file);
    }

    // A fresh output file, the lines buffered into it.
    void Open() {
        UnbufferLogOutput();
        if (_file != nullptr) std::fclose(_file);
        _file = std::tmpfile();
        ASSERT_NE(_file, nullptr);
        BufferLogOutput(fileno(_file), [this] { return now; });
    }

    // What reached the descriptor so far.
    [[nodiscard]] std::string Written() const {
        struct stat info {};
        if (fstat(fileno(_file), &info) != 0) return {};
        std::string bytes(static_cast<std::size_t>(info.st_size), '\0');
        const ssize_t read = pread(fileno(_file), bytes.data(), bytes.size(), 0);
        bytes.resize(read > 0 ? static_cast<std::size_t>(read) : 0);
        return bytes;
    }
    [[nodiscard]] std::vector<std::string> WrittenLines() const {
        std::vector<std::string> lines;
        const std::string all = Written();
        std::size_t at = 0;
        for (std::size_t end; (end = all.find('\n', at)) != std::string::npos; at = end + 1)
            lines.push_back(all.substr(at, end - at));
        EXPECT_EQ(at, all.size()) << "a line came out cut";
        return lines;
    }
    [[nodiscard]] int Fd() const { return fileno(_file); }

    std::int64_t now = 0;

private:
    std::FILE* _file = nullptr;
};

TEST_F(LogBufferTest, LinesWaitUntilAFlushAndComeOutWholeAndInOrder) {
    struct Case {
        LogFormat format;
        std::string opened;
        std::string hosted;
    };
    const std::string time = TextTime;
    for (const Case& c :
         {Case{LogFormat::Text, time + R"(\[info\] Connection 4 connected\.)",
               time + R"(\[info\] Room K3F9QZ hosted\.)"},
          Case{LogFormat::Json,
               R"(\{"time":"[-0-9T:.]+Z","level":"info","msg":"Connection 4 connected\."\})",
               R"(\{"time":"[-0-9T:.]+Z","level":"info","event":"room\.hosted",)"
               R"("room":"K3F9QZ","msg":"Room K3F9QZ hosted\."\})"}}) {
        SCOPED_TRACE(c.format == LogFormat::Json ? "json" : "text");
        Open();
        SetLogFormat(c.format);
        Log::Info("Connection {} connected.", 4);
        Log::Event("room.hosted", {{"room", "K3F9QZ"}}, "Room {} hosted.", "K3F9QZ");
        EXPECT_EQ(Written(), "");
        FlushLog();
        EXPECT_THAT(WrittenLines(), ElementsAre(MatchesRegex(c.opened), MatchesRegex(c.hosted)));
    }
}

// An event's fields are given as texts or numbers and written only in the
// JSON form: every kind reads there as the text it stands for, and a line
// longer than the formatter's stack buffer comes out whole.
TEST_F(LogBufferTest, AnEventsFieldsReadAsTheirTextWhateverTheirKind) {
    SetLogFormat(LogFormat::Json);
    const std::string owned = "K3F9QZ";
    const std::string_view viewed = "say \"hi\"";
    const std::uint32_t connection = 4'000'000'000U;
    const std::int64_t negative = -9'223'372'036'854'775'807 - 1;
    const std::size_t largest = static_cast<std::size_t>(-1);
    Log::Event("room.hosted",
               {{"room", owned},
                {"name", viewed},
                {"literal", "x"},
                {"connection", connection},
                {"least", negative},
                {"most", largest},
                {"zero", 0}},
               "Room {} hosted.", owned);
    const std::string longText(700, 'a');
    Log::Event("room.closed", {{"room", std::string("Z")}}, "Long {} end.", longText);
    FlushLog();
    EXPECT_THAT(WrittenLines(),
                ElementsAre(MatchesRegex(R"(\{"time":"[-0-9T:.]+Z","level":"info",)"
                                         R"("event":"room\.hosted","room":"K3F9QZ",)"
                                         R"("name":"say \\"hi\\"","literal":"x",)"
                                         R"("connection":"4000000000",)"
                                         R"("least":"-9223372036854775808",)"
                                         R"("most":"18446744073709551615","zero":"0",)"
                                         R"("msg":"Room K3F9QZ hosted\."\})"),
                            MatchesRegex(R"(.*"room":"Z","msg":"Long a{700} end\."\})")));
}

TEST_F(LogBufferTest, AWarningOrAnErrorWritesItselfAndWhatWaitedBeforeIt) {
    for (const LogLevel level : {LogLevel::Warning, LogLevel::Error}) {
        SCOPED_TRACE(ToString(level));
        Open();
        Log::Info("Connection 4 connected.");
        WriteLog(level, "Cannot listen on UDP port 27777.");
        const std::string time = TextTime;
        EXPECT_THAT(WrittenLines(),
                    ElementsAre(MatchesRegex(time + R"(\[info\] Connection 4 connected\.)"),
                                MatchesRegex(time + R"(\[(warning|error)\] Cannot listen .*)")));
    }
}

TEST_F(LogBufferTest, WaitingLinesAreWrittenOnceTheOldestIsOldEnough) {
    Log::Info("first");
    now = 30'000;
    Log::Info("second");
    now = 49'999;
    FlushLogIfOlderThan(50'000);
    EXPECT_EQ(Written(), "");
    now = 50'000;
    FlushLogIfOlderThan(50'000);
    EXPECT_EQ(WrittenLines().size(), 2u);
    // The next batch is dated by its own first line.
    now = 60'000;
    Log::Info("third");
    now = 109'999;
    FlushLogIfOlderThan(50'000);
    EXPECT_EQ(WrittenLines().size(), 2u);
    now = 110'000;
    FlushLogIfOlderThan(50'000);
    EXPECT_EQ(WrittenLines().size(), 3u);
}

// The memory a burst takes is bounded: past 64 KiB the batch goes out
// without waiting for its time, in whole lines.
TEST_F(LogBufferTest, ABurstPastTheBatchSizeIsWrittenWithoutWaiting) {
    const std::string text(100, 'x');
    for (int i = 0; i < 1'000; ++i) Log::Info("{} {}", i, text);
    const std::vector<std::string> lines = WrittenLines();
    EXPECT_GT(lines.size(), 400u);
    EXPECT_LT(lines.size(), 1'000u);
    EXPECT_THAT(lines.front(), ::testing::EndsWith("] [info] 0 " + text));
}

// A process that dies of a fault or an abort still writes what waited.
TEST_F(LogBufferTest, AProcessThatDiesWritesTheLinesThatWaited) {
    for (const int signal : {SIGABRT, SIGSEGV}) {
        SCOPED_TRACE(signal);
        Open();
        const int fd = Fd();
        EXPECT_DEATH(
            {
                BufferLogOutput(fd);
                Log::Info("Room K3F9QZ closed.");
                std::raise(signal);
            },
            "");
        EXPECT_THAT(Written(), ::testing::HasSubstr("] [info] Room K3F9QZ closed.\n"));
    }
}

}  // namespace
}  // namespace engine::testing
