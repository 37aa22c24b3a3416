/*
 * Runs the daily deal from the lobby button to the recorded result. The panel works on a copy of
 * the saved daily state, and its callbacks load that state again, change one entry, save it and
 * redraw, because a match or another answer may have changed it meanwhile. Playing goes through
 * the match journal: a new or unfinished deal is handed over as a pending resume before the table
 * scene loads. At the table a watch records the end or the leaving, and leaves the variant's name
 * behind so that the next lobby opens on its leaderboard. Server requests are asynchronous and
 * hold the panel by Ref, checked on arrival.
 */
#include "scenes/DailyPanel.h"

#include <memory>
#include <thread>

#include "game/GameManager.h"
#include "platform/Engine.h"
#include "platform/Log.h"
#include "platform/MainThread.h"
#include "platform/SceneObject.h"
#include "platform/Ui.h"
#include "platform/VariantPref.h"
#include "players/AI.h"
#include "players/MatchBot.h"
#include "presentation/ScoreboardManager.h"
#include "seal/SealMessage.h"
#include "services/BackendClient.h"
#include "shell/AudioManager.h"
#include "shell/LobbyUiManager.h"
#include "shell/MatchSealer.h"
#include "shell/PanelStack.h"
#include "shell/SceneLoader.h"
#include "shell/SceneNames.h"
#include "shell/ShellUi.h"
#include "shell/UiAudioClips.h"

using nlohmann::json;

namespace {
// The position here is the variant index used throughout: day rows, statusTexts, playButtons,
// boardVariant and OnPlay all count 0 for Call Break and 1 for Call Bridge, so the order must not
// change alone.
constexpr const char* kVariants[2] = {DailyDeal::CallBreak, DailyDeal::CallBridge};
// The board has 8 lines (BoardLines); two summary lines and the "Top" heading come first, which
// leaves 5 for entries. Change one number and the other has to follow.
constexpr int kEntriesPerPage = 5;

// Places on the panel's body (1300x900, anchored at its top centre; Y up), 40 in
// from its edges. A row's status has two lines of room: beside PLAY while that
// shows, out to LEADERBOARD once the row is played (PLAY hidden). The
// leaderboard's two summary lines have two lines of room each.
struct DailyLayout {
    static constexpr Vec2 Body{1300, 900};
    static constexpr UiPlace Title{{0.5f, 1}, {1100, 90}, {0, -40}};
    static constexpr UiPlace Day{{0.5f, 1}, {1200, 56}, {0, -140}};
    // Row 0 starts at -250 and row 1 at -440. The title sits at this height, the buttons 10 below
    // it and the status 66 below it.
    static constexpr float RowY(int i) { return -250.0f - 190.0f * static_cast<float>(i); }
    static constexpr float TextLeft = -610, StatusHeight = 104;
    static constexpr float PlayX = 80, PlayWidth = 240, BoardX = 415, BoardWidth = 390;
    // 80 - 120 - 20 + 610 = 550: from the left margin to 20 short of PLAY's left edge.
    static constexpr float TextWidth = PlayX - PlayWidth / 2 - 20 - TextLeft;
    // 415 - 195 - 20 + 610 = 810: the same sum taken up to LEADERBOARD, for when PLAY is hidden.
    static constexpr float StatusWideWidth = BoardX - BoardWidth / 2 - 20 - TextLeft;
    static constexpr UiPlace Note{{0.5f, 1}, {1200, 100}, {0, -640}};
    static constexpr float LineY(int i) {
        return i < 2 ? -200.0f - 108.0f * static_cast<float>(i) : -416.0f - 52.0f * static_cast<float>(i - 2);
    }
    static constexpr float LineHeight(int i) { return i < 2 ? 104.0f : 52.0f; }
    static constexpr UiPlace More{{0.5f, 0}, {320, 110}, {-200, 40}};
    static constexpr UiPlace Back{{0.5f, 0}, {320, 110}, {200, 40}};
};

std::string ShortId(const std::string& id) { return id.size() > 8 ? id.substr(0, 8) : id; }

// The HTTP status travels as text in the error's details. A missing or non-numeric one gives 0,
// which SendNext treats like a passing failure and tries again.
int Status(const BackendError& e) {
    const auto it = e.details.find("status");
    return it == e.details.end() ? 0 : std::atoi(it->second.c_str());
}

void Click() { AudioManager::PlayShared(&UiAudioClips::BUTTON_CLICK); }
}  // namespace

bool DailyPanel::LoggedIn() const {
    BackendClient* client = BackendClient::Current();
    return client && client->IsClientLoggedIn();
}

