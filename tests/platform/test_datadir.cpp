#include <gtest/gtest.h>

#include "EnvironmentGuard.h"
#include "ScratchFolder.h"
#include "platform/DataDir.h"

namespace fs = std::filesystem;

namespace {
class DataDirTest : public ::testing::Test {
protected:
    void SetUp() override { DataDir::Reset(); }
    void TearDown() override { DataDir::Reset(); }
    EnvironmentGuard env;
    ScratchFolder scratch;
};
}  // namespace

TEST_F(DataDirTest, ResolveTakesTheFlagThenXdgDataHomeThenHome) {
    struct Case {
        std::optional<std::string> flag, xdg, home;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {"/srv/cb", "/xdg", "/home/u", "/srv/cb"},
        {"relative/dir", "/xdg", "/home/u", "relative/dir"},
        {std::nullopt, "/xdg", "/home/u", "/xdg/callbreak"},
        {std::nullopt, std::nullopt, "/home/u", "/home/u/.local/share/callbreak"},
        {std::nullopt, "", "/home/u", "/home/u/.local/share/callbreak"},  // empty counts as unset
        {"", "/xdg", "/home/u", "/xdg/callbreak"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.expected);
        env.Set("XDG_DATA_HOME", c.xdg);
        env.Set("HOME", c.home);
        EXPECT_EQ(DataDir::Resolve(c.flag), fs::path(c.expected));
    }
}

TEST_F(DataDirTest, PathCreatesTheChosenFolderWithItsParents) {
    fs::path chosen = scratch / "a/b/callbreak";
    DataDir::Set(chosen);
    EXPECT_EQ(DataDir::Path(), chosen);
    EXPECT_TRUE(fs::is_directory(chosen));
    EXPECT_EQ(DataDir::File("device_id"), chosen / "device_id");
}

TEST_F(DataDirTest, WithoutAChoiceThePathComesFromTheEnvironment) {
    env.Set("XDG_DATA_HOME", (scratch / "xdg").string());
    EXPECT_EQ(DataDir::Path(), scratch / "xdg/callbreak");
    EXPECT_TRUE(fs::is_directory(scratch / "xdg/callbreak"));
}
