/*
 * Plays whole matches without a window and reports wins, scores and timings. One path runs the
 * real table scene in virtual time, with a driver pressing for the human seat and event handlers
 * counting into a shared run state; the other plays the bare match with a policy and three bots.
 * Both derive a match's seed from the run's seed and the policy's generator from that seed, which
 * keeps their records alike. The command parses the options, then either checks an existing record
 * file or runs and prints a summary.
 */
#include "app/Sim.h"

#include <CLI/CLI.hpp>

#include "app/CliChecks.h"

#include <cerrno>
#include <climits>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <signal.h>
#include <sstream>
#include <thread>
#include <unistd.h>

#include "app/DigestSealer.h"
#include "app/HumanDriver.h"
#include "app/MatchRecorder.h"
#include "app/RecordFile.h"
#include "app/RecordValidator.h"
#include "game/GameManager.h"
#include "game/Match.h"
#include "game/MatchRecord.h"
#include "platform/AppContext.h"
#include "platform/DataDir.h"
#include "platform/Engine.h"
#include "platform/HeadlessHost.h"
#include "platform/Input.h"
#include "platform/Log.h"
#include "platform/MainThread.h"
#include "platform/Random.h"
#include "platform/SafeFile.h"
#include "platform/SceneObject.h"
#include "platform/VariantPref.h"
#include "players/AI.h"
#include "players/BotLevel.h"
#include "players/BotPlayers.h"
#include "players/CardChoice.h"
#include "players/MatchBot.h"
#include "scenes/AppServices.h"
#include "scenes/CallbreakScene.h"
#include "scenes/LobbyScene.h"
#include "scenes/TableLayout.h"
#include "seal/Digest.h"
#include "services/BackendClient.h"
#include "services/HttpBackendClient.h"
#include "shell/BackendAccount.h"
#include "shell/BackendCoinSync.h"
#include "shell/CoinLedger.h"
#include "shell/CoinSystem.h"
#include "shell/MatchJournal.h"
#include "shell/SceneNames.h"

