#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "shell/MatchJournal.h"

TEST(MatchJournalText, KeepsTheSaltAndReadsJournalsFromBeforeIt) {
    MatchJournalData journal;
    journal.id = "0123456789abcdef";
    journal.seed = 42;
    journal.salt = "000102030405060708090a0b0c0d0e0f";
    journal.levels = {"normal", "normal", "hard"};
    MatchJournalData read;
    std::string why;
    ASSERT_TRUE(MatchJournal::FromJson(MatchJournal::ToJson(journal), read, why)) << why;
    EXPECT_EQ(read.salt, journal.salt);

    nlohmann::json older = nlohmann::json::parse(MatchJournal::ToJson(journal));
    older.erase("salt");
    ASSERT_TRUE(MatchJournal::FromJson(older.dump(), read, why)) << why;
    EXPECT_EQ(read.salt, "");

    for (const char* bad : {"00", "000102030405060708090A0B0C0D0E0F", "not hex at all, not even close...."}) {
        nlohmann::json tampered = nlohmann::json::parse(MatchJournal::ToJson(journal));
        tampered["salt"] = bad;
        EXPECT_FALSE(MatchJournal::FromJson(tampered.dump(), read, why)) << bad;
        EXPECT_EQ(why, "bad salt");
    }
}
