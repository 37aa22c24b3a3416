/*
 * Gives each seat a name and a picture by adding its index to an offset shared by the whole table,
 * so seats get neighbouring entries of the lists. Awake fixes the two offsets, from the resumed
 * match's journal or by drawing them, and the getters then only read them.
 */
#include "RandomBotProfileGenerator.h"

#include "platform/Random.h"
#include "shell/MatchJournal.h"

const std::array<std::string, 17> RandomBotProfileGenerator::RandomNamesBoy = {
    "Aarav", "Bikash", "Chetan", "Dipesh", "Gopal", "Hari",  "Kiran", "Manish", "Nabin",
    "Pranav", "Rajesh", "Sagar", "Suman", "Tenzin", "Ujjwal", "Vivek", "Yash"};

void RandomBotProfileGenerator::Awake() {
    if (!instance()) instance() = this;
    // A resumed match keeps the opponents it had.
    if (const auto& resume = MatchJournal::PendingResume(); resume && resume->begun() && resume->avatarOffset >= 0) {
        r = resume->avatarOffset;
        // Brings a saved offset below 17, because GetRandomBoyName wraps only once: 20 becomes 3.
        nameR = resume->nameOffset % static_cast<int>(RandomNamesBoy.size());
        return;
    }
    r = Random::Range(0, 4);
    nameR = Random::Range(0, static_cast<int>(RandomNamesBoy.size()));
}

std::string RandomBotProfileGenerator::GetRandomBoyName(int playerIndex) const {
    int position = playerIndex + nameR;
    const int length = static_cast<int>(RandomNamesBoy.size());
    // With nameR below 17 one subtraction is enough for seat indexes up to 17: nameR 15 and seat 3
    // give 18, which becomes 1.
    if (position >= length) position -= length;
    return RandomNamesBoy.at(static_cast<size_t>(position));
}

Sprite* RandomBotProfileGenerator::GetRandomBoySprit(int playerIndex) const {
    if (boySprites.empty()) return nullptr;
    const int count = static_cast<int>(boySprites.size());
    int position = playerIndex + r;
    if (position >= count) position -= count;
    // Fewer than four pictures would need a second wrap; stay inside the list regardless.
    position = ((position % count) + count) % count;
    return boySprites[static_cast<size_t>(position)];
}

std::vector<Sprite*> RandomBotProfileGenerator::DefaultSprites() {
    std::vector<Sprite*> sprites;
    sprites.reserve(6);
    for (int i = 0; i < 6; ++i) sprites.push_back(TextureRegistry::Get("avatar_" + std::to_string(i), 128, 128));
    return sprites;
}
