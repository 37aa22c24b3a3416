#pragma once
#include <gtest/gtest.h>

#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "backend/online/TableRegistry.h"

// A registry with a clock the test moves and a mailbox per player holding every
// message the player's sockets received, in order.
struct OnlineFixture {
    explicit OnlineFixture(OnlineSettings settings = Quick(), TableStore* store = nullptr)
        : registry(settings, store, [this](const std::string& p, const std::string& text) {
              mail[p].push_back(nlohmann::json::parse(text));
          }, [this] { return now; }) {}

    // Settings without waits, so a test plays straight through.
    static OnlineSettings Quick() {
        OnlineSettings s;
        s.botDelayMs = 0;
        s.roundPauseMs = 0;
        return s;
    }

    void Send(const std::string& player, const nlohmann::json& message) { registry.OnMessage(player, message.dump()); }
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

    int64_t now = 1'000'000;
    std::map<std::string, std::vector<nlohmann::json>> mail;
    TableRegistry registry;
};
