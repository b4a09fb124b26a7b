/*
 * Checks a key-value store by writing it to a real file and reading it back through a second
 * Settings object, so the assertions see what reached the disk and not what stayed in memory. Save
 * takes no path: it uses the one given to Load, so the tests that expect a written file call Load
 * first even when there is nothing to read. The fixture gives each test its own temporary folder.
 */
#include "engine/settings.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace engine {
namespace {

class SettingsTest : public ::testing::Test {
protected:
    std::filesystem::path dir;
    std::string path;

    void SetUp() override {
        dir = std::filesystem::temp_directory_path() /
              ("ballfall-settings-" +
               std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "-" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // The seed can be the same in two runs, so whatever an interrupted run left under this
        // name is removed first.
        std::filesystem::remove_all(dir);
        std::filesystem::create_directories(dir);
        path = (dir / "settings.txt").string();
    }
    void TearDown() override { std::filesystem::remove_all(dir); }
};

TEST_F(SettingsTest, ValuesSavedInOneRunAreThereInTheNext) {
    {
        Settings first;
        EXPECT_FALSE(first.Load(path));  // the first run finds no file
        EXPECT_EQ(first.Get("level", "Easy"), "Easy");
        first.Set("level", "Hard");
        first.Set("volume", "a=b c");  // '=' in a value is kept
        EXPECT_TRUE(first.Save());
    }
    Settings next;
    EXPECT_TRUE(next.Load(path));
    EXPECT_EQ(next.Get("level", "Easy"), "Hard");
    EXPECT_EQ(next.Get("volume", ""), "a=b c");
    EXPECT_EQ(next.Get("missing", "fallback"), "fallback");
}

TEST_F(SettingsTest, KeysAndValuesThatWouldBreakTheFileAreRefused) {
    Settings settings;
    settings.Load(path);
    // Written as it stands, the second key would give the line "a=b=x", which reads back as key a
    // with value "b=x".
    for (const char* key : {"", "a=b", "two\nlines", "cr\r"}) settings.Set(key, "x");
    // The newline would start a second line and so set volume. The value is refused whole, not cut
    // at the newline, so level stays unset too.
    settings.Set("level", "Hard\nvolume=0");
    EXPECT_TRUE(settings.Save());
    Settings again;
    again.Load(path);
    EXPECT_EQ(again.Get("a", "none"), "none");
    EXPECT_EQ(again.Get("level", "none"), "none");
    EXPECT_EQ(again.Get("volume", "none"), "none");
}

TEST_F(SettingsTest, ALineWithoutAKeyIsSkippedAndTheRestRead) {
    {
        // The inner block closes the stream, which flushes it before Load opens the file.
        std::ofstream out(path);
        out << "garbage\n=nokey\nlevel=Normal\r\n";
    }
    Settings settings;
    EXPECT_TRUE(settings.Load(path));
    EXPECT_EQ(settings.Get("level", ""), "Normal");
    EXPECT_EQ(settings.Get("garbage", "skipped"), "skipped");
}

TEST_F(SettingsTest, AStoreThatCannotBeWrittenKeepsItsValues) {
    Settings unloaded;
    unloaded.Set("level", "Hard");
    EXPECT_FALSE(unloaded.Save());  // no path
    EXPECT_EQ(unloaded.Get("level", ""), "Hard");

    Settings nowhere;
    nowhere.Load((dir / "no-such-folder" / "settings.txt").string());
    nowhere.Set("level", "Hard");
    EXPECT_FALSE(nowhere.Save());
    EXPECT_EQ(nowhere.Get("level", ""), "Hard");
}

}  // namespace
}  // namespace engine