// Returns a reference to a shared null value when no answer has been stored, so callers test
// is_object() first. What is stored has passed FetchBoard's check and holds a "top" array, which
// lets RefreshBoard index it directly.
const json& DailyPanel::Board(const std::string& variant) const {
    static const json none;
    const auto it = boards.find(variant);
    return it == boards.end() ? none : it->second;
}

// Brings the saved state up to date before anything is drawn: first a finished match that was not
// yet recorded, then the Hard seat's missing results, then the view. The panel opens by itself
// only when a daily match left a variant name behind.
void DailyPanel::Start() {
    state = DailyDeal::Load();
    // A daily match whose end a kill cut short before it was taken: take it now.
    if (MatchJournal::Loaded loaded = MatchJournal::Load();
        loaded.status == MatchJournal::Status::Ok && loaded.data.finished && !loaded.data.daily.empty()) {
        std::string why;
        // Saved only when Record accepts the journal; otherwise the stored state stays as it was.
        if (DailyDeal::Record(state, loaded.data, why)) DailyDeal::Save(state);
    }
    WorkOutHardSeats();
    Refresh();
    if (!ShowBoardOnReturn().empty()) {
        // Taking the name also empties it, so a later lobby does not open the leaderboard again
        // for the same match.
        const std::string variant = std::exchange(ShowBoardOnReturn(), std::string());
        // Show has to come first: it ends in the day view and would undo a ShowBoard made before
        // it.
        Show();
        ShowBoard(variant == DailyDeal::CallBridge ? 1 : 0);
    }
}

// Polls the login state each frame and acts on the change from logged out to logged in.
// wasLoggedIn is stored last, so logging out and in again counts as a new login and fetches and
// sends once more.
void DailyPanel::Update() {
    const bool loggedIn = LoggedIn();
    // The seeds once per login; a waiting result at login and every RetrySeconds after.
    if (loggedIn && !wasLoggedIn) {
        FetchSeeds();
        SendNext();
        retryAt = Engine::Time() + RetrySeconds;
    } else if (loggedIn && Engine::Time() >= retryAt) {
        // The next time is set whether or not something waits, so the list of results is looked
        // through once per RetrySeconds and not every frame.
        retryAt = Engine::Time() + RetrySeconds;
        if (DailyDeal::NextToSend(state)) SendNext();
    }
    wasLoggedIn = loggedIn;
}

// Loads the state afresh, since a match may have changed it, and asks for seeds again because the
// date may have moved on or an earlier request may have failed. It opens on the day view, whatever
// was shown last.
void DailyPanel::Show() {
    state = DailyDeal::Load();
    shown = true;
    if (noteText) noteText->text.clear();
    if (LoggedIn()) FetchSeeds();
    ShowDay();
    motion.Open(background, contentHolder, 0.65f, 0.5, 0.5);
    Ref<DailyPanel> self(this);
    // The panel stack keeps this callback to close the panel from outside its own buttons. Hide
    // takes the panel off the stack again, so the two calls must stay paired.
    PanelStack::Opened(this, [self] {
        if (DailyPanel* p = self.get()) {
            Click();
            p->Hide();
        }
    });
}

void DailyPanel::Hide() {
    PanelStack::Closed(this);
    shown = false;
    motion.Close(background, contentHolder, HiddenY, 0.5, 0.5);
}

void DailyPanel::ShowDay() {
    boardVariant = -1;
    Refresh();
}

// Asks for a fresh leaderboard but draws at once, from the last answer if there is one or else
// with a waiting line. The answer redraws the view when it comes. variant must be 0 or 1, as it
// indexes kVariants.
void DailyPanel::ShowBoard(int variant) {
    boardVariant = variant;
    boardPage = 0;
    FetchBoard(kVariants[variant]);
    Refresh();
}

// Steps to the next page and wraps to the first after the last. With 12 entries there are (12 + 4)
// / 5 = 3 pages, so page 2 leads back to 0.
void DailyPanel::NextBoardPage() {
    const json& board = Board(boardVariant >= 0 ? kVariants[boardVariant] : "");
    const size_t entries = board.is_object() && board.contains("top") ? board["top"].size() : 0;
    // With no entries the division gives 0; the lower bound of 1 keeps the modulo below from
    // dividing by zero.
    const int pages = std::max<int>(1, static_cast<int>((entries + kEntriesPerPage - 1) / kEntriesPerPage));
    boardPage = (boardPage + 1) % pages;
    RefreshBoard();
}