namespace {

constexpr double kFrame = 1.0 / 60.0;
// Upper limit of virtual seconds handed to one fast-forward.
constexpr double kMaxJump = 0.5;
// Jumps merge the boundaries of tweens that fall within this span into one frame.
constexpr double kMinJump = 0.1;
// Mixed into a match's seed by xor so that the human policy's generator starts from another value
// than the match's own. The table path and the bare path must use the same constant, or the human
// seat would choose differently in each.
constexpr uint64_t kPolicySalt = 0x9E3779B97F4A7C15ull;
// Virtual seconds a finished match's settlement waits for the login.
constexpr double kLoginWaitSeconds = 30;
// Real seconds the end of a run waits for a server to take the wallet's ledger.
constexpr double kLedgerWaitSeconds = 20;

// The counters of one run, fed by the match events.
struct RunState {
    // Seed of the run's first match; later matches count up from it.
    uint64_t baseSeed = 1;
    uint64_t matchSeed = 1;
    int started = 0;
    int ended = 0;
    std::array<int, 4> wins{0, 0, 0, 0};
    std::array<double, 4> roundScoreSum{0, 0, 0, 0};
    int rounds = 0;
    int replayedDecisions = 0;
    double resumeSeconds = 0;
    std::chrono::steady_clock::time_point matchStartedAt;
    // Virtual time of the latest match start, card or resume; the stall check measures from here.
    double lastProgress = 0;
    HumanDriver* driver = nullptr;
    // The handlers behind these connections hold a reference to this struct, so they are cleared
    // before it goes.
    std::vector<Connection> connections;
};

// A fresh private folder (mode 0700, a name nobody could plant beforehand); empty on failure.
std::filesystem::path MakeScratchFolder(std::string& why) {
    std::error_code ec;
    std::string pattern = (std::filesystem::temp_directory_path(ec) / "callbreak-sim-XXXXXX").string();
    // mkdtemp writes the final name over the X's in place, so pattern is the folder's real path
    // afterwards. It is not called when the temporary folder itself could not be found, which is
    // why the message takes its reason from ec first and from errno otherwise.
    if (ec || !::mkdtemp(pattern.data())) {
        why = "cannot create a scratch data folder in the temporary folder: " +
              (ec ? ec.message() : std::string(std::strerror(errno)));
        return {};
    }
    return pattern;
}

// Connects the counters to the game's events. The lambdas capture s by reference, so s must
// neither move nor end while the connections live.
void Subscribe(RunState& s) {
    s.connections.push_back(GameManager::MatchStartedEvent.Connect([&s](GameManager*) {
        s.matchStartedAt = std::chrono::steady_clock::now();
        // Uses the count before it is raised: with base seed 7 the first match gets 7, the second
        // 8. Matches that are started but never finished use up a seed too.
        s.matchSeed = s.baseSeed + static_cast<uint64_t>(s.started);
        Random::Seed(s.matchSeed);
        // Reseeding at each start makes the human's choices depend on this match's seed alone, not
        // on how many draws earlier matches took.
        if (s.driver) s.driver->Reseed(s.matchSeed ^ kPolicySalt);
        ++s.started;
        s.lastProgress = Engine::Time();
    }));
    s.connections.push_back(GameManager::CardPlayedEvent.Connect(
        [&s](GameManager*, int, int, CallBreakCard*, SceneObject*, const std::vector<SceneObject*>&) {
            s.lastProgress = Engine::Time();
        }));
    s.connections.push_back(GameManager::MatchResumedEvent.Connect([&s](GameManager*, int replayed) {
        s.replayedDecisions = replayed;
        // Real time since the start event, so it covers the replay of the journaled decisions.
        s.resumeSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - s.matchStartedAt).count();
        s.lastProgress = Engine::Time();
    }));
    s.connections.push_back(GameManager::RoundScoredEvent.Connect([&s](GameManager*, const std::vector<float>& scores) {
        for (size_t i = 0; i < scores.size() && i < 4; ++i) s.roundScoreSum[i] += scores[i];
        ++s.rounds;
    }));
    s.connections.push_back(GameManager::MatchEndedEvent.Connect([&s](GameManager*, int winner) {
        ++s.ended;
        // A winner outside 0 to 3 still counts as an ended match but is credited to no seat.
        if (winner >= 0 && winner < 4) ++s.wins[static_cast<size_t>(winner)];
    }));
}


// One random press somewhere on the screen, or the back key.
void InjectMonkeyEvent(Rng& monkey) {
    // The upper bound is exclusive, so one event in eight on average is the back key.
    if (monkey.Range(0, 8) == 0) {
        Input::KeyDown(KeyCode::Escape);
        return;
    }
    // Braced initializers are evaluated left to right, so x always takes the first draw and y the
    // second; a given seed therefore repeats the same presses.
    const Vec2 at{static_cast<float>(monkey.Value() * Screen::width), static_cast<float>(monkey.Value() * Screen::height)};
    Input::PointerDown(at);
    Input::PointerUp(at);
}

// Builds a fresh engine with its services and both scenes registered. The data folder is set
// before the services and the preferences, because those are kept in it.
void SetUpWorld(const SimOptions& options, bool callBridge, const std::filesystem::path& dataFolder) {
    Engine::Reset();
    DataDir::Set(dataFolder);
    Random::Seed(options.seed);
    AppServiceOptions services;
    services.backend = !options.backend.empty() ? options.backend : options.dataDir ? "embedded" : "offline";
    services.openData = options.dataDir.has_value();
    BuildAppServices(services);
    MatchSealer::Install(std::make_shared<DigestSealer>(DigestSealer::Salts::FromSeed));
    RegisterLobbyScene();
    RegisterCallbreakScene();
    VariantPref::Set(callBridge);
    // RunSim can be called without the command line's checks, so an unknown level falls back to
    // Normal here.
    StoreBotLevel(ParseBotLevel(options.bots).value_or(BotLevel::Normal));
}

// "random" and any unknown name end up at the last line.
HumanPolicy PolicyOf(const std::string& name) {
    if (name == "ai") return HumanPolicy::Ai;
    if (name == "hard") return HumanPolicy::Hard;
    if (name == "easy") return HumanPolicy::Easy;
    return HumanPolicy::Random;
}

