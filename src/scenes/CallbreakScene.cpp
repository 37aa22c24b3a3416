/*
 * Builds the whole card table in code, for a match against computer players or for an online one.
 * BuildTableScene runs the steps in order: world, canvas, game components, seats, animations,
 * panels, and last the fit to the screen. Two bundles of pointers, TableRefs and Seats, are filled
 * along the way and passed from step to step, so a step has to come after the ones that fill what
 * it reads. The OnlineTable pointer chooses the kind of table: null means a local match with AI
 * seats, otherwise RemoteSeat components take their places.
 */
#include "scenes/CallbreakScene.h"

#include <array>
#include <cmath>
#include <string>
#include <vector>

#include "game/CardsHelper.h"
#include "game/GameLogic.h"
#include "game/GameManager.h"
#include "shell/MatchJournal.h"
#include "platform/Camera.h"
#include "platform/Engine.h"
#include "platform/ParticleSystem.h"
#include "platform/Physics.h"
#include "platform/Renderer.h"
#include "platform/SceneObject.h"
#include "platform/Texture.h"
#include "platform/Ui.h"
#include "players/AI.h"
#include "players/BotLevel.h"
#include "players/HintButton.h"
#include "players/Player.h"
#include "players/PlayerBidManager.h"
#include "presentation/CallbreakPlayerProfile.h"
#include "presentation/CardsAnimation.h"
#include "presentation/GameAnimations.h"
#include "presentation/PlayingCardMechanics.h"
#include "presentation/ScoreboardManager.h"
#include "scenes/BotsKnewPanel.h"
#include "scenes/CallbreakScenePanels.h"
#include "scenes/DailyPanel.h"
#include "scenes/FirstMatchTips.h"
#include "scenes/HowToPlay.h"
#include "scenes/LevelSetting.h"
#include "scenes/OnlineTable.h"
#include "scenes/ScoreboardNotes.h"
#include "scenes/TableLayout.h"
#include "scenes/TableMarks.h"
#include "scenes/TableMenu.h"
#include "scenes/TurnBuzz.h"
#include "scenes/TableScreenFit.h"
#include "shell/MotionSettings.h"
#include "shell/RandomBotProfileGenerator.h"
#include "shell/SceneNames.h"
#include "shell/SettingsPanel.h"
#include "shell/ShellUi.h"
#include "shell/UiAudioClips.h"

