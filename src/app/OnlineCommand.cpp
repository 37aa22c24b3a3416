/*
 * Plays one match at an online table from the command line. RunOnlineCommand parses the options,
 * logs in, opens the socket and sends one create, quick or join request, then loops on the
 * server's messages until the match is over or a failure ends the run. A view that puts this seat
 * on turn goes to Policy, which rebuilds the seat's knowledge with SeatViewOfMessage and answers
 * with a call or a card.
 */
#include "OnlineCommand.h"

#include <CLI/CLI.hpp>

#include <fstream>
#include <iostream>
#include <random>
#include <thread>

#include "app/CliChecks.h"
#include "backend/SecureRandom.h"
#include "players/MatchBot.h"
#include "services/OnlineSocket.h"

using nlohmann::json;

namespace {
struct OnlineOptions {
    std::string server;
    bool create = false;
    bool open = false;
    double startAfter = 30;
    std::string join;
    bool quick = false;
    std::string human = "ai";
    std::string variant = "callbreak";
    std::string level = "normal";
    std::string name = "Player";
    std::string dataDir;
    std::string record;
    double reconnectSeconds = 60;
};

// Entries that are not strings or not card names are skipped, and a repeated name sets the same
// bit again, so the mask can hold fewer cards than the list has entries.
CardMask MaskOfNames(const json& names) {
    CardMask mask = 0;
    for (const json& name : names)
        if (name.is_string())
            if (int id = Cards::IdOfName(name.get<std::string>()); id >= 0) mask |= Cards::Bit(id);
    return mask;
}

// The account's device id: kept in the data folder, or new for each run without one.
std::string CustomId(const std::string& dataDir) {
    if (dataDir.empty()) return "online-" + SecureRandomHex(12);
    const std::string file = dataDir + "/online-id";
    std::string id;
    // Reads one word; a missing or empty file falls through to a new id, which is stored for the
    // next run.
    if (std::ifstream in(file); in >> id && !id.empty()) return id;
    id = "online-" + SecureRandomHex(12);
    std::ofstream(file) << id << "\n";
    return id;
}

// The decision of the chosen policy for the view's seat.
class Policy {
public:
    explicit Policy(const std::string& name) : random(name == "random") {
        // Both "ai" and "random" end up with a Normal bot; random turns to it only for a card
        // message that lists no legal cards.
        const BotLevel level = name == "easy" ? BotLevel::Easy : name == "hard" ? BotLevel::Hard : BotLevel::Normal;
        bot.emplace(level, 0);
    }

    json Decide(const json& message) {
        const json legal = message.value("legal", json::array());
        std::optional<SeatView> view = SeatViewOfMessage(message);
        // The bot is built for seat 0, so it is moved to the message's seat before it is asked
        // anything.
        bot->seat = message.value("you", 0);
        if (message["phase"] == "calling") {
            // A random call is 1 to 8, both included. Without a readable view the call is 2. The
            // clamp then keeps what is sent within 1 to 12, so a call of 0 would go out as 1.
            int call = random ? std::uniform_int_distribution<int>(1, 8)(rng) : view ? bot->Call(*view) : 2;
            return {{"type", "call"}, {"tricks", std::clamp(call, 1, 12)}, {"step", message["step"]}};
        }
        std::string card;
        // The empty check must come first: size() - 1 on an empty list would wrap round to a huge
        // upper bound.
        if (random && !legal.empty()) {
            card = legal[std::uniform_int_distribution<size_t>(0, legal.size() - 1)(rng)];
        } else if (view) {
            card = Cards::Name(bot->Card(*view));
        }
        // Catches both an empty name, left when there was no view, and a bot's card that the
        // server does not list: the first legal card goes instead. With no legal list the card is
        // sent as it is.
        if (std::find(legal.begin(), legal.end(), json(card)) == legal.end() && !legal.empty()) card = legal[0];
        return {{"type", "card"}, {"card", card}, {"step", message["step"]}};
    }

private:
    bool random;
    std::optional<MatchBot> bot;
    std::mt19937_64 rng{std::random_device{}()};
};
}  // namespace

// Gives no view when a field is missing or has the wrong type, when a seat is outside 0 to 3, or
// when a played card's name is unknown. Only this seat's hand is filled in, as the message tells
// nothing of the others.
std::optional<SeatView> SeatViewOfMessage(const json& m) {
    try {
        TableState table;
        const int you = m.at("you").get<int>();
        if (you < 0 || you > 3) return std::nullopt;
        table.isCallBreak = m.at("variant") == "callbreak";
        table.roundCount = m.at("round").get<int>();
        table.firstLeader = m.at("firstLeader").get<int>();
        table.hands[static_cast<size_t>(you)] = MaskOfNames(m.at("hand"));
        const auto calls = m.at("calls").get<std::array<int, 4>>();
        table.calls = calls;
        int index = 0;
        for (const json& play : m.at("plays")) {
            const int card = Cards::IdOfName(play.at(1).get<std::string>());
            const int seat = play.at(0).get<int>();
            if (card < 0 || seat < 0 || seat > 3) return std::nullopt;
            // The trick number comes from the position in the list, so plays must be in the order
            // they were made: indexes 0 to 3 are trick 0, index 4 opens trick 1, and the last of
            // 52 plays, index 51, is in trick 12.
            table.plays.push_back({static_cast<uint8_t>(card), static_cast<uint8_t>(seat), static_cast<uint8_t>(index++ / 4)});
        }
        return SeatView::Of(table, you);
    } catch (const json::exception&) {
        return std::nullopt;
    }
}