// Redraws both views from the state in memory without loading it, so callers that changed the
// saved state must have put it in state first. boardVariant alone decides which view is active.
void DailyPanel::Refresh() {
    const std::string today = DailyDeal::Today();
    const bool onBoard = boardVariant >= 0;
    if (Transform* day = transform()->Find("DailyDayView")) day->gameObject()->SetActive(!onBoard);
    if (Transform* board = transform()->Find("DailyBoardView")) board->gameObject()->SetActive(onBoard);
    if (dayText) {
        const int streak = DailyDeal::Streak(state);
        dayText->text = today + " (UTC) \xC2\xB7 Streak: " + std::to_string(streak) + (streak == 1 ? " day" : " days");
    }
    for (int i = 0; i < 2; ++i) {
        const DailyDeal::Entry* entry = DailyDeal::Find(state, today, kVariants[i]);
        // A deal can be played when it has no entry yet, or one that is neither finished nor left.
        // An entry that is still playable was therefore started, which is why its button reads
        // RESUME.
        const bool playable = !entry || (!entry->finished && !entry->left);
        if (statusTexts[i]) {
            statusTexts[i]->text = DailyDeal::StatusLine(entry);
            if (auto* r = statusTexts[i]->gameObject()->GetComponent<RectTransform>()) {
                r->sizeDelta.x = playable ? DailyLayout::TextWidth : DailyLayout::StatusWideWidth;
                // The position is the text's centre, so it moves with the width to hold the left
                // edge at -610: -335 for a width of 550, -205 for 810.
                r->anchoredPosition.x = DailyLayout::TextLeft + r->sizeDelta.x / 2;
            }
        }
        if (playButtons[i]) {
            playButtons[i]->gameObject()->SetActive(playable);
            // The label is found by name, the button's name plus "Label"; BuildDailyDeal relies on
            // the same pattern when it sets the font sizes.
            if (Transform* label = playButtons[i]->transform()->Find(playButtons[i]->gameObject()->name + "Label"))
                if (Text* t = label->gameObject()->GetComponent<Text>()) t->text = entry ? "RESUME" : "PLAY";
        }
    }
    if (onBoard) RefreshBoard();
}

std::vector<std::string> DailyPanel::BoardText() const {
    std::vector<std::string> lines;
    for (const Text* t : boardLines)
        if (t) lines.push_back(t->text);
    return lines;
}

// Fills the lines in a fixed order: your result, your standing, a heading or notice, then one page
// of entries. The first two come from the device's own entry and show without a server answer; the
// rest comes from the last stored leaderboard.
void DailyPanel::RefreshBoard() {
    if (boardVariant < 0) return;
    const std::string variant = kVariants[boardVariant];
    const std::string today = DailyDeal::Today();
    const DailyDeal::Entry* entry = DailyDeal::Find(state, today, variant);
    if (boardTitle) boardTitle->text = DailyDeal::VariantTitle(variant) + ", " + today;
    std::vector<std::string> lines;
    if (entry && entry->finished) {
        lines.push_back("You " + DailyDeal::ScoreText(entry->you.total) + ", Hard bot in your seat " +
                        (entry->hard ? DailyDeal::ScoreText(entry->hard->total) : std::string("...")) +
                        " (same deals)");
    } else {
        lines.push_back(entry ? DailyDeal::StatusLine(entry) : "You have not played today's deal yet");
    }
    const int streak = DailyDeal::Streak(state);
    std::string standing = "Streak " + std::to_string(streak) + (streak == 1 ? " day" : " days");
    // The first case that fits wins, so an unranked result never shows as waiting for the server,
    // and a known rank hides the sending state. A result that was sent but has no rank yet adds
    // nothing.
    if (entry && entry->finished && !entry->ranked) standing += ", unranked: played without the server";
    else if (entry && entry->rank) standing += ", your rank " + std::to_string(*entry->rank);
    else if (entry && entry->finished && !entry->refused.empty()) standing += ", the server refused the result";
    else if (entry && entry->finished && !entry->sent) standing += ", the result goes to the server when it answers";
    lines.push_back(standing);
    const json& board = Board(variant);
    if (!board.is_object()) {
        const auto failed = boardErrors.find(variant);
        // A stored leaderboard goes on being shown after a later request fails; this line appears
        // only while none has been stored for the variant.
        lines.push_back(!LoggedIn() || failed != boardErrors.end() ? "The leaderboard needs the server"
                                                                   : "Loading the leaderboard...");
    } else {
        const json& top = board["top"];
        lines.push_back(top.empty() ? std::string("No results yet today")
                                    : "Top " + std::to_string(top.size()) + (top.size() == 1 ? " player" : " players") +
                                          (top.size() > kEntriesPerPage ? "  (page " + std::to_string(boardPage + 1) + ")" : ""));
        const json& you = board.value("you", json());
        const std::string yourId = you.is_object() ? you.value("playerId", std::string()) : "";
        // Page 1 starts at i = 5, the sixth entry. Three lines are already in the list, so the
        // limit of 8 stops the loop after five entries, or sooner at the end of the list.
        for (size_t i = static_cast<size_t>(boardPage) * kEntriesPerPage;
             i < top.size() && lines.size() < static_cast<size_t>(BoardLines); ++i) {
            const json& row = top[i];
            const std::string id = row.value("playerId", std::string());
            lines.push_back(std::to_string(row.value("rank", 0)) + ".  " +
                            (id == yourId ? std::string("You") : "Player " + ShortId(id)) + "   " +
                            DailyDeal::ScoreText(row.value("total", 0.0f)));
        }
    }
    // Lines beyond the new text are blanked, or a short last page would keep entries of the page
    // before.
    for (size_t i = 0; i < boardLines.size(); ++i)
        if (boardLines[i]) boardLines[i]->text = i < lines.size() ? lines[i] : "";
    // is_object() must be tested first, because a board that has not arrived is null and has no
    // "top" to index.
    const bool paged = board.is_object() && board["top"].size() > kEntriesPerPage;
    if (moreButton) moreButton->gameObject()->SetActive(paged);
    // BACK alone stands in the middle.
    if (auto* back = backButton ? backButton->gameObject()->GetComponent<RectTransform>() : nullptr)
        back->anchoredPosition.x = paged ? DailyLayout::Back.position.x : 0;
}

