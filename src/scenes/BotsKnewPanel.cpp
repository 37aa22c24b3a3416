/*
 * Keeps a running record of the match being played and lets the player step through its tricks to
 * read what a computer seat could know when it played. OnEvent feeds the table's events to a
 * writer that fills `out`; Show copies `out` into `record`, and Refresh works the knowledge out of
 * that copy through KnowledgeAt. StepTrick and ChooseSeat only move the shared position (round,
 * trick, seat) and call Refresh again. The panel has to be enabled before a match starts, because
 * the writer is made on the Started event and events without a writer are dropped.
 */
#include "scenes/BotsKnewPanel.h"

#include "game/BotKnowledge.h"
#include "game/GameManager.h"
#include "game/PlayerAndAI.h"
#include "platform/SceneObject.h"
#include "platform/Ui.h"
#include "shell/AudioManager.h"
#include "shell/PanelStack.h"
#include "shell/ShellUi.h"
#include "shell/UiAudioClips.h"

namespace {
void Click() { AudioManager::PlayShared(&UiAudioClips::BUTTON_CLICK); }

// The suits' signs by suit index (hearts, clubs, diamonds, spades).
constexpr const char* kSigns[4] = {"\u2665", "\u2663", "\u2666", "\u2660"};

// The seats' names as the table shows them ("You" for seat 0).
std::array<std::string, 4> SeatNames() {
    std::array<std::string, 4> names{"You", "Seat 1", "Seat 2", "Seat 3"};
    // A seat whose score label is missing or still empty keeps its "Seat n" name, so the lines
    // never show a blank name.
    for (int s = 1; s < 4; ++s)
        if (SceneObject* name = Engine::FindObject("ScoreName" + std::to_string(s)))
            if (const Text* t = name->GetComponent<Text>(); t && !t->text.empty()) names[static_cast<size_t>(s)] = t->text;
    return names;
}

// Cards by suit for a person: "♠ A K 7  ♥ Q 3".
std::string CardsText(CardMask mask) {
    // Indexed in the order of "HCDS", the same order as kSigns, so one index serves both arrays.
    std::array<std::string, 4> bySuit;
    // m & (m - 1) clears the lowest set bit, so each pass handles one card and the loop ends when
    // the mask is empty.
    for (CardMask m = mask; m; m &= m - 1) {
        const std::string name = Cards::Name(Cards::Lowest(m));  // "H_10"
        const size_t suit = std::string("HCDS").find(name[0]);
        // Cards come lowest first and each is put in front of the earlier ones: hearts 3 then Q
        // gives "3", then "Q 3". substr(2) drops the suit letter and underscore, which keeps both
        // digits of "10".
        bySuit[suit] = name.substr(2) + (bySuit[suit].empty() ? "" : " ") + bySuit[suit];  // highest first
    }
    std::string text;
    // Spades, hearts, clubs, diamonds: black and red suits alternate, and a suit without cards is
    // left out.
    for (size_t s : {size_t{3}, size_t{0}, size_t{1}, size_t{2}})
        if (!bySuit[s].empty()) text += (text.empty() ? "" : "   ") + std::string(kSigns[s]) + " " + bySuit[s];
    return text.empty() ? "none" : text;
}
}  // namespace

// Gives five lines, one fewer than the panel's rows; Refresh blanks the row left over. It reads
// nothing but its arguments, so it works without a panel.
std::vector<std::string> BotsKnewPanel::Describe(const SeatView& view, const std::array<std::string, 4>& names) {
    const auto& name = [&](int s) { return names[static_cast<size_t>(s)]; };
    std::vector<std::string> lines;
    lines.push_back(name(view.seat) + " held: " + CardsText(view.hand));
    CardMask trickSoFar = 0;
    // The plays are kept in the order of the round, so the current trick is the last TrickSize()
    // of them. With 22 plays and a trick of 2, entries 20 and 21 are on the table and 20 cards
    // belong to earlier tricks.
    for (int p = view.playCount - view.TrickSize(); p < view.playCount; ++p)
        trickSoFar |= Cards::Bit(view.plays[static_cast<size_t>(p)].card);
    lines.push_back("On the table in this trick: " + CardsText(trickSoFar));
    lines.push_back("Cards played in the round's earlier tricks: " + std::to_string(view.playCount - view.TrickSize()));
    // What play showed: the suits a seat can no longer hold though cards of them are unseen.
    const CardMask unseen = view.Unseen();
    std::string showed;
    for (int s = 0; s < 4; ++s) {
        if (s == view.seat) continue;
        std::string none;
        for (int suit = 0; suit < 4; ++suit) {
            const CardMask cards = Cards::SuitMask(suit);
            // A suit counts as shown empty only while some of its cards are unseen. Once all its
            // cards are accounted for, nobody can hold it and naming it would tell the reader
            // nothing.
            if ((unseen & cards) && !(view.mayHold[static_cast<size_t>(s)] & cards))
                none += std::string(none.empty() ? "" : " ") + kSigns[suit];
        }
        if (!none.empty()) showed += (showed.empty() ? "" : "; ") + name(s) + " has no " + none;
    }
    lines.push_back("Play showed: " + (showed.empty() ? std::string("nothing yet") : showed));
    lines.push_back("Your cards: it saw only those you played.");
    return lines;
}

