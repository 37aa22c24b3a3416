/*
 * Builds the two modal panels of the table, the one where the human picks a call and the
 * scoreboard, and wires their widgets into the components that run them. Each builder creates a
 * modal panel, puts its manager component on the panel body and fills that component's fields as
 * the parts are made. Clicks reach the managers through Ref handles, so a handler whose target is
 * gone does nothing. The scoreboard builder also hands GameManager a row container, a row template
 * and the total texts, so no score rows exist until the template is run.
 */
#include "scenes/CallbreakScenePanels.h"

#include <string>

#include "game/GameManager.h"
#include "platform/Engine.h"
#include "platform/ParticleSystem.h"
#include "platform/SceneObject.h"
#include "platform/Texture.h"
#include "platform/Ui.h"
#include "players/Player.h"
#include "players/PlayerBidManager.h"
#include "presentation/ScoreboardManager.h"
#include "scenes/ScoreboardNotes.h"
#include "scenes/TableLayout.h"
#include "shell/AudioManager.h"
#include "shell/ShellUi.h"
#include "shell/UiAudioClips.h"

namespace {

using L = TableLayout;

// A bid button: the hit area, and as child 0 its image (the panel swaps that
// sprite) carrying the number too.
Button* BuildBidButton(Transform* parent, int call, Vec2 at) {
    // The hit area carries only the Button; the picture sits on a child of the same size, so
    // changing the face leaves the clickable rectangle as it is.
    RectTransform* area = ShellUi::BuildRect(parent, L::BidButtonName(call), {{0.5f, 0.5f}, L::BidButtonSize, at});
    auto* button = area->gameObject()->AddComponent<Button>();
    Image* face = ShellUi::BuildImage(area->transform(), "Image", "ui_button_blue", Color::White(),
                                      {{0.5f, 0.5f}, L::BidButtonSize, {0, 0}});
    // The number is a Text on the face object itself and not another child, so it stays on the
    // picture whatever sprite is set.
    auto* label = face->gameObject()->AddComponent<Text>();
    label->text = std::to_string(call);
    label->fontSize = 52;
    label->bold = true;
    return button;
}

// A score table cell column x for seat i (the first column holds the labels).
float SeatColumnX(int i) { return -260.0f + 250.0f * static_cast<float>(i); }
// Left of seat 0, whose column is at -260; seats 1 to 3 follow at -10, 240 and 490. Cells are 220
// wide on a step of 250, which leaves 30 between neighbours.
constexpr float LabelColumnX = -540;
constexpr int VisibleRows = 6;

// Returns a closure that builds one score row each time it is run. It keeps plain pointers to the
// container and the pager, so it must not be run once either has been destroyed.
ObjectTemplate RoundRowTemplate(Transform* content, ScoreRowsPager* pager) {
    return [content, pager] {
        // The round number comes from the rows already under the container: with two rows there,
        // the new one is "RoundRow3" and reads "Round 3". Any other child put under the container
        // would shift the numbering, and emptying it starts again at 1.
        const int round = content->childCount() + 1;
        // The row is built without a parent; this closure does not attach it to the container.
        RectTransform* row = ShellUi::BuildRect(nullptr, "RoundRow" + std::to_string(round),
                                                {{0.5f, 1}, {1300, L::ScoreRowHeight}, {0, 0}, {0.5f, 1}});
        // Seat cells start empty and are named "Score0" to "Score3" in seat order, ahead of the
        // label, so a cell's number is its seat.
        for (int i = 0; i < 4; ++i)
            ShellUi::BuildText(row->transform(), "Score" + std::to_string(i), "", 38, ShellUi::Ink,
                               {{0.5f, 0.5f}, {220, L::ScoreRowHeight}, {SeatColumnX(i), 0}});
        ShellUi::BuildText(row->transform(), "RoundLabel", "Round " + std::to_string(round), 36, ShellUi::Ink,
                           {{0.5f, 0.5f}, {240, L::ScoreRowHeight}, {LabelColumnX, 0}});
        // The pager hears of the row only after its cells and label exist.
        pager->Added(row->gameObject());
        return row->gameObject();
    };
}

// Fills the picture and name lists in seat order, so index i in both is seat i. Pictures and names
// start blank and share the column positions of the score cells, which keeps each seat's header
// above its scores.
void BuildScoreHeader(Transform* body, ScoreboardManager* board) {
    for (int i = 0; i < 4; ++i) {
        board->playerImages.push_back(ShellUi::BuildImage(body, "ScoreAvatar" + std::to_string(i), "",
                                                          Color::White(), {{0.5f, 0.5f}, {90, 90}, {SeatColumnX(i), 290}}));
        board->playerNames.push_back(ShellUi::BuildText(body, "ScoreName" + std::to_string(i), "", 34, ShellUi::Ink,
                                                        {{0.5f, 0.5f}, {240, 50}, {SeatColumnX(i), 225}}));
    }
}

// Creates the three buttons at the foot of the scoreboard. NEXT ROUND is centred and 420 wide,
// from -210 to 210, while PLAY AGAIN covers -450 to -30 and HOME 30 to 450, so the first overlaps
// the other two and must not be shown together with them.
void BuildScoreButtons(Transform* body, ScoreboardManager* board, GameManager* manager) {
    // The handlers hold Ref handles and not the raw pointers, and look the target up at each
    // click, because a button may outlive what it calls.
    Ref<GameManager> flow(manager);
    Ref<ScoreboardManager> self(board);
    board->nextRoundButton = ShellUi::BuildButton(body, L::NextRoundName, "NEXT ROUND", "ui_button_green",
                                                  {{0.5f, 0}, {420, 126}, {0, 40}}, [flow] {
                                                      AudioManager::PlayShared(&UiAudioClips::BUTTON_CLICK);
                                                      if (GameManager* m = flow.get()) m->InitiateRound();
                                                  })
                                 ->gameObject();
    board->playAgainButton = ShellUi::BuildButton(body, L::PlayAgainName, "PLAY AGAIN", "ui_button_green",
                                                  {{0.5f, 0}, {420, 126}, {-240, 40}}, [self] {
                                                      if (ScoreboardManager* b = self.get()) b->OnPlayAgainButtonCLick();
                                                  })
                                 ->gameObject();
    board->homeButton = ShellUi::BuildButton(body, L::HomeName, "HOME", "ui_button_blue",
                                             {{0.5f, 0}, {420, 126}, {240, 40}}, [self] {
                                                 if (ScoreboardManager* b = self.get()) b->OnHomeButtonClick();
                                             })
                            ->gameObject();
    // Only NEXT ROUND is left active here; the other two wait for the end of the match.
    board->playAgainButton->SetActive(false);
    board->homeButton->SetActive(false);
}

}  // namespace