// Fetches the first of today's seeds that is missing, stores it and calls itself for the next, so
// two missing seeds take two requests in a row. A failed or unreadable answer ends the chain until
// the next login or Show. Callers start it only while logged in.
void DailyPanel::FetchSeeds() {
    if (fetchingSeeds) return;
    const std::string today = DailyDeal::Today();
    for (const char* variant : kVariants) {
        if (state.seeds.count(DailyDeal::Key(today, variant))) continue;
        fetchingSeeds = true;
        Ref<DailyPanel> self(this);
        BackendClient::Current()->DailyRequest(
            {"GET", "/v1/daily/" + today + "/" + variant, ""},
            [self, today, variant = std::string(variant)](const std::string& text) {
                DailyPanel* p = self.get();
                if (!p) return;
                // Cleared before the answer is checked, so that an unreadable one does not block
                // later fetches.
                p->fetchingSeeds = false;
                const json answer = json::parse(text, nullptr, false);
                // Parsing without exceptions gives a value that is not an object when the text is
                // not JSON. The seed must be a whole number from 0 that fits 64 bits; a negative
                // or fractional one is turned down.
                if (!answer.is_object() || !answer.value("seed", json()).is_number_unsigned()) {
                    Log::Error("Daily deal: the server's seed answer cannot be read");
                    return;
                }
                // Loaded again so that saving adds the seed to the latest state and does not write
                // back what was in memory when the request went out.
                p->state = DailyDeal::Load();
                p->state.seeds[DailyDeal::Key(today, variant)] = answer["seed"].get<uint64_t>();
                DailyDeal::Save(p->state);
                p->FetchSeeds();
            },
            [self](const BackendError& e) {
                if (DailyPanel* p = self.get()) p->fetchingSeeds = false;
                Log::Info("Daily deal: no seed from the server (" + e.message + ")");
            });
        return;  // one at a time
    }
}

