/*
 * Checks where the data folder lies and who may use it. Resolve picks a path from the flag or the
 * environment, Path also creates the folder, and Claim takes ownership of it or gives a reason for
 * refusing. Ownership between processes is tested with a real forked child that holds a claim
 * until it is killed. The fixture resets DataDir around each test, and its guard restores the
 * environment variables afterwards.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <fstream>
#include <functional>
#include <memory>

#include "EnvironmentGuard.h"
#include "ForkedChild.h"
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
    // Each row sets both variables again, so no row depends on the one before. The flag is used as
    // given, while a folder from the environment gets "callbreak" appended.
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
    // None of the folders a, a/b and a/b/callbreak exists yet, so Path has to create the whole
    // chain.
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

namespace {
// A child process that claims dir and keeps it until the object goes.
struct OtherOwner {
    // ReadAcks blocks until the child has reported, so the claim is settled when the constructor
    // returns. If the child ends without reporting, the fallback 0 leaves claimed false.
    explicit OtherOwner(const std::filesystem::path& dir)
        : child([&dir](int ackFd) {
              std::string why;
              const int ok = DataDir::Claim(dir, why) ? 1 : 0;
              if (::write(ackFd, &ok, sizeof ok) != sizeof ok) ::_exit(1);
              // The child has to stay alive, since its claim is expected to go when it ends. The
              // destructor of ForkedChild ends this loop with SIGKILL.
              for (;;) ::pause();
          }),
          claimed(child.ReadAcks(1, 0) == 1) {}
    // Must stay declared before claimed: members are initialised in this order, and claimed reads
    // from the child's pipe.
    ForkedChild child;
    const bool claimed;
};
}  // namespace

TEST_F(DataDirTest, AFolderHasOneOwnerAndAnUnusableOneIsRefusedWithOneReason) {
    ScratchFolder base;
    struct Case {
        std::string name;
        std::function<std::filesystem::path()> prepare;
        bool claimed;
        std::string reason;
    };
    // Lives outside the table because one row starts the other owner and the next one ends it.
    std::unique_ptr<OtherOwner> other;
    // The rows build on each other and must run in this order. Each prepare function runs in the
    // loop just before its Claim, not when the table is built.
    const std::vector<Case> cases = {
        {"a new folder", [&] { return base.path / "new" / "folder"; }, true, ""},
        {"claimed again by its owner", [&] { return base.path / "new" / "folder"; }, true, ""},
        {"owned by another process",
         [&] {
             auto dir = base.path / "shared";
             other = std::make_unique<OtherOwner>(dir);
             EXPECT_TRUE(other->claimed);
             return dir;
         },
         false, "another copy of callbreak is using the data folder"},
        {"free again once the other process is gone",
         [&] {
             // Kills and reaps the child before returning, so the process is really gone when
             // Claim tries the same folder.
             other.reset();
             return base.path / "shared";
         },
         true, ""},
        {"a file, not a folder",
         [&] {
             std::ofstream(base.path / "plain") << "x";
             return base.path / "plain";
         },
         false, "cannot use the data folder"},
        {"a lock that is a link",
         [&] {
             std::filesystem::create_directories(base.path / "linked");
             std::filesystem::create_symlink("/dev/null", base.path / "linked" / "lock");
             return base.path / "linked";
         },
         false, "lock file"},
        {"an empty name", [] { return std::filesystem::path(); }, false, "empty"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string why;
        EXPECT_EQ(DataDir::Claim(c.prepare(), why), c.claimed) << why;
        if (!c.claimed) {
            EXPECT_NE(why.find(c.reason), std::string::npos) << why;
            // The reason has to fit on one line.
            EXPECT_EQ(why.find('\n'), std::string::npos);
        }
    }
    DataDir::ReleaseClaim();
}