namespace {

using L = TableLayout;

// The shared materials of every card: faces get their own instance, the back
// material is shared by all backs (the catalogue sets its texture).
struct CardMaterials {
    // Shadow and frame get their textures in BuildWorld; the texture of the face and of the back
    // is not set there.
    Material face;
    Material back;
    Material shadow;
    Material frame;
};
CardMaterials& Materials() {
    // A static, so the materials outlive every scene: renderers keep pointers to them, and a table
    // built again reuses the same four.
    static CardMaterials materials;
    return materials;
}

// The renderer is given the pointer, not a copy, so the material has to live as long as the
// object; callers pass static ones.
MeshRenderer* AddQuad(SceneObject* obj, Vec2 size, Material* material) {
    auto* renderer = obj->AddComponent<MeshRenderer>();
    renderer->size = size;
    renderer->sharedMaterial = material;
    return renderer;
}

// One card: the face on the root (looking along local -Z), the back as child 0
// (turned to look along +Z), a hand shadow as child 1 and a table frame as child 2.
SceneObject* BuildCardTemplate() {
    // The small z offsets keep the layers from flickering in one plane. The face looks along -Z,
    // so the frame at -0.0005 lies just in front of it, while the back at 0.0005 and the shadow at
    // 0.0008 lie behind.
    CardMaterials& m = Materials();
    SceneObject* card = Engine::CreateObject("Card");
    AddQuad(card, L::CardSize, &m.face);
    auto* collider = card->AddComponent<BoxCollider>();
    // As wide and high as the face but only 0.01 thick, so a hit on the collider matches the card
    // that is seen.
    collider->size = {L::CardSize.x, L::CardSize.y, 0.01f};
    // The children have to be created in this order, since back, shadow and frame are known by
    // their child index.
    SceneObject* back = Engine::CreateObject("Back", card->transform());
    back->transform()->SetLocalEulerAngles({0, 180, 0});
    back->transform()->SetLocalPosition({0, 0, 0.0005f});
    AddQuad(back, L::CardSize, &m.back);
    SceneObject* shadow = Engine::CreateObject("Shadow", card->transform());
    shadow->transform()->SetLocalPosition({0.04f, -0.04f, 0.0008f});
    AddQuad(shadow, L::CardSize, &m.shadow);
    SceneObject* frame = Engine::CreateObject("Frame", card->transform());
    frame->transform()->SetLocalPosition({0, 0, -0.0005f});
    // 0.06 larger than the card each way, which leaves a rim of 0.03 on every side.
    AddQuad(frame, L::CardSize + Vec2{0.06f, 0.06f}, &m.frame);
    // The frame starts hidden; the shadow and the back start visible.
    frame->SetActive(false);
    return card;
}

// Lists the 52 faces suit by suit, 2 up to ace, so a face's index is suit * 13 + rank. The queen
// of hearts is 2 * 13 + 10 = 36, texture "H_Q". The suits run clubs, diamonds, hearts, spades
// here, which is not the suit index order used by the card masks.
std::vector<Texture*> CardFaces() {
    static const std::array<const char*, 4> suits{"C", "D", "H", "S"};
    static const std::array<const char*, 13> ranks{"2", "3", "4", "5", "6", "7", "8",
                                                   "9", "10", "J", "Q", "K", "A"};
    std::vector<Texture*> faces;
    for (const char* suit : suits)
        for (const char* rank : ranks) faces.push_back(TextureRegistry::Get(std::string(suit) + "_" + rank, 250, 350));
    return faces;
}

// Makes an empty object that only marks a place and a turn in the world; the animations and seats
// take its transform as a target.
SceneObject* BuildSpot(const std::string& name, Vec3 position, Vec3 euler = {0, 0, 0}) {
    SceneObject* spot = Engine::CreateObject(name);
    spot->transform()->SetPosition(position);
    spot->transform()->SetEulerAngles(euler);
    return spot;
}

// Everything in the world: camera, felt, spots; returns the main camera.
Camera* BuildWorld() {
    SceneObject* cameraObject = BuildSpot("MainCamera", {0, L::CameraHeight, 0}, L::CameraEuler);
    auto* camera = cameraObject->AddComponent<Camera>();
    camera->fieldOfView = L::CameraFieldOfView;
    SceneObject* felt = BuildSpot("TableFelt", {0, 0, 0}, L::FeltEuler);
    // Static because the felt's renderer keeps a pointer to it after this function has returned.
    static Material feltMaterial;
    feltMaterial.SetMainTexture(TextureRegistry::Get("table_felt", 1024, 1024));
    AddQuad(felt, L::FeltSize, &feltMaterial);
    CardMaterials& m = Materials();
    m.shadow.SetMainTexture(TextureRegistry::Get("card_shadow", 250, 350));
    m.frame.SetMainTexture(TextureRegistry::Get("card_frame", 250, 350));
    return camera;
}

// The table's parts by seat, with the person at index 0 and the other players at 1 to 3.
// BuildSeatUi fills everything except `holders`, which stays null until BuildSeats creates the
// spots.
struct Seats {
    std::array<SceneObject*, 4> holders{};
    std::array<Text*, 4> trickTexts{};
    std::array<CallbreakPlayerProfile*, 4> profiles{};
    std::array<RectTransform*, 4> avatars{}, names{}, counts{}, captions{}, halos{}, leads{};
    std::array<Image*, 4> haloImages{};
    RectTransform* turnIndicator = nullptr;
};

// Creates the canvas pieces of all four seats at their standard places; TableScreenFit gets the
// same pieces later and moves them for the window's shape.
Seats BuildSeatUi(Transform* canvas) {
    Seats seats;
    for (int i = 0; i < 4; ++i) {
        const Vec2 at = L::AvatarCanvas[static_cast<size_t>(i)];
        // The turn halo lies behind the avatar; the marks switch it on.
        Image* halo = ShellUi::BuildImage(canvas, "TurnHalo" + std::to_string(i), "ui_round", ShellUi::Gold,
                                          {{0.5f, 0.5f}, SeatLabels::HaloSize, at});
        halo->gameObject()->SetActive(false);
        Image* avatar = ShellUi::BuildImage(canvas, "Avatar" + std::to_string(i), "avatar_" + std::to_string(i),
                                            Color::White(), {{0.5f, 0.5f}, L::AvatarSize, at});
        auto* profile = avatar->gameObject()->AddComponent<CallbreakPlayerProfile>();
        profile->playerIndex = i;
        profile->playerImage = avatar;
        // Only the person's name is known here; the other three start empty.
        profile->playerNameText =
            ShellUi::BuildText(canvas, "AvatarName" + std::to_string(i), i == 0 ? "You" : "", 32, Color::White(),
                               {{0.5f, 0.5f}, SeatLabels::NameSize, at + SeatLabels::NameOf(i)});
        Text* count = ShellUi::BuildText(canvas, "TrickCount" + std::to_string(i), "0 / 0", 34, ShellUi::Gold,
                                         {{0.5f, 0.5f}, SeatLabels::CountSize, at + SeatLabels::CountOf(i)});
        Text* caption = ShellUi::BuildText(canvas, "TrickCaption" + std::to_string(i), "taken / called", 24,
                                           Color{1, 1, 1, 0.7f},
                                           {{0.5f, 0.5f}, SeatLabels::CaptionSize, at + SeatLabels::CaptionOf(i)});
        // Names, counts, captions and halos are kept as RectTransforms besides their components,
        // because the fit to the screen moves them one by one.
        const auto k = static_cast<size_t>(i);
        seats.captions[k] = caption->gameObject()->GetComponent<RectTransform>();
        seats.halos[k] = halo->gameObject()->GetComponent<RectTransform>();
        seats.haloImages[k] = halo;
        seats.trickTexts[k] = count;
        seats.profiles[k] = profile;
        seats.avatars[k] = avatar->gameObject()->GetComponent<RectTransform>();
        seats.names[k] = profile->playerNameText->gameObject()->GetComponent<RectTransform>();
        seats.counts[k] = count->gameObject()->GetComponent<RectTransform>();
    }
    // A second loop, so the marks are created after every avatar and text of the first one and are
    // drawn over them.
    for (int i = 0; i < 4; ++i) {
        // "LEAD" beside the avatar of the seat that led the trick.
        Image* lead = ShellUi::BuildImage(canvas, "LeadMark" + std::to_string(i), "ui_panel", ShellUi::Ink,
                                          {{0.5f, 0.5f}, SeatLabels::LeadSize, L::AvatarCanvas[static_cast<size_t>(i)] + SeatLabels::LeadOf(i)});
        ShellUi::BuildText(lead->transform(), "LeadMarkText" + std::to_string(i), "LEAD", 26, ShellUi::Gold,
                           {{0.5f, 0.5f}, SeatLabels::LeadSize, {0, 0}})
            ->bold = true;
        // Hidden until TableMarks, which receives these objects, shows the leader of a trick.
        lead->gameObject()->SetActive(false);
        seats.leads[static_cast<size_t>(i)] = lead->gameObject()->GetComponent<RectTransform>();
    }
    Image* indicator = ShellUi::BuildImage(canvas, "TurnIndicator", "ui_turn_indicator", ShellUi::Gold,
                                           {{0.5f, 0.5f}, L::TurnIndicatorSize, L::TurnIndicatorCanvas});
    seats.turnIndicator = indicator->gameObject()->GetComponent<RectTransform>();
    return seats;
}

// The table's components as plain pointers; the objects belong to the scene, not to this struct.
// `human` is still null after BuildTableComponents and is set at the end of BuildSeats.
struct TableRefs {
    GameManager* manager = nullptr;
    GameLogic* logic = nullptr;
    CardsHelper* helper = nullptr;
    CardsAnimation* cardsAnimation = nullptr;
    GameAnimations* animations = nullptr;
    PlayingCardMechanics* tint = nullptr;
    Player* human = nullptr;
    Transform* deck = nullptr;
};

// Puts the game's main components on one object and the card helper on its own, and links the
// helper to the logic. The manager's own links are set later, in BuildTableScene.
TableRefs BuildTableComponents() {
    TableRefs t;
    SceneObject* root = Engine::CreateObject(L::GameManagerName);
    t.manager = root->AddComponent<GameManager>();
    t.logic = root->AddComponent<GameLogic>();
    t.cardsAnimation = root->AddComponent<CardsAnimation>();
    t.animations = root->AddComponent<GameAnimations>();
    t.tint = root->AddComponent<PlayingCardMechanics>();
    t.deck = BuildSpot("DeckSpot", L::DeckSpot, L::CardFaceDownEuler)->transform();
    t.helper = Engine::CreateObject("CardsHelper")->AddComponent<CardsHelper>();
    t.helper->cardDeckSprites = CardFaces();
    SettingsPanel::ApplyCardColours();
    t.helper->cardBackTexture = TextureRegistry::Get("card_back", 250, 350);
    // The builder function itself is handed over, not a finished card, so the helper can make
    // cards when it needs them.
    t.helper->cardPr = BuildCardTemplate;
    // Cards start under the deck spot and face down, the same transform that the logic and both
    // animation components use as the deck.
    t.helper->cardParent = t.deck;
    t.helper->cardInitEulerAngles = L::CardFaceDownEuler;
    t.logic->cardsHelper = t.helper;
    t.logic->gameManager = t.manager;
    t.logic->deckParentTransform = t.deck;
    return t;
}

// Gives the two animation components their targets and durations. It reads seats.holders, so it
// has to run after BuildSeats.
void WireAnimations(const TableRefs& t, const Seats& seats) {
    CardsAnimation* c = t.cardsAnimation;
    c->initialCardsTransform = t.deck;
    c->leftHandCardsTargetTransform = BuildSpot("LeftHalfSpot", L::LeftHalfSpot, L::CardFaceDownEuler)->transform();
    c->rightHandCardsTargetTransform = BuildSpot("RightHalfSpot", L::RightHalfSpot, L::CardFaceDownEuler)->transform();
    c->deckToInitPositionDuration = L::GatherMoveDuration;
    c->deckToInitRotationDuration = L::GatherRotateDuration;
    c->handToInitPositionDelay = L::RiffleStepDelay;
    c->shuffleCardsToHandDuration = L::SplitDuration;
    c->cardYGapSize = L::StackGap;
    GameAnimations* a = t.animations;
    a->cardsAnimation = c;
    a->gameManager = t.manager;
    a->deckParentTransform = t.deck;
    // Both lists are filled in seat order, so a seat's index finds its hand and its played card's
    // spot.
    for (int i = 0; i < 4; ++i) {
        a->playerPositionTransforms.push_back(seats.holders[static_cast<size_t>(i)]->transform());
        a->playerPlayedCardsTransforms.push_back(
            BuildSpot("PlayedSpot" + std::to_string(i), L::PlayedSpots[static_cast<size_t>(i)])->transform());
    }
    a->playedCardMoveDur = L::PlayedCardMoveDuration;
    a->playedCardRotationDur = L::PlayedCardRotationDuration;
    a->winningCardSizeChangeDur = L::WinningCardSizeChangeDuration;
    a->winningCardToAvatarDur = L::WinningCardToAvatarDuration;
    a->winningCardSizeDecreaseDur = L::WinningCardSizeDecreaseDuration;
    a->cardToAiDur = L::CardToAiDuration;
    a->cardsToWinningCardMoveDur = L::CardsToWinningCardDuration;
    // Read once while the table is built, after the normal durations are set, because the factor
    // multiplies them. The move of a played card and the deal to a computer seat keep their full
    // time, so the play can still be followed.
    if (MotionSettings::ReduceMotion()) {
        // The shuffle and the trick's collection become brief: a blink, not a flight.
        const float k = L::ReducedMotionFactor;
        c->deckToInitPositionDuration *= k;
        c->deckToInitRotationDuration *= k;
        c->handToInitPositionDelay *= k;
        c->shuffleCardsToHandDuration *= k;
        a->cardsToWinningCardMoveDur *= k;
        a->winningCardSizeChangeDur *= k;
        a->winningCardToAvatarDur *= k;
        a->winningCardSizeDecreaseDur *= k;
    }
}

// The links that every kind of seat shares: person, computer or remote.
void WireSeat(PlayerAndAI* seat, const TableRefs& t, const Seats& seats, int i) {
    seat->playerWinCountText = seats.trickTexts[static_cast<size_t>(i)];
    seat->cardsHelper = t.helper;
    seat->cardsAnimation = t.cardsAnimation;
    seat->gameManager = t.manager;
    seat->playerCardTransform = seats.holders[static_cast<size_t>(i)]->transform();
    // The position in playerScripts is the seat's index, so seats have to be wired in the order 0,
    // 1, 2, 3.
    t.manager->playerScripts.push_back(seat);
}

// A resumed match plays against the levels of its journal; a new one against the stored level.
BotLevel LevelOfSeat(int seat) {
    // The seat has to be 1 to 3, because the journal's list holds only the computer seats: seat 1
    // reads entry 0. If there is no begun match to resume, the list does not have three entries or
    // a name cannot be parsed, the stored level is used.
    const auto& resume = MatchJournal::PendingResume();
    if (resume && resume->begun() && resume->levels.size() == 3)
        if (auto level = ParseBotLevel(resume->levels[static_cast<size_t>(seat - 1)])) return *level;
    return StoredBotLevel();
}

// Creates the card holders and the four players. It fills seats.holders and t.human, which is why
// both bundles come in by plain reference and why the later steps depend on it.
void BuildSeats(TableRefs& t, Seats& seats, Camera* camera, OnlineTable* online) {
    for (int i = 0; i < 4; ++i)
        seats.holders[static_cast<size_t>(i)] =
            BuildSpot("PlayerCardsHolder" + std::to_string(i), L::HolderSpots[static_cast<size_t>(i)]);
    SceneObject* humanObject = Engine::CreateObject(L::HumanSeatName);
    Player* human = humanObject->AddComponent<Player>();
    human->playingCardMechanics = t.tint;
    human->camera = camera;
    human->turnIndicatorTrans = seats.turnIndicator;
    human->pivot = BuildSpot("HandPivot", L::HandPivot)->transform();
    human->turnIndicatorSizeOffset = L::TurnIndicatorSizeOffset;
    human->turnIndicatorSizeChangeDur = L::TurnIndicatorSizeChangeDuration;
    human->cardDisabledColor = L::CardDisabledColor;
    human->cardSpacing = L::HandCardSpacing;
    human->curveAngleOffset = L::HandCurveAngleOffset;
    human->curveRadiusMultiplier = L::HandCurveRadiusMultiplier;
    human->gameLogic = t.logic;
    // The person is wired first and so becomes entry 0 of playerScripts.
    WireSeat(human, t, seats, 0);
    // The condition on `online` lets just one of the two loops run. Here each remote seat and the
    // online table get to know each other, so the table can reach a seat by its index.
    for (int i = 1; i < 4 && online; ++i) {
        auto* remote = Engine::CreateObject("Player" + std::to_string(i))->AddComponent<RemoteSeat>();
        remote->table = online;
        remote->seat = i;
        online->remotes[static_cast<size_t>(i)] = remote;
        WireSeat(remote, t, seats, i);
    }
    for (int i = 1; i < 4 && !online; ++i) {
        AI* ai = Engine::CreateObject("Player" + std::to_string(i))->AddComponent<AI>();
        ai->gameLogic = t.logic;
        // Taken per seat, because a resumed match may have had different levels at the three
        // seats.
        ai->level = LevelOfSeat(i);
        WireSeat(ai, t, seats, i);
    }
    t.human = human;
}

// The computer seats' level above their avatars, and the hint button that lifts
// the card Hard would play.
// Above each computer seat its level; at an online table the seat's mark (away, offline, computer).
void BuildLevelUi(Transform* canvas, const TableRefs& t, OnlineTable* online) {
    for (int i = 1; i < 4; ++i) {
        // At an online table the text starts empty and is handed to OnlineTable as the seat's
        // mark; at a local one it shows the level's title. The object's name matters:
        // FitTableToScreen finds it by "AvatarLevel" and the seat.
        Text* level = ShellUi::BuildText(canvas, "AvatarLevel" + std::to_string(i),
                                         online ? "" : std::string(BotLevelTitle(LevelOfSeat(i))), 28, ShellUi::Gold,
                                         {{0.5f, 0.5f}, {220, 40}, L::AvatarCanvas[static_cast<size_t>(i)] + Vec2{0, 90}});
        if (online) online->seatMarks[static_cast<size_t>(i)] = level;
    }
    auto* hint = Engine::CreateObject(L::TableHintName)->AddComponent<HintButton>();
    hint->gameManager = t.manager;
    hint->human = t.human;
    // The click callback holds a Ref, so a press does nothing if the hint component is already
    // gone.
    Ref<HintButton> self(hint);
    hint->button = ShellUi::BuildButton(canvas, L::TableHintName + "Button", "HINT", "ui_button_orange",
                                        {{1, 0}, L::HintButtonSize, {-140, 300}}, [self] {
                                            if (HintButton* h = self.get()) h->ShowHint();
                                        });
}

// The last trick's small button (top-left corner, clear of the banner) and its view.
void BuildLastTrick(Transform* canvas, TableMarks* marks) {
    Ref<TableMarks> self(marks);
    Button* last = ShellUi::BuildButton(canvas, "LastTrickButton", "LAST TRICK", "ui_button_gray",
                                        {{0, 1}, {230, 80}, {20, -110}}, [self] {
                                            if (TableMarks* m = self.get()) m->ShowLastTrick();
                                        });
    // Child 0 is the button's label; a smaller font lets the text fit a button 230 wide.
    last->transform()->GetChild(0)->gameObject()->GetComponent<Text>()->fontSize = 30;
    // The match's status strip (placed for the screen's shape by TableScreenFit).
    marks->status = ShellUi::BuildText(canvas, "MatchStatus", "", TableGeometry::StatusFontSize, Color::White(), {{0, 1}, {760, 64}, {24, -196}});
    marks->status->alignment = TextAlign::Left;
    Image* view = ShellUi::BuildImage(canvas, "LastTrickView", "ui_panel", Color{0, 0, 0, 0.75f},
                                      {{0.5f, 0.5f}, {780, 330}, {0, 40}});
    // Built before the cards, so it lies behind them. At 170 by 230 against a card's 150 by 210,
    // it shows as a gold rim of 10 on each side.
    marks->lastTrickWinnerMark = ShellUi::BuildImage(view->transform(), "LastTrickWinner", "ui_panel", ShellUi::Gold,
                                                     {{0.5f, 0.5f}, {170, 230}, {0, 25}});
    marks->lastTrickWinnerMark->gameObject()->SetActive(false);
    for (int i = 0; i < 4; ++i) {
        // Four columns 190 apart and centred: -285, -95, 95 and 285. The outer cards end 360 from
        // the middle, inside the view's half width of 390.
        const float x = -285.0f + 190.0f * static_cast<float>(i);
        marks->lastTrickCards[static_cast<size_t>(i)] = ShellUi::BuildImage(
            view->transform(), "LastTrickCard" + std::to_string(i), "", Color::White(), {{0.5f, 0.5f}, {150, 210}, {x, 25}});
        marks->lastTrickNames[static_cast<size_t>(i)] = ShellUi::BuildText(
            view->transform(), "LastTrickName" + std::to_string(i), "", 30, Color::White(), {{0.5f, 0.5f}, {180, 44}, {x, -120}});
    }
    marks->lastTrickView = view->gameObject();
    // The whole view starts hidden and is opened by ShowLastTrick; its cards and names are
    // children and are hidden with it.
    view->gameObject()->SetActive(false);
}

// The deal's fingerprint near the last trick's button (placed by TableScreenFit).
void BuildFingerprint(Transform* canvas, TableMarks* marks) {
    // Stays hidden and empty until there is a fingerprint to show; the place given here is only
    // the starting one.
    marks->fingerprint = ShellUi::BuildText(canvas, "DealFingerprint", "", TableGeometry::StatusFontSize, Color{1, 1, 1, 0.8f},
                                            {{0, 1}, {440, 36}, {262, -132}});
    marks->fingerprint->alignment = TextAlign::Left;
    marks->fingerprint->gameObject()->SetActive(false);
}

// Turn halos, the trick winner's mark and the table's notes.
TableMarks* BuildTableMarks(SceneObject* owner, const TableRefs& t, const Seats& seats) {
    // The owner is the canvas object, so the component lives as long as the canvas and the notes
    // are drawn on it. It needs t.human, which BuildSeats sets.
    auto* marks = owner->AddComponent<TableMarks>();
    marks->halos = seats.haloImages;
    // The marks switch whole objects on and off, so they take the lead signs as objects and not as
    // transforms.
    for (size_t i = 0; i < 4; ++i) marks->leadMarks[i] = seats.leads[i]->gameObject();
    marks->profiles = seats.profiles;
    marks->tint = t.tint;
    marks->note = ShellUi::BuildText(owner->transform(), "TableNote", "", 40, Color::White(),
                                     {{0.5f, 0.5f}, {900, 60}, {0, L::TableNoteY}});
    marks->note->bold = true;
    marks->note->gameObject()->SetActive(false);
    BuildLastTrick(owner->transform(), marks);
    BuildFingerprint(owner->transform(), marks);
    Ref<TableMarks> self(marks);
    // The player's component reports why a card may not be played, and the reason appears as a
    // short note. The Ref keeps the callback harmless once the marks are gone.
    t.human->illegalCardFeedback = [self](const std::string& why) {
        if (TableMarks* m = self.get()) m->ShowNote(why, 1.6f);
    };
    return marks;
}

// The component that lays the table out for the window's shape, applied once now.
void FitTableToScreen(SceneObject* owner, const TableRefs& t, const Seats& seats, Camera* camera,
                      const BidPanelParts& bid, TableMarks* marks, const FirstMatchTips* tips) {
    // Collects every movable piece of the table in one component. It has to come after the seats,
    // bid panel, marks, tips and animations are built, because it copies their pointers here and
    // does not look for them again.
    auto* fit = owner->AddComponent<TableScreenFit>();
    fit->cameraTransform = camera->transform();
    GameAnimations* a = t.animations;
    for (size_t i = 0; i < 4; ++i) {
        fit->holders[i] = seats.holders[i]->transform();
        // The played-card spots are not in Seats; WireAnimations created them and left them in
        // this list.
        fit->playedSpots[i] = a->playerPlayedCardsTransforms[i];
        fit->avatars[i] = seats.avatars[i];
        fit->names[i] = seats.names[i];
        fit->counts[i] = seats.counts[i];
        fit->captions[i] = seats.captions[i];
        fit->halos[i] = seats.halos[i];
        fit->leads[i] = seats.leads[i];
    }
    fit->deck = t.deck;
    fit->leftHalf = t.cardsAnimation->leftHandCardsTargetTransform;
    fit->rightHalf = t.cardsAnimation->rightHandCardsTargetTransform;
    // Set on the manager by BuildTableScene, so that assignment has to come before this call.
    fit->humanAvatarSpot = t.manager->playerAvatarPositionTransform;
    fit->handPivot = t.human->pivot;
    fit->human = t.human;
    fit->turnIndicator = seats.turnIndicator;
    fit->note = marks->note->gameObject()->GetComponent<RectTransform>();
    fit->status = marks->status->gameObject()->GetComponent<RectTransform>();
    fit->fingerprint = marks->fingerprint->gameObject()->GetComponent<RectTransform>();
    fit->marks = marks;
    // The marks get the tip box here, since the tips are built only after the marks.
    marks->tipBox = tips->box;
    fit->bidPanelSpot = bid.spot;
    fit->bidPanelFit = bid.fit;
    fit->bidPanelBody = bid.body;
    fit->tip = tips->box;
    fit->bidNumbers = bid.numbers;
    // The level texts and the hint button are found by name, as BuildLevelUi returns nothing. A
    // piece that is not found is left unset, and so is entry 0, because the person has no level
    // text.
    for (size_t i = 1; i < 4; ++i)
        if (SceneObject* level = Engine::FindObject("AvatarLevel" + std::to_string(i)))
            fit->levels[i] = level->GetComponent<RectTransform>();
    if (SceneObject* hint = Engine::FindObject(L::TableHintName + "Button")) fit->hint = hint->GetComponent<RectTransform>();
    // Applied within the build, so the table does not first appear in its standard layout.
    fit->Apply(true);
}

}  // namespace