// Sends one result and, once it is settled, calls itself for the next until none waits. Taken and
// refused results are both settled; after another kind of failure the entry stays as it is and
// Update tries again.
void DailyPanel::SendNext() {
    if (sending || !LoggedIn()) return;
    DailyDeal::Entry* entry = DailyDeal::NextToSend(state);
    if (!entry) return;
    sending = true;
    // Copied because the callbacks run later and replace state, which would leave the entry
    // pointer dangling. They find the entry again by date and variant.
    const std::string date = entry->date, variant = entry->variant;
    Ref<DailyPanel> self(this);
    // Shared by a successful answer and by status 409, so a result the server already held is
    // closed in the same way. In the 409 case there is no answer body and a null value is passed
    // on.
    auto taken = [self, date, variant](const json& answer, bool newlySubmitted) {
        DailyPanel* p = self.get();
        if (!p) return;
        p->sending = false;
        p->state = DailyDeal::Load();
        DailyDeal::Entry* e = DailyDeal::Find(p->state, date, variant);
        if (!e) return;
        e->sent = true;
        // The submission is kept only for sending; once the server has the result it is dropped
        // from the saved state.
        e->submission = json();
        DailyDeal::TakeAnswer(*e, answer);
        DailyDeal::Save(p->state);
        Log::Info(std::string("Daily deal: ") + (newlySubmitted ? "result submitted" : "the server already had the result") +
                  " (" + date + " " + variant + ")");
        p->Refresh();
        // A leaderboard read while the result was on its way does not hold it yet.
        p->FetchBoard(variant);
        p->SendNext();
    };
    BackendClient::Current()->DailyRequest(
        {"POST", "/v1/daily/" + date + "/" + variant, entry->submission.dump()},
        [taken](const std::string& text) { taken(json::parse(text, nullptr, false), true); },
        [self, taken, date, variant](const BackendError& error) {
            DailyPanel* p = self.get();
            if (!p) return;
            const int status = Status(error);
            // 409: the server took this result before (its answer was lost, or a kill came first).
            if (status == 409) return taken(json(), false);
            // Must be cleared before SendNext is called below, which returns at once while sending
            // is set.
            p->sending = false;
            // These statuses mean that the same submission would be turned down again, so the
            // entry is marked and its submission dropped instead of being repeated every
            // RetrySeconds.
            if (status == 400 || status == 403 || status == 404 || status == 422) {
                p->state = DailyDeal::Load();
                if (DailyDeal::Entry* e = DailyDeal::Find(p->state, date, variant)) {
                    // The text must not be empty, since RefreshBoard tells a refusal by a
                    // non-empty refused.
                    e->refused = error.message.empty() ? "refused" : error.message;
                    e->submission = json();
                    DailyDeal::Save(p->state);
                }
                Log::Error("Daily deal: the server refused the result of " + date + " " + variant + ": " +
                           error.message);
                p->Refresh();
                p->SendNext();
                return;
            }
            Log::Info("Daily deal: result not sent yet (" + error.message + "); trying again");
        });
}

// Does nothing when logged out; RefreshBoard then explains that the server is needed. The date is
// fixed when the request is made, so an answer that arrives after midnight still updates the entry
// of the day it was asked for.
void DailyPanel::FetchBoard(const std::string& variant) {
    if (!LoggedIn()) return;
    const std::string today = DailyDeal::Today();
    Ref<DailyPanel> self(this);
    BackendClient::Current()->DailyRequest(
        {"GET", "/v1/daily/" + today + "/" + variant + "/leaderboard", ""},
        [self, today, variant](const std::string& text) {
            DailyPanel* p = self.get();
            if (!p) return;
            const json board = json::parse(text, nullptr, false);
            // Only an object with a "top" array is stored. RefreshBoard and NextBoardPage count on
            // that.
            if (!board.is_object() || !board.value("top", json()).is_array()) {
                Log::Error("Daily deal: the leaderboard answer cannot be read");
                return;
            }
            p->boards[variant] = board;
            p->boardErrors.erase(variant);
            p->state = DailyDeal::Load();
            // The leaderboard also brings news of the player's own entry. It is applied only to a
            // ranked result the server has, and saved before the redraw so that the standing line
            // shows it.
            if (DailyDeal::Entry* e = DailyDeal::Find(p->state, today, variant); e && e->ranked && e->sent) {
                DailyDeal::TakeAnswer(*e, board);
                DailyDeal::Save(p->state);
            }
            p->Refresh();
        },
        [self, variant](const BackendError& e) {
            Log::Info("Daily deal: no leaderboard (" + e.message + ")");
            if (DailyPanel* p = self.get()) {
                p->boardErrors[variant] = e.message;
                p->Refresh();
            }
        });
}

