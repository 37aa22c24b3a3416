/*
 * Saves a table with one player, loads it back, and then checks that damaged copies of the saved
 * document give no table but a reason.
 */
#include <gtest/gtest.h>

#include "backend/online/OnlineTable.h"

namespace {
// A kept table is read back from the store; numbers it never holds are refused whole.
TEST(OnlineTableKept, AKeptTableReadsBackAndOneWithNumbersThatDoNotFitIsRefused) {
    const OnlineSettings settings;
    OnlineTable table("ABC234", TableOptions{}, settings, 1000);
    Outbox out;
    // A false result means that the player was seated.
    ASSERT_FALSE(table.Join({"p1", "Ann", 1}, 1000, out));
    const nlohmann::json saved = table.Save();
    std::string why;
    auto back = OnlineTable::Load(saved, settings, 2000, why);
    ASSERT_NE(back, nullptr) << why;
    // Loaded at a later time, yet saved the same: reading back does not shift the kept times.
    EXPECT_EQ(back->Save(), saved);

    // Too large for an integer, not whole, or not a number at all.
    const struct {
        const char* field;
        nlohmann::json value;
    } cases[] = {
        {"creator", 1e300}, {"creator", 0.5},  {"startAt", -1e300},
        {"createdAt", 1e300}, {"startAt", "0"},
    };
    for (const auto& c : cases) {
        nlohmann::json bad = saved;
        bad[c.field] = c.value;
        SCOPED_TRACE(bad.dump());
        why.clear();
        EXPECT_EQ(OnlineTable::Load(bad, settings, 2000, why), nullptr);
        EXPECT_FALSE(why.empty());
    }
    // The check must reach into the seats too.
    nlohmann::json badAvatar = saved;
    badAvatar["seats"][0]["avatar"] = 1e300;
    EXPECT_EQ(OnlineTable::Load(badAvatar, settings, 2000, why), nullptr);
}
}  // namespace
