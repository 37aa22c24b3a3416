/*
 * Caches bot choices under a byte string built from all the inputs. Choose looks the key up under
 * a shared lock, works a new choice out with no lock held, then stores it under an exclusive lock
 * if there is room.
 */
#include "players/ChoiceMemo.h"

#include <mutex>

#include "players/BotPlayers.h"

namespace {

// Copies the value's raw bytes, so T must be trivially copyable and free of padding, or equal
// inputs could give different keys.
template <typename T>
void Put(std::string& key, T value) {
    key.append(reinterpret_cast<const char*>(&value), sizeof value);
}

// Every field of the view and the choice's inputs, field by field (no padding bytes).
std::string KeyOf(BotLevel level, bool calling, const SeatView& view, uint64_t seed) {
    std::string key;
    key.reserve(72 + static_cast<size_t>(view.playCount) * 2);
    Put(key, static_cast<uint8_t>(level));
    Put(key, calling);
    Put(key, seed);
    Put(key, view.seat);
    Put(key, view.isCallBreak);
    Put(key, view.roundCount);
    Put(key, view.fullHandSize);
    Put(key, view.trumpSuit);
    Put(key, view.firstLeader);
    Put(key, view.hand);
    for (int8_t call : view.calls) Put(key, call);
    for (int8_t taken : view.tricksTaken) Put(key, taken);
    for (CardMask may : view.mayHold) Put(key, may);
    Put(key, view.playCount);
    for (int i = 0; i < view.playCount; ++i) {
        const Play& play = view.plays[static_cast<size_t>(i)];
        // The card takes the low six bits and the seat the top two: card 10 at seat 2 gives 10 |
        // 128 = 138.
        Put(key, static_cast<uint8_t>(play.card | play.seat << 6));
        Put(key, play.trick);
    }
    return key;
}

}  // namespace

int ChoiceMemo::Choose(BotLevel level, bool calling, const SeatView& view, uint64_t seed) {
    std::string key = KeyOf(level, calling, view, seed);
    {
        std::shared_lock lock(mutex);
        if (const auto found = choices.find(key); found != choices.end()) {
            hits.fetch_add(1, std::memory_order_relaxed);
            return found->second;
        }
    }
    // Two threads may work out the same new key at once; both get the same answer, and emplace
    // keeps the first entry.
    const int choice = calling ? ChooseCall(level, view, seed) : ChooseCard(level, view, seed);
    std::unique_lock lock(mutex);
    if (choices.size() < capacity) choices.emplace(std::move(key), choice);
    return choice;
}

size_t ChoiceMemo::Size() const {
    std::shared_lock lock(mutex);
    return choices.size();
}

size_t ChoiceMemo::Hits() const { return hits.load(std::memory_order_relaxed); }