// The Hard seat's result on the player's deals, worked out on the device for a result
// the server has not answered it for (on a worker where the window thinks off the frame).
void DailyPanel::WorkOutHardSeats() {
    // One result is worked out at a time. When it is done the callback starts the search again, so
    // several finished deals are handled one after another.
    if (workingOutHard) return;
    for (const DailyDeal::Entry& e : state.entries) {
        if (!e.finished || e.hard) continue;
        const auto variant = ParseMatchVariant(e.variant);
        if (!variant) continue;
        workingOutHard = true;
        Ref<DailyPanel> self(this);
        // Runs on the main thread in both cases below. It carries the date and variant by value,
        // because the entry it was started for may have been replaced by then.
        auto done = [self, date = e.date, name = e.variant](const SeatResult& result) {
            DailyPanel* p = self.get();
            if (!p) return;
            p->workingOutHard = false;
            p->state = DailyDeal::Load();
            // The server may have supplied the Hard seat's score in the meantime; a score that is
            // already there is kept.
            if (DailyDeal::Entry* entry = DailyDeal::Find(p->state, date, name); entry && !entry->hard) {
                entry->hard = DailyDeal::Score{result.total, result.rounds};
                DailyDeal::Save(p->state);
            }
            p->Refresh();
            p->WorkOutHardSeats();
        };
        if (AI::thinkOffMainThread) {
            std::thread([variant = *variant, seed = e.seed, done] {
                // The worker gets only copies and does not touch the panel. Its result is posted
                // to the main thread, where the state and the texts may be changed.
                SeatResult result = HardSeatResult(variant, seed);
                MainThread::Post([done, result] { done(result); });
            }).detach();
        } else {
            done(HardSeatResult(*variant, e.seed));
        }
        // The loop must end here: when done has run directly it has already replaced
        // state.entries, and going on would use an iterator into the old list.
        return;
    }
}

// Decides between four outcomes: nothing to play, resuming the day's match, giving it up because
// the journal now holds something else, or starting it. A start is ranked with the server's seed
// and unranked with one worked out from the date.
void DailyPanel::OnPlay(int variantIndex) {
    Click();
    LobbyUiManager* lobby = LobbyUiManager::instance().get();
    if (lobby && !lobby->IsStartupSettled()) {
        if (noteText) noteText->text = "Getting ready... try again in a moment";
        return;
    }
    state = DailyDeal::Load();
    const std::string variant = kVariants[variantIndex];
    const std::string today = DailyDeal::Today();
    if (DailyDeal::Entry* entry = DailyDeal::Find(state, today, variant)) {
        // A finished or left deal is not dealt again that day; the redraw takes away a PLAY button
        // that was out of date.
        if (entry->finished || entry->left) return Refresh();
        // Started before: the same match goes on, or it was given up for another.
        MatchJournal::Loaded loaded = MatchJournal::Load();
        if (loaded.status == MatchJournal::Status::Ok && loaded.data.id == entry->matchId && !loaded.data.finished) {
            VariantPref::Set(variant == DailyDeal::CallBridge);
            MatchJournal::RequestResume(loaded.data);
            if (auto* loader = SceneLoader::instance().get()) loader->LoadGameScene(SceneNames::CallbreakScene);
            return;
        }
        // The journal no longer holds this match. For example, starting Call Bridge in the middle
        // of Call Break replaces the journal, so the next press on Call Break ends up here and
        // closes that deal for the day.
        entry->left = true;
        DailyDeal::Save(state);
        if (noteText) noteText->text = "Today's " + DailyDeal::VariantTitle(variant) + " deal was left unfinished";
        return Refresh();
    }
    // Begin's last argument says whether the match is ranked: true here, false for the seed taken
    // from the date below.
    if (const auto seed = state.seeds.find(DailyDeal::Key(today, variant)); seed != state.seeds.end())
        return StartMatch(DailyDeal::Begin(state, variant, today, seed->second, true));
    // Without the server's seed: the date's own, unranked.
    Ref<DailyPanel> self(this);
    MatchSealer::Current()->Sha256(SealFormat::DailyText(today, variant), [self, variant, today](const std::string& digest) {
        DailyPanel* p = self.get();
        if (!p) return;
        // An empty digest means the hash could not be made; the seed computed from it is not used,
        // as the next check returns.
        const uint64_t seed = SealFormat::SeedOfDigest(digest);
        if (digest.empty()) {
            if (p->noteText) p->noteText->text = "The daily deal cannot be dealt on this device without the server";
            return;
        }
        p->state = DailyDeal::Load();
        // The hash comes back later, and a second press may have begun the deal by then. Without
        // this check it would be begun twice.
        if (DailyDeal::Find(p->state, today, variant)) return p->Refresh();
        p->StartMatch(DailyDeal::Begin(p->state, variant, today, seed, false));
    });
}

// Starts a new match through the resume path: the fresh journal is saved and set as the pending
// resume, and the table plays from it. Both variants load the same scene, so VariantPref must be
// set before that.
void DailyPanel::StartMatch(const MatchJournalData& journal) {
    // The state says the day's deal is started before the match can be played.
    if (!DailyDeal::Save(state)) {
        if (noteText) noteText->text = "The daily deal cannot be kept on this device";
        return;
    }
    Log::Info("Daily deal: " + journal.variant + " " + journal.daily + (journal.ranked ? " (ranked)" : " (unranked)"));
    VariantPref::Set(!journal.isCallBreak());
    // The old journal and any pending resume go first, so the table cannot pick up the earlier
    // match. This ends an unfinished match of any kind.
    MatchJournal::Discard();
    MatchJournal::PendingResume().reset();
    MatchJournal::Save(journal);
    MatchJournal::RequestResume(journal);
    if (auto* loader = SceneLoader::instance().get()) loader->LoadGameScene(SceneNames::CallbreakScene);
}