// The returned parts are what the screen fit needs to place and scale the panel; the clicks are
// handled by the PlayerBidManager added here.
BidPanelParts BuildBidPanel(Transform* canvas, Player* human) {
    ModalPanel panel = ShellUi::BuildModalPanel(canvas, "BidPanel", L::BidPanelBody, L::BidPanelHiddenY);
    BidPanelParts parts;
    // A zero-sized point in the middle of the canvas. Moving it shifts the whole body without
    // touching the body's own position, which goes between shown and hidden.
    parts.spot = ShellUi::BuildRect(canvas, "BidPanelSpot", {{0.5f, 0.5f}, {0, 0}, {0, 0}});
    panel.body->SetParent(parts.spot->transform(), false);
    parts.fit = panel.fit;
    auto* bids = panel.body->gameObject()->AddComponent<PlayerBidManager>();
    bids->player = human;
    // The same hidden height was given to BuildModalPanel above; the two must stay equal, or the
    // panel would be built at one height and hidden at another.
    bids->hiddenY = L::BidPanelHiddenY;
    bids->greenSprite = TextureRegistry::Get("ui_button_green");
    // Numbers not chosen stay a calm blue: red would read as a fault.
    bids->redSprite = TextureRegistry::Get("ui_button_blue");
    bids->background = panel.background;
    bids->contentHolder = panel.contentHolder;
    panel.background->gameObject()->GetComponent<Image>()->color = Color{0, 0, 0, 1};
    ShellUi::BuildText(panel.body, "BidTitle", "How many tricks will you take?", 50, ShellUi::Ink,
                       {{0.5f, 1}, {1060, 80}, {0, -20}})
        ->bold = true;
    // Calls start at 1 and list positions at 0, so the button for call 5 is bidButtons[4], and
    // numbers[4] is its hit area. Both lists rely on this ascending order.
    for (int call = 1; call <= L::BidButtonCount; ++call) {
        bids->bidButtons.push_back(BuildBidButton(panel.body, call, L::BidButtonAt(call, false)));
        parts.numbers.push_back(bids->bidButtons.back()->gameObject()->GetComponent<RectTransform>());
    }
    // The part handed out as body is the content holder, while the manager component sits on
    // panel.body.
    parts.body = panel.contentHolder;
    Ref<PlayerBidManager> self(bids);
    ShellUi::BuildButton(panel.body, L::BidHintName, "HINT", "ui_button_orange", {{0.5f, 0}, {300, 110}, {-200, 24}},
                         [self] {
                             if (PlayerBidManager* b = self.get()) b->OnHintButtonClick();
                         });
    ShellUi::BuildButton(panel.body, L::BidOkName, "OK", "ui_button_green", {{0.5f, 0}, {300, 110}, {200, 24}},
                         [self] {
                             if (PlayerBidManager* b = self.get()) b->OnOkClick();
                         });
    return parts;
}

