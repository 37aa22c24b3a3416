// Two app contexts hold their own preferences, settings, data folder, claim, service
// slots and parts; a scope brings the previous context back.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "platform/AppContext.h"
#include "platform/Config.h"
#include "platform/DataDir.h"
#include "platform/Device.h"
#include "platform/Prefs.h"
#include "platform/SafeFile.h"
#include "platform/ServiceSlot.h"
#include "platform/ScratchFolder.h"

namespace {

struct Counter {
    int value = 0;
};

struct Greeter {
    explicit Greeter(std::string word) : word(std::move(word)) {}
    std::string word;
};
// The slot itself is one static object for the whole process, so seeing "default" in a second
// context while the first holds "first" shows that the installed object belongs to the context.
ServiceSlot<Greeter>& Greeters() {
    static ServiceSlot<Greeter> slot([] { return std::make_shared<Greeter>("default"); });
    return slot;
}

class AppContextTest : public ::testing::Test {
protected:
    void SetUp() override { AppContext::InstallFresh(); }
    void TearDown() override { AppContext::InstallFresh(); }
    ScratchFolder folder{"cb-context"};
};

TEST_F(AppContextTest, TwoContextsShareNoStateAndTheScopeBringsTheFirstBack) {
    Prefs::Open(folder / "prefs.json");
    Prefs::SetInt("IsCallBreak", 1);
    Config::Set("backend.url", "offline");
    DataDir::Set(folder.path);
    SafeFile::SetDurable(false);
    Device::SetInternetReachability(NetworkReachability::NotReachable);
    Greeters().Install(std::make_shared<Greeter>("first"));
    AppContext::Current().Part<Counter>().value = 7;
    {
        // Makes a new context current until the closing brace. The checks that follow expect
        // defaults for everything set above, for example a Counter of 0 although the first context
        // holds 7.
        const AppContextScope second(std::make_shared<AppContext>());
        EXPECT_TRUE(Prefs::FilePath().empty());
        EXPECT_FALSE(Prefs::HasKey("IsCallBreak"));
        EXPECT_EQ(Config::GetString("backend.url"), Config::Defaults().at("backend.url"));
        EXPECT_NE(DataDir::Path(), folder.path);
        EXPECT_TRUE(SafeFile::Durable());
        EXPECT_NE(Device::InternetReachability(), NetworkReachability::NotReachable);
        EXPECT_EQ(Greeters().Current()->word, "default");
        EXPECT_EQ(AppContext::Current().Part<Counter>().value, 0);
        // Different values are written here so that the checks after the scope would also catch a
        // leak in the other direction: the Counter must read 7 again, not 9.
        Prefs::SetInt("IsCallBreak", 0);
        Config::Set("backend.url", "embedded");
        AppContext::Current().Part<Counter>().value = 9;
    }
    EXPECT_EQ(Prefs::FilePath(), folder / "prefs.json");
    EXPECT_EQ(Prefs::GetInt("IsCallBreak"), 1);
    EXPECT_EQ(Config::GetString("backend.url"), "offline");
    EXPECT_EQ(DataDir::Path(), folder.path);
    EXPECT_FALSE(SafeFile::Durable());
    EXPECT_EQ(Device::InternetReachability(), NetworkReachability::NotReachable);
    EXPECT_EQ(Greeters().Current()->word, "first");
    EXPECT_EQ(AppContext::Current().Part<Counter>().value, 7);
}

TEST_F(AppContextTest, AContextsClaimOnItsDataFolderGoesWithTheContext) {
    std::string why;
    // This pointer keeps the context alive after the scope below ends, and its claim on the folder
    // with it.
    auto first = std::make_shared<AppContext>();
    {
        const AppContextScope scope(first);
        ASSERT_TRUE(DataDir::Claim(folder.path, why)) << why;
    }
    {
        const AppContextScope scope(std::make_shared<AppContext>());
        // Both contexts live in the same process, so the refusal shows that a claim belongs to a
        // context and not to the process as a whole.
        EXPECT_FALSE(DataDir::Claim(folder.path, why)) << "the first context still holds the folder";
    }
    // Drops the test's own reference, the scope that used the context being gone already. Nothing
    // calls ReleaseClaim for it, so the claim below succeeds only if destroying the context frees
    // the folder.
    first.reset();
    const AppContextScope scope(std::make_shared<AppContext>());
    EXPECT_TRUE(DataDir::Claim(folder.path, why)) << why;
    DataDir::ReleaseClaim();
}

}  // namespace