// Builds the button and the hidden panel, and fills the component's fields that Refresh and
// RefreshBoard write to. Listeners hold the panel by Ref and do nothing once it is gone.
DailyPanel* BuildDailyDeal(Transform* canvas) {
    Button* open = ShellUi::BuildButton(canvas, "DailyDealButton", "DAILY DEAL", "ui_button_orange",
                                        {{0.5f, 0.5f}, {400, 96}, {560, -320}}, {});
    ModalPanel panel = ShellUi::BuildModalPanel(canvas, "DailyPanel", DailyLayout::Body, DailyPanel::HiddenY);
    auto* daily = panel.body->gameObject()->AddComponent<DailyPanel>();
    daily->background = panel.background;
    daily->contentHolder = panel.contentHolder;
    Ref<DailyPanel> self(daily);
    // Added only now, because the button is built before the panel it opens.
    open->AddListener([self] {
        if (DailyPanel* p = self.get()) {
            Click();
            p->Show();
        }
    });
    ShellUi::BuildText(panel.body, "DailyTitle", "Daily Deal", 64, ShellUi::Ink, DailyLayout::Title)->bold = true;
    // Refresh looks up these two views by name to switch between them, so the names must match
    // there.
    RectTransform* dayView = ShellUi::BuildStretched(panel.body, "DailyDayView");
    RectTransform* boardView = ShellUi::BuildStretched(panel.body, "DailyBoardView");
    daily->dayText = ShellUi::BuildText(dayView->transform(), "DailyDay", "", 38, ShellUi::Ink, DailyLayout::Day);
    for (int i = 0; i < 2; ++i) {
        const std::string name = i == 0 ? "CallBreak" : "CallBridge";
        const float y = DailyLayout::RowY(i);
        Text* title = ShellUi::BuildText(dayView->transform(), "Daily" + name + "Title", DailyDeal::VariantTitle(kVariants[i]),
                                         46, ShellUi::Ink,
                                         {{0.5f, 1}, {DailyLayout::TextWidth, 60}, {DailyLayout::TextLeft + DailyLayout::TextWidth / 2, y}});
        title->bold = true;
        title->alignment = TextAlign::Left;
        Text* status = ShellUi::BuildText(dayView->transform(), "Daily" + name + "Status", "", 32, ShellUi::Ink,
                                          {{0.5f, 1},
                                           {DailyLayout::TextWidth, DailyLayout::StatusHeight},
                                           {DailyLayout::TextLeft + DailyLayout::TextWidth / 2, y - 66}});
        status->alignment = TextAlign::Left;
        daily->statusTexts[static_cast<size_t>(i)] = status;
        // The only listener here without its own Click, since OnPlay plays the sound itself.
        daily->playButtons[static_cast<size_t>(i)] =
            ShellUi::BuildButton(dayView->transform(), "Daily" + name + "Play", "PLAY", "ui_button_green",
                                 {{0.5f, 1}, {DailyLayout::PlayWidth, 110}, {DailyLayout::PlayX, y - 10}}, [self, i] {
                                     if (DailyPanel* p = self.get()) p->OnPlay(i);
                                 });
        daily->boardButtons[static_cast<size_t>(i)] =
            ShellUi::BuildButton(dayView->transform(), "Daily" + name + "Board", "LEADERBOARD", "ui_button_blue",
                                 {{0.5f, 1}, {DailyLayout::BoardWidth, 110}, {DailyLayout::BoardX, y - 10}}, [self, i] {
                                     if (DailyPanel* p = self.get()) {
                                         Click();
                                         p->ShowBoard(i);
                                     }
                                 });
        if (Transform* label = daily->boardButtons[static_cast<size_t>(i)]->transform()->Find("Daily" + name + "BoardLabel"))
            label->gameObject()->GetComponent<Text>()->fontSize = 36;
        // RESUME, the longer of PLAY's labels, stays inside the button.
        if (Transform* label = daily->playButtons[static_cast<size_t>(i)]->transform()->Find("Daily" + name + "PlayLabel"))
            label->gameObject()->GetComponent<Text>()->fontSize = 40;
    }
    daily->noteText = ShellUi::BuildText(panel.body, "DailyNote", "", 32, Color{0.7f, 0.2f, 0.15f, 1}, DailyLayout::Note);
    daily->boardTitle = ShellUi::BuildText(boardView->transform(), "DailyBoardTitle", "", 40, ShellUi::Ink,
                                           {{0.5f, 1}, {1200, 56}, {0, -140}});
    for (int i = 0; i < DailyPanel::BoardLines; ++i) {
        Text* line = ShellUi::BuildText(boardView->transform(), "DailyBoardLine" + std::to_string(i), "", 34, ShellUi::Ink,
                                        {{0.5f, 1}, {1160, DailyLayout::LineHeight(i)}, {0, DailyLayout::LineY(i)}});
        line->alignment = i < 2 ? TextAlign::Center : TextAlign::Left;
        // The order of adding is the order of display: RefreshBoard writes its line i into element
        // i.
        daily->boardLines.push_back(line);
    }
    daily->moreButton = ShellUi::BuildButton(boardView->transform(), "DailyBoardMore", "MORE", "ui_button_green",
                                             DailyLayout::More, [self] {
                                                 if (DailyPanel* p = self.get()) {
                                                     Click();
                                                     p->NextBoardPage();
                                                 }
                                             });
    daily->backButton = ShellUi::BuildButton(boardView->transform(), "DailyBoardBack", "BACK", "ui_button_gray",
                                             DailyLayout::Back, [self] {
                                                 if (DailyPanel* p = self.get()) {
                                                     Click();
                                                     p->ShowDay();
                                                 }
                                             });
    // Placed on the body and not in a view, so it stays in reach on both the day and the
    // leaderboard.
    Button* close = ShellUi::BuildButton(panel.body, "DailyClose", "", "ui_icon_close", {{1, 1}, {90, 90}, {-40, -40}},
                                         [self] {
                                             if (DailyPanel* p = self.get()) {
                                                 Click();
                                                 p->Hide();
                                             }
                                         });
    close->gameObject()->GetComponent<Image>()->color = ShellUi::Ink;
    // Matches the starting value of boardVariant, -1, which stands for the day view.
    boardView->gameObject()->SetActive(false);
    return daily;
}