// Order matters here: the header has to exist before its parts are copied into the notes, and the
// row container before the pager and the template that refer to it. The seat totals are appended
// to the manager's list, so a second run with the same manager would add four more texts behind
// the first four.
ScoreboardManager* BuildScoreboard(Transform* canvas, GameManager* manager) {
    ModalPanel panel = ShellUi::BuildModalPanel(canvas, "Scoreboard", L::ScoreboardBody, L::PanelHiddenY);
    auto* board = panel.body->gameObject()->AddComponent<ScoreboardManager>();
    board->background = panel.background;
    board->contentHolder = panel.contentHolder;
    board->scoreboardTitleText = ShellUi::BuildText(panel.body, "ScoreboardTitle", "SCOREBOARD", 64, ShellUi::Ink,
                                                    {{0.5f, 1}, {900, 100}, {0, -50}});
    board->scoreboardTitleText->bold = true;
    BuildScoreHeader(panel.body, board);
    RectTransform* content = ShellUi::BuildRect(panel.body, "ScoreRows", {{0.5f, 1}, {1300, 10}, {0, -290}});
    // The manager, the pager and the row template must all share this one container, since the
    // template numbers rounds by counting its children.
    manager->matchResultContentTransform = content->transform();
    auto* pager = content->gameObject()->AddComponent<ScoreRowsPager>();
    pager->content = content->transform();
    pager->rowHeight = L::ScoreRowHeight;
    pager->visible = VisibleRows;
    manager->roundListPr = RoundRowTemplate(content->transform(), pager);
    Ref<ScoreRowsPager> pages(pager);
    // The sign gives the direction, negative for earlier rounds and positive for later ones. A
    // step of 3 is half of the 6 visible rows.
    pager->earlier = ShellUi::BuildButton(panel.body, "ScoreEarlier", "\xE2\x96\xB2", "ui_button_gray",
                                          {{1, 1}, {90, 80}, {-40, -290}}, [pages] {
                                              if (ScoreRowsPager* p = pages.get()) p->Scroll(-3);
                                          });
    pager->later = ShellUi::BuildButton(panel.body, "ScoreLater", "\xE2\x96\xBC", "ui_button_gray",
                                        {{1, 1}, {90, 80}, {-40, -520}}, [pages] {
                                            if (ScoreRowsPager* p = pages.get()) p->Scroll(3);
                                        });
    // Both arrows start hidden, as the table has no rows to page through yet.
    pager->earlier->gameObject()->SetActive(false);
    pager->later->gameObject()->SetActive(false);
    auto* notes = panel.body->gameObject()->AddComponent<ScoreboardNotes>();
    notes->roundText = ShellUi::BuildText(panel.body, "ScoreRoundInfo", "", 34, ShellUi::Ink,
                                          {{0, 1}, {420, 50}, {50, -40}});
    notes->roundText->alignment = TextAlign::Left;
    notes->legendText = ShellUi::BuildText(panel.body, "ScoreLegend", "", 30, Color{0.3f, 0.3f, 0.35f, 1},
                                           {{0.5f, 0}, {1320, 44}, {0, L::ScoreLegendY}});
    notes->sealText = ShellUi::BuildText(panel.body, "ScoreSeal", "", 24, Color{0.3f, 0.3f, 0.35f, 1},
                                         {{0.5f, 1}, {1320, 40}, {0, L::ScoreSealY}});
    Text* totalLabel =
        ShellUi::BuildText(panel.body, "TotalLabel", "Total", 40, ShellUi::Ink, {{0.5f, 0}, {240, 60}, {LabelColumnX, L::ScoreTotalsY}});
    totalLabel->bold = true;
    // Slot 0 is the "Total" label and slot i + 1 is seat i, so seat 3 lands in slot 4. The
    // manager's own list has no label and uses the seat number directly.
    notes->totals[0] = totalLabel->gameObject()->GetComponent<RectTransform>();
    for (int i = 0; i < 4; ++i) {
        Text* total = ShellUi::BuildText(panel.body, "Total" + std::to_string(i), "0", 44, ShellUi::Ink,
                                         {{0.5f, 0}, {220, 60}, {SeatColumnX(i), L::ScoreTotalsY}});
        total->bold = true;
        manager->matchPointsSumTexts.push_back(total);
        notes->totals[static_cast<size_t>(i) + 1] = total->gameObject()->GetComponent<RectTransform>();
    }
    // The four pictures go first and the four names after them, so seat i is at header[i] and
    // header[i + 4].
    for (Image* picture : board->playerImages) notes->header.push_back(picture->gameObject()->GetComponent<RectTransform>());
    for (Text* name : board->playerNames) notes->header.push_back(name->gameObject()->GetComponent<RectTransform>());
    notes->fit = panel.fit;
    notes->body = panel.contentHolder;
    notes->legend = notes->legendText->gameObject()->GetComponent<RectTransform>();
    notes->seal = notes->sealText->gameObject()->GetComponent<RectTransform>();
    // Two effect spots mirrored about the middle, at -520 and 520.
    for (int i = 0; i < 2; ++i) {
        RectTransform* spot = ShellUi::BuildRect(panel.body, "WinParticles" + std::to_string(i),
                                                 {{0.5f, 1}, {300, 300}, {i == 0 ? -520.0f : 520.0f, -120}});
        board->winParticles.push_back(spot->gameObject()->AddComponent<ParticleSystem>());
    }
    BuildScoreButtons(panel.body, board, manager);
    return board;
}