int RunOnlineCommand(int argc, char** argv) {
    CLI::App app{"callbreak online: one match at an online table, headless"};
    OnlineOptions o;
    app.add_option("--server", o.server, "The server: http://HOST:PORT")->required();
    auto* create = app.add_flag("--create", o.create, "Make a table and print its code on a line of its own");
    app.add_flag("--open", o.open, "With --create: quick match may seat anyone at the table")->needs(create);
    app.add_option("--start-after", o.startAfter, "With --create: start this many seconds after (or when full)")
        ->check(CLI::Range(0.0, 600.0))
        ->needs(create);
    auto* join = app.add_option("--join", o.join, "Sit at the table with this code");
    auto* quick = app.add_flag("--quick", o.quick, "Sit at any open table of the variant, or a new one");
    // The parser turns down two of the three ways to a table given together; the check after
    // parsing turns down none at all.
    create->excludes(join)->excludes(quick);
    join->excludes(quick);
    app.add_option("--human", o.human, "Who decides for this seat")->check(CLI::IsMember({"ai", "random", "easy", "hard"}));
    app.add_option("--variant", o.variant, "With --create or --quick")->check(CLI::IsMember({"callbreak", "callbridge"}));
    app.add_option("--level", o.level, "With --create: the bots' level")->check(CLI::IsMember({"easy", "normal", "hard"}));
    app.add_option("--name", o.name, "The name the others see");
    app.add_option("--data-dir", o.dataDir, "Folder keeping this player's account id")->check(CLI::ExistingDirectory);
    app.add_option("--record", o.record, "Append the finished match's record (JSON Lines) to this file");
    app.add_option("--reconnect-seconds", o.reconnectSeconds, "How long to try to get back after a drop")
        ->check(CLI::Range(0.0, 3600.0));
    // This macro returns from the function itself on a parse error or --help, so nothing below
    // runs then.
    CLI11_PARSE(app, argc, argv);
    if (!o.create && o.join.empty() && !o.quick) {
        std::cerr << "callbreak online: one of --create, --join CODE or --quick\n";
        return 2;
    }

    OnlineSocket socket(o.server);
    std::string why;
    // The order matters: Open is tried only after Login succeeded, and why holds the reason of
    // whichever failed.
    if (!socket.Login(CustomId(o.dataDir), why) || !socket.Open(why)) {
        std::cerr << "callbreak online: " << why << "\n";
        return 1;
    }
    json first = {{"name", o.name}};
    if (o.create)
        first.update({{"type", "create"}, {"variant", o.variant}, {"level", o.level}, {"open", o.open}, {"startAfter", o.startAfter}});
    else if (o.quick)
        first.update({{"type", "quick"}, {"variant", o.variant}});
    else
        first.update({{"type", "join"}, {"code", o.join}});
    socket.Send(first);

    Policy policy(o.human);
    bool codePrinted = false;
    // The step last answered; -1 stands for none, so the next view on this seat's turn gets an
    // answer.
    int lastStep = -1;
    for (;;) {
        std::optional<json> message = socket.Receive(std::chrono::seconds(1));
        if (!message) {
            // No message on an open socket only means a quiet wait, so the loop asks again.
            if (socket.IsOpen()) continue;
            // The connection dropped: open it again and ask for the seat.
            const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(o.reconnectSeconds);
            bool back = false;
            // The time is checked only between tries, so a slow Open can run past the end. With 1
            // second there are at most five tries, each after a 200 ms pause; with 0 the loop is
            // not entered and the run ends with 1.
            while (!back && std::chrono::steady_clock::now() < end) {
                std::this_thread::sleep_for(std::chrono::milliseconds(200));
                back = socket.Open(why);
            }
            if (!back) {
                std::cerr << "callbreak online: the connection is lost: " << why << "\n";
                return 1;
            }
            socket.Send({{"type", "reconnect"}});
            lastStep = -1;
            continue;
        }
        const std::string type = message->value("type", "");
        if (type == "table") {
            // The seat given (again): a decision sent before may have been lost with
            // the server that had the table, so the next view is answered even at a step seen.
            lastStep = -1;
            // A table message comes again when the seat is given back, so the flag keeps the code
            // to one line; endl flushes it at once for a program reading the output.
            if (o.create && !codePrinted) {
                std::cout << (*message)["code"].get<std::string>() << std::endl;
                codePrinted = true;
            }
        } else if (type == "refused") {
            const std::string to = message->value("to", "");
            std::cerr << "callbreak online: refused " << to << ": " << message->value("reason", "") << "\n";
            // Without a seat there is nothing to play, so a refused request for one ends the run.
            // Another refusal, such as of a card, leaves the seat in place.
            if (to == "create" || to == "join" || to == "quick" || to == "reconnect") return 1;
            lastStep = -1;  // decide again on the next view
        } else if (type == "view") {
            const int step = (*message)["step"];
            const std::string phase = (*message)["phase"];
            // The same step can arrive in more than one view; comparing it with lastStep keeps a
            // decision from being sent twice.
            if ((*message)["turn"] == (*message)["you"] && (phase == "calling" || phase == "playing") && step != lastStep) {
                lastStep = step;
                socket.Send(policy.Decide(*message));
            }
        } else if (type == "over") {
            const int winner = (*message)["winner"];
            std::cout << "over: winner seat " << winner << ", totals " << (*message)["totals"].dump() << std::endl;
            if (!o.record.empty() && message->contains("record")) {
                // Appending keeps the records of earlier runs in the same file. The result is
                // printed before this, so it is shown even when the file cannot be opened and the
                // run ends with 1.
                std::ofstream out(o.record, std::ios::app);
                out << (*message)["record"].get<std::string>();
                if (!out) {
                    std::cerr << "callbreak online: cannot write " << o.record << "\n";
                    return 1;
                }
            }
            socket.Close();
            return 0;
        }
    }
}
