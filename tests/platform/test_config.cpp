/*
 * Checks how Config lays values over its compiled defaults, whether they come from a JSON file
 * through Load or one at a time through Set. Config keeps its values between calls, so the fixture
 * resets it before and after each test. The file tests write their input, start a LogCapture and
 * then call Load, so the captured lines show what loading reported. A value of the wrong type
 * costs just that entry, while a file that is no JSON object is rejected whole.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "ScratchFolder.h"
#include "platform/Config.h"
#include "platform/Log.h"

namespace fs = std::filesystem;

namespace {
class ConfigTest : public ::testing::Test {
protected:
    void SetUp() override { Config::Reset(); }
    void TearDown() override { Config::Reset(); }
    // The temporary stream closes at the end of the statement, so the text is on disk before a
    // test calls Load.
    void Write(const std::string& text) { std::ofstream(file) << text; }
    ScratchFolder dir;
    // Built from dir, which therefore has to be declared first.
    fs::path file = dir / "config.json";
};
}  // namespace

TEST_F(ConfigTest, CompiledDefaultsCoverEveryServiceSetting) {
    for (const char* key : {"ad.bannerUnitId", "ad.interstitialUnitId", "backend.titleId", "backend.startingBalance",
                            "backend.url", "store.pageUrl"}) {
        SCOPED_TRACE(key);
        EXPECT_EQ(Config::Defaults().count(key), 1u);
        EXPECT_EQ(Config::GetString(key), Config::Defaults().at(key));
    }
    EXPECT_EQ(Config::GetString("backend.startingBalance"), "0");
    EXPECT_EQ(Config::GetString("backend.url"), "");
    EXPECT_EQ(Config::GetString("store.pageUrl"), "");  // no store page until one is configured
}

TEST_F(ConfigTest, TheFileOverridesWithTextAndNumbersAndLeavesTheRest) {
    Write(R"({"backend.startingBalance": 2000, "backend.url": "http://127.0.0.1:8080", "extra.ratio": 0.5})");
    LogCapture log;
    Config::Load(file);
    EXPECT_TRUE(log.Lines().empty());
    EXPECT_EQ(Config::GetInt("backend.startingBalance"), 2000);
    EXPECT_EQ(Config::GetString("backend.startingBalance"), "2000");
    EXPECT_EQ(Config::GetString("backend.url"), "http://127.0.0.1:8080");
    EXPECT_EQ(Config::GetString("extra.ratio"), "0.5");
    EXPECT_EQ(Config::GetString("backend.titleId"), Config::Defaults().at("backend.titleId"));
}

TEST_F(ConfigTest, ValuesThatAreNeitherTextNorNumberAreIgnoredWithAnError) {
    Write(R"({"backend.url": ["a"], "backend.titleId": true, "store.pageUrl": "https://example.org/p"})");
    LogCapture log;
    Config::Load(file);
    EXPECT_EQ(log.Lines().size(), 2u);
    EXPECT_EQ(Config::GetString("backend.url"), "");
    EXPECT_EQ(Config::GetString("backend.titleId"), Config::Defaults().at("backend.titleId"));
    EXPECT_EQ(Config::GetString("store.pageUrl"), "https://example.org/p");
}

TEST_F(ConfigTest, ACorruptFileIsMovedAsideAndTheDefaultsStay) {
    // The first text lacks its closing brace; the other two are valid JSON but not objects.
    for (const std::string content : {"{\"backend.url\": \"http://x\"", "[]", "42"}) {
        SCOPED_TRACE(content);
        // A folder for each round keeps the count of files moved aside at exactly 1.
        ScratchFolder folder;
        std::ofstream(folder / "config.json") << content;
        LogCapture log;
        Config::Set("backend.url", "http://before");
        Config::Load(folder / "config.json");
        EXPECT_EQ(Config::GetString("backend.url"), "");
        ASSERT_EQ(log.Lines().size(), 1u);
        EXPECT_EQ(log.Lines()[0].level, LogLevel::Error);
        EXPECT_NE(log.Lines()[0].text.find((folder / "config.json").string()), std::string::npos);
        EXPECT_EQ(folder.CountStartingWith("config.json.corrupt-"), 1);
        EXPECT_FALSE(fs::exists(folder / "config.json"));
    }
}

TEST_F(ConfigTest, AMissingFileKeepsTheDefaultsSilently) {
    LogCapture log;
    Config::Load(file);
    EXPECT_TRUE(log.Lines().empty());
    EXPECT_EQ(Config::GetString("backend.startingBalance"), "0");
}

TEST_F(ConfigTest, GetIntReadsOnlyWholeIntegers) {
    // Text counts only as a whole: "12abc" gives 0 rather than 12, and "1.5" gives 0 rather than
    // 1. 99999999999 is above the largest 32-bit int, 2147483647, and also gives 0 instead of a
    // wrapped number.
    const std::vector<std::pair<std::string, int>> cases = {
        {"42", 42}, {"-5", -5}, {"", 0}, {"12abc", 0}, {"1.5", 0}, {"99999999999", 0}};
    for (const auto& [text, expected] : cases) {
        Config::Set("n", text);
        EXPECT_EQ(Config::GetInt("n"), expected) << text;
    }
    EXPECT_EQ(Config::GetInt("unknown"), 0);
    EXPECT_EQ(Config::GetString("unknown"), "");
}

TEST_F(ConfigTest, ResetForgetsSetValues) {
    Config::Set("backend.url", "http://elsewhere");
    Config::Reset();
    EXPECT_EQ(Config::GetString("backend.url"), "");
}