// Drives the table until enough matches have ended or nothing has moved for too long. Each pass
// does one thing: wait for a worker, inject random input, or let the driver act and time advance.
void RunLoop(const SimOptions& options, RunState& s, HumanDriver& driver, SimResult& result) {
    HeadlessHost host(kFrame);
    host.minDt = kMinJump;
    Rng monkey(options.seed ^ 0xA5A5A5A5ull);
    int monkeyLeft = options.monkeyEvents;
    // Large event counts are spread in bursts: up to 1999 events give one per injecting pass, 5000
    // give three.
    const int perFrame = 1 + options.monkeyEvents / 2000;
    SceneManager::LoadSceneNow(SceneNames::CallbreakScene);
    // While random events are left, play goes on past the requested number, but for one more
    // finished match at most. With 3 matches requested, the loop stops at 3 if the events are used
    // up, otherwise no later than the fourth end.
    while (s.ended < options.matches || (monkeyLeft > 0 && s.ended < options.matches + 1)) {
        // Measured in virtual time, so a slow machine alone does not count as a stall.
        if (Engine::Time() - s.lastProgress > options.stallSeconds) {
            result.stalled = true;
            result.error = "no card played for " + std::to_string(options.stallSeconds) + " s at match " +
                           std::to_string(s.started) + " (" + driver.Describe() + ")";
            result.frames = host.Frames();
            return;
        }
        // A computer seat thinking on a worker: wait for its answer, not in virtual time.
        if (AI::ThinkingCount() > 0 && !MainThread::HasPending()) {
            // No frame is stepped here, so virtual time and the stall clock stand still while the
            // worker thinks. Once its answer is pending on the main thread, the loop falls through
            // and steps again.
            std::this_thread::sleep_for(std::chrono::microseconds(50));
            continue;
        }
        // Set before the driver acts, so it knows whether a finished match should be followed by
        // another.
        driver.playAgain = s.ended < options.matches || monkeyLeft > 0;
        // About one pass in three injects input instead of letting the driver act. It then
        // advances a single normal frame, not a jump, so that the presses are handled at once.
        if (monkeyLeft > 0 && monkey.Range(0, 3) == 0) {
            for (int k = 0; k < perFrame && monkeyLeft > 0; ++k, --monkeyLeft) InjectMonkeyEvent(monkey);
            host.Step(kFrame);
            continue;
        }
        // If the driver acted, the jump is not even tried and one frame lets the input take
        // effect. Otherwise time jumps ahead, and a single frame is stepped only when no jump was
        // possible.
        if (driver.Step() || !host.FastForward(kMaxJump)) host.Step(kFrame);
    }
    result.frames = host.Frames();
}

