/*
 * Checks the text form of a match journal: what ToJson writes, FromJson has to read back, and a
 * text with a bad field has to be refused with a reason. Most refusals start from a valid journal
 * and change one field, either through the parsed JSON or through Journal(), which edits the text
 * itself. The text route can carry numbers exactly as typed.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>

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
    // The output still holds the salt of the first read, so a journal lacking the field has to
    // overwrite it, not leave it.
    ASSERT_TRUE(MatchJournal::FromJson(older.dump(), read, why)) << why;
    EXPECT_EQ(read.salt, "");

    // Two digits are too few, capital hex digits are not accepted, and the last text is not hex.
    for (const char* bad : {"00", "000102030405060708090A0B0C0D0E0F", "not hex at all, not even close...."}) {
        nlohmann::json tampered = nlohmann::json::parse(MatchJournal::ToJson(journal));
        tampered["salt"] = bad;
        EXPECT_FALSE(MatchJournal::FromJson(tampered.dump(), read, why)) << bad;
        EXPECT_EQ(why, "bad salt");
    }
}

namespace {
// A journal as the table writes it, with one field's text replaced.
std::string Journal(const std::string& field = "", const std::string& value = "") {
    MatchJournalData d;
    d.id = "00a1b2c3d4e5f607";
    d.seed = 42;
    d.levels = {"normal", "normal", "hard"};
    d.decisions = {{1, true, 3, "", 0}, {1, false, 0, "H_10", 2}};
    d.avatarOffset = 7;
    d.nameOffset = 11;
    d.round = 1;
    d.totals = {12.3f, -4.0f, 8.1f, 2.2f};
    d.fee = 100;
    d.feeBalanceBefore = 500;
    std::string text = MatchJournal::ToJson(d);
    if (field.empty()) return text;
    const std::string key = "\"" + field + "\":";
    const size_t at = text.find(key) + key.size();
    // The value ends at the next comma or brace. An array has commas and braces inside, so the
    // search then starts at its first closing bracket: for totals the whole [...] is replaced, for
    // fee just 100. This needs text without spaces after colons, no nested arrays, and a field
    // that is present; the first key of that name is taken.
    const size_t end = text.find_first_of(",}", text[at] == '[' ? text.find(']', at) : at);
    return text.replace(at, end - at, value);
}

TEST(MatchJournalText, AWrittenJournalReadsBackTheSame) {
    MatchJournalData read;
    std::string why;
    ASSERT_TRUE(MatchJournal::FromJson(Journal(), read, why)) << why;
    EXPECT_EQ(MatchJournal::ToJson(read), Journal());
}

// Numbers a journal never holds: each is refused whole, never converted.
TEST(MatchJournalText, NumbersThatAreNotWholeOrDoNotFitAreRefused) {
    // Several values would look valid after a silent cut to 32 bits: 4294967299 is 2^32 + 3 and
    // becomes 3, 4294967303 becomes 7, the avatar offset Journal() uses. 2147483648 is one above
    // the largest int, and 1e39 is above the largest float.
    const struct {
        const char* field;
        const char* value;
    } cases[] = {
        {"seed", "18446744073750956115"},  // beyond 64 bits (read as a float)
        {"seed", "-1"},
        {"seed", "4.5"},
        {"version", "1e300"},
        {"round", "2147483648"},
        {"round", "true"},
        {"fee", "-1e300"},
        {"feeBalanceBefore", "1.5"},
        {"winner", "1e20"},
        {"totals", "[1e39,0,0,0]"},
        {"totals", "[\"1\",0,0,0]"},
        {"decisions", "[{\"round\":1e300,\"call\":3}]"},
        {"decisions", "[{\"round\":1,\"call\":4294967299}]"},
        {"decisions", "[{\"round\":1,\"seat\":4294967297,\"call\":3}]"},
        {"profiles", "[7.5,11]"},
        {"profiles", "[4294967303,11]"},
    };
    for (const auto& c : cases) {
        const std::string text = Journal(c.field, c.value);
        SCOPED_TRACE(text);
        MatchJournalData read;
        std::string why;
        EXPECT_FALSE(MatchJournal::FromJson(text, read, why));
        EXPECT_FALSE(why.empty());
    }
}
}  // namespace

namespace {
// A daily match's journal keeps its day and whether it is ranked; other journals
// write no daily field, and a day that is not YYYY-MM-DD is refused.
TEST(MatchJournalText, ADailyMatchKeepsItsDayAndRanking) {
    MatchJournalData daily;
    daily.id = "00a1b2c3d4e5f607";
    daily.levels = {"hard", "hard", "hard"};
    daily.daily = "2026-12-25";
    daily.ranked = true;
    MatchJournalData read;
    std::string why;
    ASSERT_TRUE(MatchJournal::FromJson(MatchJournal::ToJson(daily), read, why)) << why;
    EXPECT_EQ(read.daily, "2026-12-25");
    EXPECT_TRUE(read.ranked);
    EXPECT_EQ(Journal().find("daily"), std::string::npos);
    ASSERT_TRUE(MatchJournal::FromJson(Journal(), read, why)) << why;
    EXPECT_EQ(read.daily, "");
    // Each entry is JSON text, parsed before it is put in, so the quoted ones become strings and 7
    // a number.
    for (const char* bad : {"\"25-12-2026\"", "\"2026-12-2x\"", "\"\"", "7"}) {
        nlohmann::json tampered = nlohmann::json::parse(MatchJournal::ToJson(daily));
        tampered["daily"]["date"] = nlohmann::json::parse(bad);
        EXPECT_FALSE(MatchJournal::FromJson(tampered.dump(), read, why)) << bad;
    }
}
}  // namespace