// The ring of dots around each avatar, and the lines of the online table.
void BuildOnlineMarks(Transform* canvas, OnlineTable* online, const Seats& seats) {
    // The dots are children of the avatar, so they follow it when the fit to the screen moves it.
    for (size_t i = 0; i < 4; ++i) {
        const float radius = L::AvatarSize.x / 2 + 16;
        for (int d = 0; d < OnlineTable::RingDots; ++d) {
            // Clockwise from the top, so the ring empties the way a clock's hand runs.
            const float a = 1.5707963f - 6.2831853f * static_cast<float>(d) / OnlineTable::RingDots;
            Image* dot = ShellUi::BuildImage(seats.avatars[i]->transform(), "TurnRing" + std::to_string(i) + "_" + std::to_string(d),
                                             "ui_round", ShellUi::Gold,
                                             {{0.5f, 0.5f}, {16, 16}, {radius * std::cos(a), radius * std::sin(a)}});
            dot->gameObject()->SetActive(false);
            // Stored in the order they run round the avatar, and all hidden at first.
            online->rings[i].push_back(dot);
        }
        online->profiles[i] = seats.profiles[i];
    }
    online->deadlineText = ShellUi::BuildText(canvas, "OnlineDeadline", "", 40, ShellUi::Gold,
                                              {{0.5f, 0.5f}, {700, 56}, {0, L::TableNoteY - 70}});
    online->deadlineText->bold = true;
    Image* lost = ShellUi::BuildImage(canvas, "OnlineConnection", "ui_panel", Color{0, 0, 0, 0.78f},
                                      {{0.5f, 0.5f}, {640, 110}, {0, 120}});
    online->connectionText = ShellUi::BuildText(lost->transform(), "OnlineConnectionText", "Reconnecting...", 44,
                                                Color::White(), {{0.5f, 0.5f}, {600, 90}, {0, 0}});
    // The text is a child of this dark box, so hiding the box hides the message too.
    lost->gameObject()->SetActive(false);
}