void BotsKnewPanel::OnEnable() {
    GameManager::MatchEventRaised.Subscribe(this, [this](GameManager* m, const MatchEvent& e) { OnEvent(m, e); });
    // The opening button stays hidden during play and appears here, when there is a finished match
    // to look back on.
    GameManager::MatchEndedEvent.Subscribe(this, [this](GameManager*, int) {
        if (openButton) openButton->SetActive(true);
    });
}

// Both handlers capture `this`, so they have to be removed under the same key before the component
// goes away.
void BotsKnewPanel::OnDisable() {
    GameManager::MatchEventRaised.Unsubscribe(this);
    GameManager::MatchEndedEvent.Unsubscribe(this);
}

void BotsKnewPanel::OnEvent(GameManager* manager, const MatchEvent& e) {
    if (e.kind == MatchEvent::Kind::Started) {
        // A new match starts from an empty record; the text is cleared before the new writer,
        // which is bound to this same string, begins.
        out.clear();
        writer = std::make_unique<MatchRecordWriter>(MatchRecordWriter::IntoString(out));
        const Match* match = manager->CurrentMatch();
        std::array<std::string, 4> levels{"human", "", "", ""};
        // botLevels holds only the computer seats, so seat 1 reads entry 0 and seat 3 entry 2. A
        // missing entry is recorded as "normal".
        for (size_t s = 1; s < 4; ++s) levels[s] = s - 1 < manager->botLevels.size() ? manager->botLevels[s - 1] : "normal";
        writer->Begin(match ? match->Rules().variant : MatchVariant::CallBreak, match ? match->Seed() : 0, levels);
        rounds = 0;
    }
    // Without a Started event there is no writer, and a record lacking its beginning is not kept.
    if (!writer) return;
    writer->Write(e);
    // Counted only when a round is scored, so StepTrick wraps over whole rounds.
    if (e.kind == MatchEvent::Kind::RoundScored) ++rounds;
}

void BotsKnewPanel::Show() {
    // The panel reads a copy, so events written to `out` while it is open do not change the text
    // being browsed.
    record = out;
    round = 1;
    trick = 1;
    seat = 1;
    shown = true;
    Refresh();
    motion.Open(background, contentHolder, 0.65f, 0.4, 0.4);
    // The closing callback is handed to the panel stack and may be called later, so it holds a Ref
    // and does nothing if the panel is gone.
    Ref<BotsKnewPanel> self(this);
    PanelStack::Opened(this, [self] {
        if (BotsKnewPanel* p = self.get()) {
            Click();
            p->Hide();
        }
    });
}

void BotsKnewPanel::Hide() {
    // Pairs with PanelStack::Opened in Show.
    PanelStack::Closed(this);
    shown = false;
    motion.Close(background, contentHolder, HiddenY, 0.4, 0.4);
}

// Treats the match as one line of tricks counted from 0 and wraps at both ends. With 5 rounds
// there are 65: one step back from round 1, trick 1 gives -1, then 64, which is round 5, trick 13.
void BotsKnewPanel::StepTrick(int by) {
    // At least one round is assumed, so the remainder below never divides by zero.
    const int rounds13 = std::max(1, rounds) * 13;
    int at = ((round - 1) * 13 + trick - 1 + by) % rounds13;
    // In C++ the remainder of a negative number is negative or zero, so it is lifted back into
    // range.
    if (at < 0) at += rounds13;
    round = at / 13 + 1;
    trick = at % 13 + 1;
    Refresh();
}

void BotsKnewPanel::ChooseSeat(int s) {
    // Seat 0 is the player's own and has no button here, so the choice stays within 1..3.
    seat = std::clamp(s, 1, 3);
    Refresh();
}

// The trick heading comes first, then every row in order, blank ones included, so the positions
// stay fixed.
std::vector<std::string> BotsKnewPanel::Shown() const {
    std::vector<std::string> lines;
    if (trickText) lines.push_back(trickText->text);
    for (const Text* t : lineTexts) lines.push_back(t ? t->text : "");
    return lines;
}

// Rebuilds all the text from round, trick and seat, so callers change those first and then call
// this.
void BotsKnewPanel::Refresh() {
    const std::array<std::string, 4> names = SeatNames();
    if (trickText) trickText->text = "Round " + std::to_string(round) + ", trick " + std::to_string(trick);
    for (int s = 1; s < 4; ++s) {
        Button* button = seatButtons[static_cast<size_t>(s - 1)];
        if (!button) continue;
        // The label is looked up by the button's name plus "Label", so renaming one without the
        // other leaves the old caption.
        if (Transform* label = button->transform()->Find(button->gameObject()->name + "Label"))
            label->gameObject()->GetComponent<Text>()->text = names[static_cast<size_t>(s)];
        if (Image* face = button->gameObject()->GetComponent<Image>())
            face->color = s == seat ? Color::White() : Color{1, 1, 1, 0.45f};  // the chosen seat stands out
    }
    std::string why;
    // When the record has no such trick, the result is empty and `why` carries the reason, which
    // is shown in place of the description.
    const auto known = KnowledgeAt(record, 1, round, trick, why);
    std::vector<std::string> lines =
        known ? Describe(known->views[static_cast<size_t>(seat)], names) : std::vector<std::string>{"Not in the record: " + why};
    // Rows past the last line are emptied, or they would keep text from the trick shown before.
    for (size_t i = 0; i < lineTexts.size(); ++i)
        if (lineTexts[i]) lineTexts[i]->text = i < lines.size() ? lines[i] : "";
}