// Reads the pending resume that OnPlay or StartMatch set just before loading the scene, so it has
// to be asked while that is still in place.
bool TableIsDailyDeal() {
    const auto& pending = MatchJournal::PendingResume();
    return pending && !pending->daily.empty();
}

void FitTableToDailyDeal(SceneObject* canvas, ScoreboardManager* board) {
    // Other matches keep their PLAY AGAIN button and get no watch.
    if (!TableIsDailyDeal()) return;
    if (board) board->offerPlayAgain = false;
    // HOME alone stands in the middle.
    if (auto* home = board && board->homeButton ? board->homeButton->GetComponent<RectTransform>() : nullptr)
        home->anchoredPosition.x = 0;
    canvas->AddComponent<DailyMatchWatch>();
}

// Both subscriptions are registered under this component and removed by the same key in OnDisable;
// left in place, they would call into a component that is no longer active.
void DailyMatchWatch::OnEnable() {
    GameManager::MatchEndedEvent.Subscribe(this, [this](GameManager* manager, int) { Ended(manager); });
    GameManager::MatchEventRaised.Subscribe(this, [this](GameManager* manager, const MatchEvent& e) { Event(manager, e); });
}

void DailyMatchWatch::OnDisable() {
    GameManager::MatchEndedEvent.Unsubscribe(this);
    GameManager::MatchEventRaised.Unsubscribe(this);
}

// Records the result in the saved state. The variant is left for the next lobby only after Record
// accepts it, so a result that was not kept does not open the leaderboard. If the app is killed
// before this runs, DailyPanel::Start does the recording from the journal.
void DailyMatchWatch::Ended(GameManager* manager) {
    const MatchJournalData& journal = manager->Journal();
    if (journal.daily.empty()) return;
    DailyDeal::State state = DailyDeal::Load();
    std::string why;
    if (!DailyDeal::Record(state, journal, why)) {
        Log::Error("Daily deal: the result is not kept (" + why + ")");
        return;
    }
    DailyDeal::Save(state);
    DailyPanel::ShowBoardOnReturn() = journal.variant;
}

void DailyMatchWatch::Event(GameManager* manager, const MatchEvent& e) {
    // Only the player's leaving matters here, and only in a daily match; the end of a match comes
    // through Ended.
    if (e.kind != MatchEvent::Kind::Left || manager->Journal().daily.empty()) return;
    DailyDeal::State state = DailyDeal::Load();
    DailyDeal::Left(state, manager->Journal());
    DailyDeal::Save(state);
}
