#pragma once
#include <gtest/gtest.h>

#include <map>
#include <mutex>
#include <optional>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "backend/online/TableRegistry.h"

// A registry with a clock the test moves and a mailbox per player holding every
// message the player's sockets received, in order.
// Coins kept in memory, each change made once per player and key (as the stores do);
// a player first seen holds the opening balance.
struct FakeCoins {
    int64_t opening = 1000;
    std::map<std::string, int64_t> balance;
    std::map<std::string, int> applied;  // "player key" -> times asked
    bool failing = false;       // changes fail
    bool readsFailing = false;  // balances cannot be read

    int64_t& Of(const std::string& player) { return balance.try_emplace(player, opening).first->second; }
    std::optional<int64_t> Change(const std::string& player, int64_t amount, bool add, const std::string& key,
                                  std::string& why) {
        if (failing) {
            why = "store unavailable";
            return std::nullopt;
        }
        if (applied[player + " " + key]++ == 0) Of(player) += add ? amount : -amount;
        return Of(player);
    }
    std::optional<int64_t> Balance(const std::string& player, std::string& why) {
        if (readsFailing) {
            why = "store unavailable";
            return std::nullopt;
        }
        return Of(player);
    }
};

struct OnlineFixture {
    explicit OnlineFixture(OnlineSettings settings = Quick(), TableStore* store = nullptr)
        : registry(settings, store, [this](const std::string& p, const nlohmann::json& message) {
              // As the socket carries it: text, and back (a committer's flush sends from several threads).
              auto text = nlohmann::json::parse(message.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
              std::lock_guard lock(mailMutex);
              mail[p].push_back(std::move(text));
          }, [this] { return now; }, Services()) {}

    OnlineServices Services() {
        OnlineServices services;
        services.changeCoins = [this](const std::string& p, int64_t amount, bool add, const std::string& key,
                                      std::string& why) { return coins.Change(p, amount, add, key, why); };
        services.balanceOf = [this](const std::string& p, std::string& why) { return coins.Balance(p, why); };
        services.writeRecord = [this](const std::string& code, const std::string& text) { records[code] += text; };
        services.drawSeed = [this] { return nextSeed++; };
        return services;
    }

    // Settings without waits, so a test plays straight through.
    static OnlineSettings Quick() {
        OnlineSettings s;
        s.botDelayMs = 0;
        s.roundPauseMs = 0;
        return s;
    }

    void Send(const std::string& player, const nlohmann::json& message) { registry.OnText(player, message.dump()); }
    void Connect(const std::string& player) { registry.OnSocketOpened(player); }
    // Moves the clock and acts on whatever fell due.
    void Advance(int64_t ms) {
        now += ms;
        registry.Tick();
    }
    // The last message of a type the player got (null when none).
    nlohmann::json Last(const std::string& player, const std::string& type) const {
        auto it = mail.find(player);
        if (it == mail.end()) return nullptr;
        for (auto m = it->second.rbegin(); m != it->second.rend(); ++m)
            if ((*m)["type"] == type) return *m;
        return nullptr;
    }
    int Count(const std::string& player, const std::string& type) const {
        auto it = mail.find(player);
        int n = 0;
        if (it != mail.end())
            for (const auto& m : it->second) n += m["type"] == type;
        return n;
    }
    // Creates a table for the player and returns its code.
    std::string Create(const std::string& player, nlohmann::json extra = nlohmann::json::object()) {
        Connect(player);
        nlohmann::json message = {{"type", "create"}, {"name", player}};
        message.update(extra);
        Send(player, message);
        nlohmann::json table = Last(player, "table");
        return table.is_null() ? "" : table["code"].get<std::string>();
    }

    FakeCoins coins;
    std::map<std::string, std::string> records;
    uint64_t nextSeed = 42;
    int64_t now = 1'000'000;
    std::mutex mailMutex;
    std::map<std::string, std::vector<nlohmann::json>> mail;
    TableRegistry registry;
};
