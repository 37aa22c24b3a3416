/*
 * Pins the match seal: fixed seeds and salts must give known digests, malformed salts must give an
 * empty commitment, and the two salt sources must behave differently, one repeating for a seed and
 * the other new on each call.
 */
#include <gtest/gtest.h>

#include <set>

#include "seal/Digest.h"
#include "seal/SealMessage.h"

// The commitment's byte layout, pinned by digests computed apart from this code
// (Python's hashlib over the seed's 8 big-endian bytes and the 16 salt bytes).
TEST(Seal, TheCommitmentHashesTheSeedsEightBytesThenTheSixteenSaltBytes) {
    struct Case {
        uint64_t seed;
        const char* salt;
        const char* commitment;
    };
    const Case cases[] = {
        {100, "000102030405060708090a0b0c0d0e0f", "188eb14a01ce42ce61ff5b01fd16f226f275db1de89a3431f6a01fc48d83e134"},
        {0xfedcba9876543210ull, "ffeeddccbbaa99887766554433221100",
         "e59849f158ccd4a5e4e938e3bb29113b9d5fb84c5714ddcdde2743858b6d8659"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(SealCommitment(c.seed, c.salt), c.commitment);
        // The 32 hex digits count as 16 bytes here, so 8 + 16 = 24; hashing the salt as text would
        // give 40.
        EXPECT_EQ(SealFormat::Message(c.seed, c.salt).size(), 24u);
    }
    EXPECT_EQ(SealFormat::Fingerprint(cases[0].commitment), "188eb14a");
}

TEST(Seal, SaltsThatAreNotThirtyTwoLowerCaseHexDigitsSealNothing) {
    // In turn: empty, too short, upper case, a last digit beyond f, and 34 digits.
    for (const char* salt : {"", "00", "000102030405060708090A0B0C0D0E0F", "000102030405060708090a0b0c0d0e0g",
                             "000102030405060708090a0b0c0d0e0f00"}) {
        EXPECT_FALSE(SealFormat::IsSaltHex(salt)) << salt;
        EXPECT_EQ(SealCommitment(1, salt), "") << salt;
    }
}

TEST(Seal, TheRunnersSaltFollowsFromTheSeedAndTheWindowsIsFreshEachTime) {
    EXPECT_EQ(SimSaltHex(100), "8188cf03b835be817f819dde259ab0eb");
    EXPECT_NE(SimSaltHex(101), SimSaltHex(100));
    std::set<std::string> salts;
    for (int i = 0; i < 20; ++i) {
        const std::string salt = RandomSaltHex();
        EXPECT_TRUE(SealFormat::IsSaltHex(salt)) << salt;
        salts.insert(salt);
    }
    // The set drops duplicates, so 20 entries mean that no salt came twice.
    EXPECT_EQ(salts.size(), 20u);
}