// Builds either table; the steps below read pointers that earlier ones set, so their order
// matters.
void BuildTableScene(bool isOnline) {
    Engine::BeginBuild();
    Camera* camera = BuildWorld();
    SceneObject* canvasObject = ShellUi::BuildCanvas("TableCanvas");
    Transform* canvas = canvasObject->transform();
    canvasObject->AddComponent<UiAudioClips>()->LoadDefaultClips();
    auto* profiles = canvasObject->AddComponent<RandomBotProfileGenerator>();
    profiles->boySprites = RandomBotProfileGenerator::DefaultSprites();
    // Both lists get the same pictures.
    profiles->girlSprites = profiles->boySprites;
    TableRefs t = BuildTableComponents();
    Seats seats = BuildSeatUi(canvas);
    // Null at a local table. The code below tests this pointer to choose between computer and
    // remote seats.
    OnlineTable* online = isOnline ? canvasObject->AddComponent<OnlineTable>() : nullptr;
    // Has to come before WireAnimations, which uses the card holders created here.
    BuildSeats(t, seats, camera, online);
    WireAnimations(t, seats);
    GameManager* m = t.manager;
    m->gameLogic = t.logic;
    m->gameAnimations = t.animations;
    m->minPlayerCardDur = L::MinComputerCardPause;
    m->maxPlayerCardDur = L::MaxComputerCardPause;
    m->playerCardsCount = 13;
    // Only a local match is written to the journal, and only while journals are enabled.
    m->keepJournal = MatchJournal::Enabled() && !online;
    m->botLevels.clear();
    // Entry 0 belongs to seat 1. The "What the bots knew" record takes the levels from this list
    // when a match starts.
    for (int i = 1; i < 4; ++i) m->botLevels.emplace_back(BotLevelName(LevelOfSeat(i)));
    // Null at a local table, so the manager has a feed only when the match is online.
    m->feed = online;
    m->trickHoldDuration = L::TrickHoldDuration;
    m->playerAvatarPositionTransform = BuildSpot("HumanAvatarSpot", L::HumanAvatarSpot)->transform();
    // The returned parts are needed twice more: for the online table's bids and for the fit to the
    // screen.
    const BidPanelParts bid = BuildBidPanel(canvas, t.human);
    BuildLevelUi(canvas, t, online);
    // Before the panels, which then lie over the last-trick button and the table's notes.
    TableMarks* marks = BuildTableMarks(canvasObject, t, seats);
    canvasObject->AddComponent<TurnBuzz>();
    ScoreboardManager* board = BuildScoreboard(canvas, m);
    m->scoreboard = board;
    board->online = isOnline;
    // Added in seat order, the person first.
    for (CallbreakPlayerProfile* p : seats.profiles) board->playerProfiles.push_back(p);
    if (auto* notes = board->gameObject()->GetComponent<ScoreboardNotes>()) notes->profiles = seats.profiles;
    // The opening button is placed on the scoreboard's content, so without a content holder
    // neither button nor panel is built.
    if (board->contentHolder) BuildBotsKnewPanel(canvas, board->contentHolder->transform());
    SettingsPanel* settings = ShellUi::BuildSettingsPanel(canvas, false);
    BuildLevelSetting(settings);
    // BuildHowToPlay is an argument, so its panel exists before the menu that opens it is built.
    BuildTableMenu(canvas, settings, BuildHowToPlay(canvas));
    // The menu's button lies under every panel, so an open one dims it.
    ShellUi::DrawBefore(canvas, {"TableMenuButton"}, "ScoreboardBackground");
    // Over the table and its scoreboard, under the menu's panels and the quit dialog.
    FirstMatchTips* tips = BuildFirstMatchTips(canvas);
    ShellUi::DrawBefore(canvas, {"TipBox"}, "SettingsPanelBackground");
    // The online table is created early, for the seats, but linked only here, when the bid panel,
    // the marks and the scoreboard's notes exist.
    if (online) {
        online->manager = m;
        online->human = t.human;
        online->bids = bid.body->gameObject()->GetComponent<PlayerBidManager>();
        online->marks = marks;
        online->notes = board->gameObject()->GetComponent<ScoreboardNotes>();
        BuildOnlineMarks(canvas, online, seats);
    }
    // The warning names what leaving costs. An online table is tested first, so the daily deal's
    // text can appear only at a local one.
    ShellUi::BuildGameBackPanel(canvas, "Leave this match?",
                                online               ? "A computer player takes your seat."
                                : TableIsDailyDeal() ? "Today's deal is spent."
                                                     : "The entry fee is lost.");
    FitTableToDailyDeal(canvasObject, board);
    // Last of the building steps, because it reads pieces from nearly all the others and lays them
    // out at once.
    FitTableToScreen(canvasObject, t, seats, camera, bid, marks, tips);
    Engine::EndBuild();
}

void BuildCallbreakScene() { BuildTableScene(false); }

// Hands over the builder by name, so the table is built by the scene manager and not at this call.
void RegisterCallbreakScene() { SceneManager::Register(SceneNames::CallbreakScene, BuildCallbreakScene); }

void RegisterOnlineTableScene() {
    // A lambda fills in the flag, because the registered builder takes no arguments.
    SceneManager::Register(SceneNames::OnlineTableScene, [] { BuildTableScene(true); });
}