// Until the wallet's ledger has reached the back-end and the balances were
// compared (a server answers in real time, so this waits in real time, bounded),
// or the account cannot log in this run.
void SettleLedger() {
    HeadlessHost host(kFrame);
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(kLedgerWaitSeconds);
    while (std::chrono::steady_clock::now() < end) {
        const BackendAccount* account = BackendAccount::instance().get();
        const BackendCoinSync* coins = BackendCoinSync::instance().get();
        const BackendClient* client = BackendClient::Current();
        if (!account || !coins || !client || account->HasGivenUp()) return;
        // An empty ledger is not enough by itself: a send, a reconciliation or a balance read may
        // still be under way, and each could still change the outcome.
        if (client->IsClientLoggedIn() && account->IsStartupSettled() && CoinLedger::Empty() && !coins->IsSending() &&
            !coins->IsReconcilePending() && account->BalanceReadsInFlight() == 0)
            return;
        host.Step();
        // Virtual frames pass far faster than a server answers; the short sleep keeps the loop
        // from spinning through them.
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

}  // namespace

namespace {

// The runner's human-seat policies on a match's view: the same choices, and the
// same draws from the policy's generator, as the driven seat makes at the table.
class PolicySeat {
public:
    PolicySeat(HumanPolicy policy, uint64_t seed) : policy(policy), rng(seed) {}

    // Always decides for seat 0, so it may be asked only when it is that seat's turn.
    MatchDecision Decide(const Match& match) {
        const SeatView view = match.View(0);
        if (match.CurrentPhase() == Match::Phase::Calling) return MatchDecision::Call(0, Call(view));
        return MatchDecision::Card(0, Card(view));
    }

private:
    int Call(const SeatView& view) {
        if (policy == HumanPolicy::Ai) return NormalCall(Cards::ListOf(view.hand));
        // Easy and Hard take one draw for each decision, while Ai takes none. An extra or missing
        // draw would shift every later choice of the match.
        if (policy == HumanPolicy::Easy || policy == HumanPolicy::Hard) return ::ChooseCall(Level(), view, rng.Next());
        // The upper bound is exclusive, hence the + 1: calls run from 1 to 8.
        return rng.Range(1, kHighestRandomCall + 1);
    }
    int Card(const SeatView& view) {
        if (policy == HumanPolicy::Ai) return NormalCardOf(view);
        if (policy == HumanPolicy::Easy || policy == HumanPolicy::Hard) return ::ChooseCard(Level(), view, rng.Next());
        CardMask legal = view.Legal();
        // Picks one legal card at random. Each legal &= legal - 1 clears the lowest set bit: from
        // 10110 with skip 2 the mask becomes 10100, then 10000, and that last bit is the card. The
        // skip is always smaller than the number of cards, so one bit remains.
        for (int skip = rng.Range(0, Cards::Count(legal)); skip > 0; --skip) legal &= legal - 1;
        return Cards::Lowest(legal);
    }
    // Meaningful for Easy and Hard only; the other policies return before asking for a level.
    BotLevel Level() const { return policy == HumanPolicy::Easy ? BotLevel::Easy : BotLevel::Hard; }

    static constexpr int kHighestRandomCall = 8;
    HumanPolicy policy;
    Rng rng;
};

// --no-table: the matches on Match alone, seat 0 by the policy, seats 1..3 at the
// level; the record is the table path's, line for line.
void RunWithoutTable(const SimOptions& options, MatchRecordWriter* writer, SimResult& result) {
    const BotLevel level = ParseBotLevel(options.bots).value_or(BotLevel::Normal);
    MatchRules rules;
    rules.variant = ParseMatchVariant(options.variant).value_or(MatchVariant::CallBreak);
    const std::array<std::string, 4> levels{options.human, std::string(BotLevelName(level)),
                                            std::string(BotLevelName(level)), std::string(BotLevelName(level))};
    for (int k = 0; k < options.matches; ++k) {
        const uint64_t seed = options.seed + static_cast<uint64_t>(k);
        Match match(rules, seed);
        PolicySeat human(PolicyOf(options.human), seed ^ kPolicySalt);
        // Made anew for each match, so nothing a bot remembers reaches the next one.
        std::array<MatchBot, 3> bots{MatchBot(level, 1), MatchBot(level, 2), MatchBot(level, 3)};
        if (writer) {
            // Sealed as the table path seals it: the runner's salt follows from the seed.
            writer->Begin(rules.variant, seed, levels);
            const std::string salt = SimSaltHex(seed);
            // The seal is written before the listener is set, so it comes ahead of all the match's
            // events in the record.
            writer->Seal(SealCommitment(seed, salt), seed, salt);
        }
        // Set before the loop below moves the match on, so the first deal already reaches the
        // record and the bots.
        match.SetListener([&](const MatchEvent& e) {
            if (writer) writer->Write(e);
            if (e.kind == MatchEvent::Kind::Dealt)
                for (MatchBot& bot : bots) bot.OnDeal(match);
            if (e.kind == MatchEvent::Kind::RoundScored) {
                for (size_t i = 0; i < 4; ++i) result.roundScoreSum[i] += e.scores[i];
                ++result.rounds;
            }
            if (e.kind == MatchEvent::Kind::MatchOver) {
                ++result.matches;
                // For this event the seat is the winner.
                if (e.seat >= 0 && e.seat < 4) ++result.wins[static_cast<size_t>(e.seat)];
            }
        });
        while (!match.IsOver()) {
            // Between rounds no seat is on turn, so the round has to be started before Turn is
            // asked.
            if (match.CurrentPhase() == Match::Phase::BeforeRound) {
                match.NextRound();
                continue;
            }
            const int seat = match.Turn();
            const MatchDecision decision =
                seat == 0 ? human.Decide(match) : bots[static_cast<size_t>(seat - 1)].Decide(match);
            // The match itself checks the decision. A refusal ends the whole run with an error,
            // and the counts gathered so far stay in the result.
            const MatchRefusal refusal = match.Apply(decision);
            if (refusal != MatchRefusal::None) {
                result.error = std::string("seat ") + std::to_string(seat) + "'s decision refused: " +
                               MatchRefusalText(refusal) + " (match " + std::to_string(k) + ")";
                return;
            }
        }
    }
}

}  // namespace

namespace {

// Loads the journal of the data folder for --resume: an unfinished match is set to
// be rebuilt (its seed and variant replace the options'); a finished one has its
// prize settled. False when there is nothing to resume.
bool PrepareResume(SimOptions& options) {
    MatchJournal::Loaded loaded = MatchJournal::Load();
    if (loaded.status != MatchJournal::Status::Ok) return false;
    if (loaded.data.finished) {
        // Pay once the login answered, so that the prize reaches the back-end too
        // (an unreachable one catches up through the next login's reconciliation).
        HeadlessHost host(kFrame);
        // Ends when the login has settled, has been given up or is not needed, and after the time
        // limit in any case; the prize is settled whichever it was.
        host.RunUntil(
            [] {
                const BackendAccount* backend = BackendAccount::instance().get();
                return !backend || backend->IsStartupSettled() || backend->HasGivenUp();
            },
            kLoginWaitSeconds);
        if (CoinSystem* wallet = CoinSystem::instance().get())
            MatchJournal::SettlePrize(loaded.data, wallet->GetCurrentBalance(),
                                      [wallet, id = loaded.data.id](int prize) { wallet->AddCoin(prize, true, CoinLedger::Prize, id); });
        host.Step();  // the back-end's answer
        if (HttpBackendClient::IsHttpUrl(options.backend)) SettleLedger();
        // The match is over, so there is nothing to play even though a prize may have been paid;
        // the caller resets the engine and leaves.
        return false;
    }
    // The caller takes its base seed from these options only after this returns, so the rebuilt
    // match starts from its journaled seed.
    options.seed = loaded.data.seed;
    options.variant = loaded.data.variant;
    // Only the journaled match is finished, whatever number was asked for.
    options.matches = 1;
    // The world was set up with the variant from the options, so the preference is set again from
    // the journal.
    VariantPref::Set(!loaded.data.isCallBreak());
    MatchJournal::RequestResume(loaded.data);
    return true;
}

// Plays the run through the table in an app context of its own (its data folder's
// claim, preferences, services, journal settings), which goes before the caller's
// comes back.
void RunThroughTable(SimOptions& options, const std::filesystem::path& scratch, SimResult& result) {
    // Declared first so that it is destroyed last, after the driver, the run state and the
    // recorder.
    const AppContextScope context(std::make_shared<AppContext>());
    const bool callBridge = options.variant == "callbridge";
    if (!DataDir::Claim(scratch, result.error)) return;
    // A scratch folder is removed at the end: its writes need not wait for the disk.
    SafeFile::SetDurable(options.dataDir.has_value());
    // Journals cost a durable write per decision: kept only in a real data folder.
    MatchJournal::Enabled() = options.dataDir.has_value();
    SetUpWorld(options, callBridge, scratch);
    if (options.resume) {
        result.resumed = PrepareResume(options);
        if (!result.resumed) {
            Engine::Reset();
            return;
        }
    }
    int durableSteps = 0;
    if (options.killAfter > 0)
        MatchJournal::AfterDurableStep() = [&durableSteps, &options] {
            // SIGKILL cannot be caught: no destructor and no flush runs, so a later resume finds
            // just what had reached the journal.
            if (++durableSteps >= options.killAfter) ::kill(::getpid(), SIGKILL);
        };
    RunState state;
    state.baseSeed = options.seed;
    HumanDriver driver(PolicyOf(options.human), options.seed ^ kPolicySalt);
    driver.lobbyVariant = callBridge ? 1 : 0;
    driver.thinkSeconds = options.think;
    state.driver = &driver;
    // Connected before RunLoop loads the scene, so that the first match's start is counted and
    // seeded as well.
    Subscribe(state);
    std::unique_ptr<RecordFile> file;
    std::unique_ptr<MatchRecorder> recorder;
    if (!options.record.empty()) {
        file = std::make_unique<RecordFile>(options.record);
        if (!file->IsOpen()) result.error = file->Error();
        else recorder = std::make_unique<MatchRecorder>(file->Stream(), [&state] { return state.matchSeed; }, options.human);
        // A killed process loses whatever is still buffered, so runs that may be killed, or that
        // carry on from one, write out each line at once.
        if (recorder) recorder->flushEachLine = options.resume || options.killAfter > 0;
    }
    const auto start = std::chrono::steady_clock::now();
    // When the record file could not be opened, nothing is played, but the teardown below still
    // runs.
    if (result.error.empty()) RunLoop(options, state, driver, result);
    result.wallSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    result.virtualSeconds = Engine::Time();
    result.matches = state.ended;
    result.abandoned = std::max(0, state.started - state.ended - 1);
    result.wins = state.wins;
    result.roundScoreSum = state.roundScoreSum;
    result.rounds = state.rounds;
    result.replayedDecisions = state.replayedDecisions;
    result.rebuildSeconds = state.resumeSeconds;
    if (result.error.empty() && HttpBackendClient::IsHttpUrl(options.backend)) SettleLedger();
    // Dropped while the stream and the run state it was given still exist, and before the file is
    // asked for errors.
    recorder.reset();
    // An earlier error is kept, since it is nearer to the cause.
    if (file && file->IsOpen() && !file->Error().empty() && result.error.empty()) result.error = file->Error();
    // Cut before the reset, so that events raised while the scene is torn down cannot reach the
    // counters.
    state.connections.clear();
    Engine::Reset();
}
}  // namespace

SimResult RunSim(const SimOptions& given) {
    SimResult result;
    // A copy, because resuming replaces the seed, the variant and the number of matches.
    SimOptions options = given;
    if (options.noTable) {
        std::unique_ptr<RecordFile> file;
        std::unique_ptr<MatchRecordWriter> writer;
        if (!options.record.empty()) {
            file = std::make_unique<RecordFile>(options.record);
            if (!file->IsOpen()) {
                result.error = file->Error();
                return result;
            }
            writer = std::make_unique<MatchRecordWriter>(file->Stream());
        }
        const auto start = std::chrono::steady_clock::now();
        RunWithoutTable(options, writer.get(), result);
        result.wallSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        if (file) {
            // Flushed first, so that a write failing only now still shows up in Error.
            file->Stream().flush();
            if (!file->Error().empty() && result.error.empty()) result.error = file->Error();
        }
        return result;
    }
    const std::filesystem::path scratch =
        options.dataDir ? std::filesystem::path(*options.dataDir) : MakeScratchFolder(result.error);
    if (!result.error.empty()) return result;
    RunThroughTable(options, scratch, result);
    // Only the folder made here is deleted, never one the caller named. The run's context has
    // already ended by this point, so nothing of it still works in the folder.
    if (!options.dataDir) std::filesystem::remove_all(scratch);
    return result;
}

namespace {

// Prints what the validator finds in a record file; 0 when every line follows the rules.
int CheckRecords(const std::string& file) {
    const RecordReport report = RecordValidator().ValidateFile(file);
    // An empty file name is shown as a pair of quotes, so the message does not begin with a bare
    // colon.
    for (const std::string& error : report.errors) std::cerr << (file.empty() ? "\"\"" : file) << ": " << error << '\n';
    std::cout << "records checked: " << report.matches << " matches (" << report.completeMatches << " complete"
              << (report.leftMatches > 0 ? ", " + std::to_string(report.leftMatches) + " left" : std::string()) << "), "
              << report.plays << " cards played, " << report.errors.size() << " errors" << std::endl;
    return report.ok() ? 0 : 1;
}

}  // namespace

// Returns 0 on success, 1 when a run or a record check failed, and 2 for options that do not go
// together; the parser supplies its own code for malformed input.
int RunSimCommand(int argc, char** argv) {
    CLI::App app{"Plays whole matches headless, the human seat driven by synthetic input"};
    SimOptions options;
    std::string dataDir;
    app.add_option("--matches", options.matches, "Matches to play")->check(CLI::Range(1, INT_MAX));
    app.add_option("--variant", options.variant, "Variant")->check(CLI::IsMember({"callbreak", "callbridge"}));
    app.add_option("--seed", options.seed, "Seed of the run (match k uses seed + k)")->check(SeedNumber());
    app.add_option("--human", options.human, "Policy of the human seat")
        ->check(CLI::IsMember({"random", "ai", "easy", "hard"}));
    app.add_option("--bots", options.bots, "Level of the computer seats 1 to 3")
        ->check(CLI::IsMember({"easy", "normal", "hard"}));
    app.add_option("--record", options.record, "Append the match records (JSON Lines) to this file");
    auto* dataOpt =
        app.add_option("--data-dir", dataDir, "Folder for preferences and the back-end store")->check(NonEmptyFolder());
    std::string check;
    auto* checkOpt =
        app.add_option("--check", check, "Only check the records in this file against the rules, then exit");
    app.add_option("--think", options.think, "Seconds the human seat waits before each decision (cycled)")
        ->check(CLI::Range(0.0, 60.0));
    app.add_flag("--resume", options.resume, "Go on with the unfinished match journaled in --data-dir");
    app.add_flag("--no-table", options.noTable,
                 "Play the matches on the match alone, without the table scene (same record for a seed)");
    app.add_option("--kill-after", options.killAfter, "Kill the process (SIGKILL) after this many durable journal steps")
        ->check(CLI::NonNegativeNumber);
    app.add_option("--backend", options.backend,
                   "Back-end: embedded (default with --data-dir), offline (default without) or http://HOST:PORT")
        ->check(BackendChoice());
    app.add_option("--monkey", options.monkeyEvents, "Random presses and back keys besides the policy's moves")
        ->check(CLI::Range(0, INT_MAX));
    // This macro returns from the function on a parse error or a help request, so everything below
    // works with checked values.
    CLI11_PARSE(app, argc, argv);
    // Left empty when the option is absent, which is what makes the run use a scratch folder.
    if (*dataOpt) options.dataDir = dataDir;
    if (*checkOpt) return CheckRecords(check);
    if (options.noTable && (options.resume || options.killAfter > 0 || options.monkeyEvents > 0 ||
                            !options.think.empty() || options.dataDir)) {
        std::cerr << "callbreak sim: --no-table plays matches alone: it takes no --data-dir, --resume, --kill-after, "
                     "--monkey or --think\n";
        return 2;
    }
    if ((options.resume || options.killAfter > 0) && !options.dataDir) {
        std::cerr << "callbreak sim: --resume and --kill-after need --data-dir (the journal lives there)\n";
        return 2;
    }
    const SimResult r = RunSim(options);
    // Finding nothing to resume is no failure. The ok() test lets a real error, such as a folder
    // that could not be claimed, go on to be printed below.
    if (options.resume && !r.resumed && r.ok()) {
        std::cout << "nothing to resume in " << *options.dataDir << std::endl;
        return 0;
    }
    std::ostringstream line;
    line.setf(std::ios::fixed);
    line.precision(1);
    line << "matches played: " << r.matches << "; wins per seat: " << r.wins[0] << ' ' << r.wins[1] << ' '
         << r.wins[2] << ' ' << r.wins[3] << "; matches per second: "
         << (r.wallSeconds > 0 ? r.matches / r.wallSeconds : 0.0) << "; mean round score per seat:";
    line.precision(2);
    // Divided by rounds, not matches, and 0 when no round was scored.
    for (double sum : r.roundScoreSum) line << ' ' << (r.rounds > 0 ? sum / r.rounds : 0.0);
    if (!r.ok()) {
        std::cerr << "callbreak sim: " << r.error << '\n';
    }
    if (r.frames > 0 || r.matches > 0) std::cout << line.str() << std::endl;  // nothing played: the error alone
    return r.ok() ? 0 : 1;
}