BotsKnewPanel* BuildBotsKnewPanel(Transform* canvas, Transform* scoreboardBody) {
    // Each line has room for two (a phone's least text size wraps the long ones).
    constexpr float linePitch = 108, lineHeight = 104;
    // The height is 410 down to the first row, six rows of 108 and 40 below: 1098.
    ModalPanel panel = ShellUi::BuildModalPanel(
        canvas, "BotsKnewPanel", {1500, 410 + linePitch * static_cast<float>(BotsKnewPanel::Lines) + 40}, BotsKnewPanel::HiddenY);
    auto* knew = panel.body->gameObject()->AddComponent<BotsKnewPanel>();
    knew->background = panel.background;
    knew->contentHolder = panel.contentHolder;
    // The button callbacks below share this Ref and check it before use, since the opening button
    // sits on another panel and may outlive this one.
    Ref<BotsKnewPanel> self(knew);
    // Beside the scoreboard's title, as wide as it leaves; the label in the regular
    // weight, so that a phone's least text size keeps it on one line.
    Button* open = ShellUi::BuildButton(scoreboardBody, "BotsKnewButton", "WHAT BOTS KNEW", "ui_button_orange",
                                        {{1, 1}, {460, 90}, {-40, -30}}, [self] {
                                            if (BotsKnewPanel* p = self.get()) {
                                                Click();
                                                p->Show();
                                            }
                                        });
    if (Transform* label = open->transform()->Find("BotsKnewButtonLabel")) {
        Text* text = label->gameObject()->GetComponent<Text>();
        text->fontSize = 30;
        text->bold = false;
    }
    knew->openButton = open->gameObject();
    knew->openButton->SetActive(false);
    ShellUi::BuildText(panel.body, "BotsKnewTitle", "What the bots knew", 56, ShellUi::Ink, {{0.5f, 1}, {1100, 80}, {0, -40}})
        ->bold = true;
    ShellUi::BuildText(panel.body, "BotsKnewFrom", "Worked out from the match record alone", 30, ShellUi::Ink,
                       {{0.5f, 1}, {1100, 44}, {0, -118}});
    knew->trickText = ShellUi::BuildText(panel.body, "BotsKnewTrick", "", 42, ShellUi::Ink, {{0.5f, 1}, {600, 90}, {0, -180}});
    // `by = by` makes a plain copy for the lambda, because a structured binding cannot be captured
    // by name before C++20.
    for (auto [name, label, x, by] : {std::tuple{"BotsKnewEarlier", "<", -420.0f, -1}, std::tuple{"BotsKnewLater", ">", 420.0f, 1}})
        ShellUi::BuildButton(panel.body, name, label, "ui_button_blue", {{0.5f, 1}, {160, 90}, {x, -180}}, [self, by = by] {
            if (BotsKnewPanel* p = self.get()) {
                Click();
                p->StepTrick(by);
            }
        });
    // The buttons stand at x -420, 0 and 420 for seats 1, 2 and 3. "Seat" is only a first caption;
    // Refresh writes the seats' names.
    for (int s = 1; s < 4; ++s)
        knew->seatButtons[static_cast<size_t>(s - 1)] =
            ShellUi::BuildButton(panel.body, "BotsKnewSeat" + std::to_string(s), "Seat", "ui_button_green",
                                 {{0.5f, 1}, {380, 90}, {-420.0f + 420.0f * static_cast<float>(s - 1), -290}}, [self, s] {
                                     if (BotsKnewPanel* p = self.get()) {
                                         Click();
                                         p->ChooseSeat(s);
                                     }
                                 });
    for (int i = 0; i < BotsKnewPanel::Lines; ++i) {
        Text* line = ShellUi::BuildText(panel.body, "BotsKnewLine" + std::to_string(i), "", 34, ShellUi::Ink,
                                        {{0.5f, 1}, {1400, lineHeight}, {0, -410.0f - linePitch * static_cast<float>(i)}});
        line->alignment = TextAlign::Left;
        // Added from top to bottom, so a row's index matches the line of Describe it shows.
        knew->lineTexts.push_back(line);
    }
    Button* close = ShellUi::BuildButton(panel.body, "BotsKnewClose", "", "ui_icon_close", {{1, 1}, {90, 90}, {-40, -40}},
                                         [self] {
                                             if (BotsKnewPanel* p = self.get()) {
                                                 Click();
                                                 p->Hide();
                                             }
                                         });
    close->gameObject()->GetComponent<Image>()->color = ShellUi::Ink;
    return knew;
}
