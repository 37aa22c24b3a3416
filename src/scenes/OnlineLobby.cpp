/*
 * Builds the lobby's online panels and runs them as a small state machine over OnlineSession.
 * BuildOnlineLobby creates the widgets once and leaves pointers to them in the component. Button
 * presses only send requests. The outcome comes back through OnMessage, or through the session's
 * table that Update polls, and that is what opens the waiting room or loads the match scene. The
 * flags chooserOpen, padOpen and waitingOpen make opening and closing repeatable without harm, and
 * callbacks hold a Ref that they test before use, since they may outlive the component.
 */
#include "scenes/OnlineLobby.h"

#include <cctype>
#include <cstring>

#include "platform/Engine.h"
#include "platform/Input.h"
#include "platform/SceneObject.h"
#include "platform/Texture.h"
#include "platform/Ui.h"
#include "shell/AudioManager.h"
#include "shell/OnlineSession.h"
#include "shell/PanelStack.h"
#include "shell/ShellUi.h"
#include "shell/UiAudioClips.h"

using nlohmann::json;

namespace {
// Every number of the online panels, in reference units.
struct OnlineLayout {
    static constexpr Vec2 ChooseBody{1240, 900};
    static constexpr Vec2 CodeBody{1300, 940};
    static constexpr Vec2 WaitingBody{1300, 900};
    // Used both as the build position in BuildPanel and as the target of ClosePanel, so a panel
    // that was never opened rests at the same height as one that was closed.
    static constexpr float HiddenY = 2000;
    static constexpr float LabelX = -440, LabelWidth = 300;
    static constexpr float VariantY = 230, LevelY = 95, OpenY = -40, ChooseStatusY = -165;
    static constexpr Vec2 WideChoice{320, 104};
    static constexpr Vec2 NarrowChoice{220, 104};
    static constexpr Vec2 ActionButton{370, 120};
    // The letter pad: eight keys a row, four rows.
    static constexpr int PadColumns = 8;
    // A row spans 7 * 148 + 128 = 1164 units, which fits the 1300 of CodeBody. Neighbouring keys
    // are 20 units apart across and 14 down.
    static constexpr Vec2 PadKey{128, 104};
    static constexpr float PadStepX = 148, PadStepY = 118, PadTopY = 120;
    // The seat texts are 290 wide, so a step of 305 leaves 15 units between neighbours.
    static constexpr float SeatStepX = 305, SeatY = 40;
};
constexpr Color kUnchosen{0.78f, 0.78f, 0.8f, 1};
// These strings go to the server as they stand and are picked by the index in variant. Their order
// must match variantTitles in BuildOnlineLobby, or a button would ask for the other game.
constexpr const char* kVariants[] = {"callbreak", "callbridge"};
// Picked by the index in level, in the same order as levelTitles. The starting level of 1 is
// therefore "normal".
constexpr const char* kLevels[] = {"easy", "normal", "hard"};

void Click() { AudioManager::PlayShared(&UiAudioClips::BUTTON_CLICK); }

// A null button is skipped because the button arrays hold null until BuildOnlineLobby has filled
// them.
void Mark(Button* button, bool chosen) {
    if (!button) return;
    if (Image* image = button->gameObject()->GetComponent<Image>()) image->color = chosen ? ShellUi::Gold : kUnchosen;
}

// A light choice button with dark words.
Button* BuildChoice(Transform* body, const std::string& name, const std::string& label, Vec2 size, Vec2 at,
                    std::function<void()> onClick) {
    Button* button = ShellUi::BuildButton(body, name, label, "ui_round", {{0.5f, 0.5f}, size, at}, std::move(onClick));
    // Relies on BuildButton making the label the button's first child. If that layout changes, the
    // recolouring here has to follow.
    Text* text = button->transform()->GetChild(0)->gameObject()->GetComponent<Text>();
    text->color = ShellUi::Ink;
    text->fontSize = 38;
    return button;
}

Text* BuildLabel(Transform* body, const std::string& name, const std::string& text, float y) {
    Text* label = ShellUi::BuildText(body, name, text, 44, ShellUi::Ink,
                                     {{0.5f, 0.5f}, {OnlineLayout::LabelWidth, 90}, {OnlineLayout::LabelX, y}});
    label->alignment = TextAlign::Left;
    return label;
}

// An empty onClose builds the panel without a close button. The waiting room uses this, so that it
// has no cross that would hide the panel while the player still holds a seat.
OnlineLobby::Panel BuildPanel(Transform* canvas, const std::string& name, Vec2 size, const std::string& title,
                              std::function<void()> onClose) {
    ModalPanel panel = ShellUi::BuildModalPanel(canvas, name, size, OnlineLayout::HiddenY);
    ShellUi::BuildText(panel.body, name + "Title", title, 64, ShellUi::Ink, {{0.5f, 1}, {size.x - 240, 100}, {0, -40}})
        ->bold = true;
    if (onClose) {
        Button* close = ShellUi::BuildButton(panel.body, name + "Close", "", "ui_icon_close",
                                             {{1, 1}, {90, 90}, {-40, -40}}, std::move(onClose));
        close->gameObject()->GetComponent<Image>()->color = ShellUi::Ink;
    }
    return {panel.background, panel.contentHolder};
}

// Shows a code in two groups of three with an underscore for each missing character: "7KQ2MX"
// becomes "7 K Q  2 M X", "AB" becomes "A B _  _ _ _", and an empty code is all underscores.
// Characters past CodeLength are not shown.
std::string Spaced(const std::string& code) {
    std::string shown;
    for (size_t i = 0; i < OnlineLobby::CodeLength; ++i) {
        if (i == 3) shown += "  ";
        else if (i) shown += ' ';
        shown += i < code.size() ? code[i] : '_';
    }
    return shown;
}
}  // namespace

void OnlineLobby::OnEnable() {
    // The handler captures a Ref instead of the bare pointer, so a message that arrives after the
    // component is gone finds null and does nothing.
    Ref<OnlineLobby> self(this);
    messages = OnlineSession::MessageEvent.Connect([self](const json& message) {
        if (OnlineLobby* lobby = self.get()) lobby->OnMessage(message);
    });
}

void OnlineLobby::OnDisable() { messages.Disconnect(); }

void OnlineLobby::Update() {
    const bool available = OnlineSession::Available();
    // The state is compared first so that SetActive runs only on a change and not on every frame.
    if (playButton && playButton->activeSelf() != available) playButton->SetActive(available);
    // A new run of the app while the player sat at a table: the server gives the seat back.
    if (available && OnlineSession::SeatKept()) OnlineSession::Get()->AskForSeat();
    // The result may be null here and is tested before each use. The matchOpened test below keeps
    // the waiting room from coming back once the match scene has been asked for.
    OnlineSession* session = OnlineSession::instance().get();
    // Back in the lobby while seated at a waiting table (or after a restart of the app).
    if (session && session->Seated() && !waitingOpen && !matchOpened &&
        session->Table().value("state", "") == "waiting")
        OpenWaitingRoom();
    if (padOpen) {
        // Starts at 2 because the code alphabet has neither 0 nor 1. Adding d to Digit0 relies on
        // the digit key codes being consecutive.
        for (int d = 2; d <= 9; ++d)
            if (Input::GetKeyDown(static_cast<KeyCode>(static_cast<int>(KeyCode::Digit0) + d)))
                TypeCode(static_cast<char>('0' + d));
        if (Input::GetKeyDown(KeyCode::Backspace)) DeleteCode();
        if (Input::GetKeyDown(KeyCode::Return)) JoinByCode();
    }
    if (chooserOpen && session) {
        const auto state = session->CurrentState();
        if (state == OnlineSession::State::Connecting) Ask("Connecting to the server...");
    }
    // Redrawn from the session's table on every frame, so a seat that fills or goes offline shows
    // up without a handler for each kind of message.
    if (waitingOpen) ShowWaitingRoom();
}

// The body's Image is what PanelStack knows the panel by, so ClosePanel has to hand over the same
// one. The back action is registered along with it and must end in the matching close method, or
// the open flag would stay set.
void OnlineLobby::OpenPanel(Panel& panel, PanelMotion& motion, std::function<void()> back) {
    motion.Open(panel.background, panel.body, 0.65f, 0.3, 0.3);
    PanelStack::Opened(panel.body->gameObject()->GetComponent<Image>(), std::move(back));
}

void OnlineLobby::ClosePanel(Panel& panel, PanelMotion& motion) {
    PanelStack::Closed(panel.body->gameObject()->GetComponent<Image>());
    motion.Close(panel.background, panel.body, OnlineLayout::HiddenY, 0.3, 0.3);
}

// Writes to both panels because the code pad opens over the chooser without closing it, so the
// line is readable whichever of the two is in front.
void OnlineLobby::Ask(const std::string& line) {
    if (chooseStatus) chooseStatus->text = line;
    if (codeStatus) codeStatus->text = line;
}

// Connect is asked for as soon as the panel opens, ahead of any request its buttons send.
// ShowChoices runs before the panel moves in, so the kept choices are already marked when it
// appears.
void OnlineLobby::OpenChooser() {
    Click();
    chooserOpen = true;
    Ask("");
    ShowChoices();
    OnlineSession::Get()->Connect();
    Ref<OnlineLobby> self(this);
    OpenPanel(choosePanel, chooseMotion, [self] {
        if (OnlineLobby* l = self.get()) l->CloseChooser();
    });
}

void OnlineLobby::CloseChooser() {
    // OpenWaitingRoom calls this without knowing whether the chooser is open. The early return
    // keeps PanelStack from being told of a close that had no opening.
    if (!chooserOpen) return;
    chooserOpen = false;
    ClosePanel(choosePanel, chooseMotion);
}

// The index is later used unchecked to pick from kVariants, so callers must pass 0 or 1, as the
// two buttons do.
void OnlineLobby::ChooseVariant(int index) {
    Click();
    variant = index;
    ShowChoices();
}

void OnlineLobby::ChooseLevel(int index) {
    Click();
    level = index;
    ShowChoices();
}

void OnlineLobby::ChooseOpen(int index) {
    Click();
    // 0 is a private table and 1 an open one. CreateTable turns this into the request's boolean.
    open = index;
    ShowChoices();
}

// Repaints all three rows, which makes each behave like a radio group: the button whose index
// equals the stored choice turns gold and its neighbours turn grey.
void OnlineLobby::ShowChoices() {
    for (size_t i = 0; i < variantButtons.size(); ++i) Mark(variantButtons[i], static_cast<int>(i) == variant);
    for (size_t i = 0; i < levelButtons.size(); ++i) Mark(levelButtons[i], static_cast<int>(i) == level);
    for (size_t i = 0; i < openButtons.size(); ++i) Mark(openButtons[i], static_cast<int>(i) == open);
}

// Nothing opens here. If the server makes the table, its "table" message leads to OpenWaitingRoom.
// If it refuses, OnMessage replaces the status line with the reason.
void OnlineLobby::CreateTable() {
    Click();
    Ask("Making your table...");
    OnlineSession::Get()->Send({{"type", "create"},
                                {"variant", kVariants[variant]},
                                {"level", kLevels[level]},
                                {"open", open == 1},
                                {"name", OnlineSession::PlayerName()},
                                {"avatar", OnlineSession::PlayerAvatar()}});
}

// Sends only the variant and the player's name and avatar. The chosen level and the private or
// open choice have no part in a quick match.
void OnlineLobby::QuickMatch() {
    Click();
    Ask("Finding a table...");
    OnlineSession::Get()->Send({{"type", "quick"},
                                {"variant", kVariants[variant]},
                                {"name", OnlineSession::PlayerName()},
                                {"avatar", OnlineSession::PlayerAvatar()}});
}

void OnlineLobby::OpenCodePad() {
    Click();
    padOpen = true;
    // Each opening starts with an empty code, so a mistyped or refused one does not come back.
    typed.clear();
    ShowCode();
    Ask("");
    OnlineSession::Get()->Connect();
    Ref<OnlineLobby> self(this);
    OpenPanel(codePanel, codeMotion, [self] {
        if (OnlineLobby* l = self.get()) l->CloseCodePad();
    });
}

void OnlineLobby::CloseCodePad() {
    if (!padOpen) return;
    padOpen = false;
    ClosePanel(codePanel, codeMotion);
}

void OnlineLobby::TypeCode(char c) {
    c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    // The zero character needs its own test because strchr also finds the terminator of the
    // alphabet and would accept it. With the upper-casing above, 'k' is taken as 'K', while 'o',
    // '0', 'i' and '1' are ignored without a click, as is a seventh character.
    if (typed.size() >= CodeLength || !std::strchr(CodeAlphabet, c) || c == '\0') return;
    Click();
    typed += c;
    ShowCode();
}

void OnlineLobby::DeleteCode() {
    // Backspace can arrive with nothing typed, and pop_back on an empty string is undefined.
    if (typed.empty()) return;
    Click();
    typed.pop_back();
    ShowCode();
}

void OnlineLobby::ShowCode() {
    if (codeText) codeText->text = Spaced(typed);
}

void OnlineLobby::JoinByCode() {
    // Only the length needs checking, since TypeCode has let in nothing but characters of the
    // alphabet.
    if (typed.size() != CodeLength) {
        Ask("A code has six characters");
        return;
    }
    Click();
    Ask("Joining table " + typed + "...");
    OnlineSession::Get()->Send({{"type", "join"},
                                {"code", typed},
                                {"name", OnlineSession::PlayerName()},
                                {"avatar", OnlineSession::PlayerAvatar()}});
}

// Only asks for the start. The scene changes for the creator the same way as for the others, when
// a "table" message reports the state "playing".
void OnlineLobby::StartMatch() {
    Click();
    OnlineSession::Get()->Send({{"type", "start"}});
}

// Giving up the seat and closing the panel belong together: if the session still counted as seated
// at a waiting table, the next Update would open the room again.
void OnlineLobby::LeaveTable() {
    Click();
    if (OnlineSession* session = OnlineSession::instance().get()) session->Leave();
    CloseWaitingRoom();
}

// Reached from both Update and OnMessage, possibly for the same table. The other panels are closed
// first in either case, and the flag then lets only the first call open the room. The seats are
// filled in before the panel starts to move.
void OnlineLobby::OpenWaitingRoom() {
    CloseChooser();
    CloseCodePad();
    if (waitingOpen) return;
    waitingOpen = true;
    ShowWaitingRoom();
    Ref<OnlineLobby> self(this);
    // Going back from this panel means leaving the table, not just hiding the panel.
    OpenPanel(waitingPanel, waitingMotion, [self] {
        if (OnlineLobby* l = self.get()) l->LeaveTable();
    });
}

// Only hides the room and keeps the seat. OnMessage relies on this when the match starts, as the
// player must stay at the table.
void OnlineLobby::CloseWaitingRoom() {
    if (!waitingOpen) return;
    waitingOpen = false;
    ClosePanel(waitingPanel, waitingMotion);
}

void OnlineLobby::OnMessage(const json& message) {
    const std::string type = message.value("type", "");
    OnlineSession* session = OnlineSession::instance().get();
    if (type == "refused") {
        if (session && !session->LastRefusal().empty()) {
            Ask(session->LastRefusal());
            // A refused START is answered while the waiting room is open, so the reason is written
            // there as well as on the two panels that Ask serves.
            if (waitingPanel.body && waitingStatus) waitingStatus->text = session->LastRefusal();
        }
        return;
    }
    if (type != "table" || !session) return;
    const std::string state = message.value("state", "");
    if (state == "waiting") OpenWaitingRoom();
    // The flag is set before the load and is never cleared, so further "table" messages in the
    // "playing" state cannot load the scene a second time. While tableScene is empty, no scene is
    // loaded.
    if (state == "playing" && !matchOpened && !tableScene.empty()) {
        matchOpened = true;
        CloseWaitingRoom();
        SceneManager::LoadScene(tableScene);
    }
}

void OnlineLobby::ShowWaitingRoom() {
    OnlineSession* session = OnlineSession::instance().get();
    // The table must be a JSON object before any value() call, because value() throws on every
    // other type.
    if (!session || !session->Table().is_object()) return;
    const json& table = session->Table();
    if (tableCodeText) tableCodeText->text = Spaced(table.value("code", ""));
    const int you = table.value("you", -1);
    int people = 0;
    for (const json& seat : table.value("seats", json::array())) {
        const int s = seat.value("seat", -1);
        // The seat number indexes the four-element widget arrays below, so a missing or
        // out-of-range one is skipped.
        if (s < 0 || s > 3) continue;
        const auto i = static_cast<size_t>(s);
        const std::string kind = seat.value("kind", "empty");
        const bool empty = kind == "empty";
        // The comparison counts as 1 or 0, so bots and open seats are left out of the total.
        people += kind == "human";
        if (seatNames[i]) seatNames[i]->text = empty ? "Open seat" : seat.value("name", "");
        // The order of the tests matters: the player's own seat says "You" whatever else holds,
        // and the connection is looked at only for other people. A missing "connected" field
        // counts as connected.
        if (seatStates[i])
            seatStates[i]->text = s == you                          ? "You"
                                  : empty                           ? "Waiting..."
                                  : kind == "bot"                   ? "Computer"
                                  : seat.value("connected", true) ? "Ready"
                                                                    : "Offline";
        if (seatAvatars[i]) {
            // The remainder maps avatar numbers onto six pictures, so 8 shows avatar_2.
            seatAvatars[i]->sprite = TextureRegistry::Get(empty ? "ui_round" : "avatar_" + std::to_string(seat.value("avatar", 0) % 6));
            seatAvatars[i]->color = empty ? Color{0.75f, 0.75f, 0.78f, 1} : Color::White();
        }
    }
    const bool creator = table.value("creator", -1) == you;
    if (startButton) startButton->gameObject()->SetActive(creator && table.value("state", "") == "waiting");
    if (waitingStatus) {
        // The tests below overwrite this line in turn and the last one that holds wins, so a
        // refusal hides the full-table line and that one hides the automatic start.
        std::string line = creator ? "Press START when ready: computers take the open seats"
                                   : "Waiting for the table's host to start";
        if (table["startAt"].is_number()) line = "The match starts by itself soon";
        if (people == 4) line = "The table is full";
        if (!session->LastRefusal().empty()) line = session->LastRefusal();
        waitingStatus->text = line;
    }
}

// The component is added before the widgets, because their callbacks need a Ref to it. The caller
// has to set tableScene on the returned component, or the match will not open.
OnlineLobby* BuildOnlineLobby(Transform* canvas) {
    using L = OnlineLayout;
    auto* lobby = canvas->gameObject()->AddComponent<OnlineLobby>();
    Ref<OnlineLobby> self(lobby);
    // Turns a member function into a button callback that does nothing once the component is gone.
    auto call = [self](void (OnlineLobby::*member)()) {
        return [self, member] {
            if (OnlineLobby* l = self.get()) (l->*member)();
        };
    };
    Button* play = ShellUi::BuildButton(canvas, "PlayOnlineButton", "PLAY ONLINE", "ui_button_blue",
                                        {{0.5f, 0.5f}, {400, 96}, {-560, -320}}, call(&OnlineLobby::OpenChooser));
    lobby->playButton = play->gameObject();
    // Starts hidden. Update shows it once the session reports that online play is available.
    lobby->playButton->SetActive(false);

    // Create, join or quick match.
    lobby->choosePanel = BuildPanel(canvas, "OnlinePanel", L::ChooseBody, "Play online", call(&OnlineLobby::CloseChooser));
    Transform* body = lobby->choosePanel.body->transform();
    BuildLabel(body, "OnlineVariantLabel", "Game", L::VariantY);
    BuildLabel(body, "OnlineLevelLabel", "Computer", L::LevelY);
    BuildLabel(body, "OnlineOpenLabel", "Table", L::OpenY);
    // The position in each title list is the index stored by the Choose methods, so these lists
    // and the constants sent to the server must be reordered together.
    const char* variantTitles[] = {"CALL BREAK", "CALL BRIDGE"};
    const char* openTitles[] = {"PRIVATE", "OPEN"};
    const char* levelTitles[] = {"EASY", "NORMAL", "HARD"};
    // Both rows have centres at x = -40 and 310, which leaves 30 units between buttons 320 wide.
    // The lambdas copy i, so each button keeps its own index after the loop.
    for (int i = 0; i < 2; ++i) {
        lobby->variantButtons[static_cast<size_t>(i)] =
            BuildChoice(body, std::string("OnlineVariant") + kVariants[i], variantTitles[i], L::WideChoice,
                        {-40.0f + 350.0f * static_cast<float>(i), L::VariantY}, [self, i] {
                            if (OnlineLobby* l = self.get()) l->ChooseVariant(i);
                        });
        lobby->openButtons[static_cast<size_t>(i)] =
            BuildChoice(body, std::string("Online") + (i ? "Open" : "Private"), openTitles[i], L::WideChoice,
                        {-40.0f + 350.0f * static_cast<float>(i), L::OpenY}, [self, i] {
                            if (OnlineLobby* l = self.get()) l->ChooseOpen(i);
                        });
    }
    // Centres fall at x = -90, 150 and 390, leaving 20 units between buttons 220 wide.
    for (int i = 0; i < 3; ++i)
        lobby->levelButtons[static_cast<size_t>(i)] =
            BuildChoice(body, std::string("OnlineLevel") + kLevels[i], levelTitles[i], L::NarrowChoice,
                        {-90.0f + 240.0f * static_cast<float>(i), L::LevelY}, [self, i] {
                            if (OnlineLobby* l = self.get()) l->ChooseLevel(i);
                        });
    lobby->chooseStatus = ShellUi::BuildText(body, "OnlineStatus", "", 38, ShellUi::Ink,
                                             {{0.5f, 0.5f}, {1100, 70}, {0, L::ChooseStatusY}});
    ShellUi::BuildButton(body, "OnlineCreate", "CREATE TABLE", "ui_button_green",
                         {{0.5f, 0}, L::ActionButton, {-400, 60}}, call(&OnlineLobby::CreateTable));
    ShellUi::BuildButton(body, "OnlineJoin", "JOIN BY CODE", "ui_button_blue", {{0.5f, 0}, L::ActionButton, {0, 60}},
                         call(&OnlineLobby::OpenCodePad));
    ShellUi::BuildButton(body, "OnlineQuick", "QUICK MATCH", "ui_button_orange",
                         {{0.5f, 0}, L::ActionButton, {400, 60}}, call(&OnlineLobby::QuickMatch));

    // The code pad.
    lobby->codePanel = BuildPanel(canvas, "OnlineCodePanel", L::CodeBody, "Join by code", call(&OnlineLobby::CloseCodePad));
    body = lobby->codePanel.body->transform();
    lobby->codeText = ShellUi::BuildText(body, "OnlineCodeTyped", Spaced(""), 84, ShellUi::Ink,
                                         {{0.5f, 0.5f}, {900, 110}, {0, 300}});
    lobby->codeText->bold = true;
    lobby->codeStatus = ShellUi::BuildText(body, "OnlineCodeStatus", "", 36, ShellUi::Ink,
                                           {{0.5f, 0.5f}, {1100, 60}, {0, 210}});
    const std::string alphabet = OnlineLobby::CodeAlphabet;
    for (size_t k = 0; k < alphabet.size(); ++k) {
        // The character at index 10, 'C', falls in column 2 of row 1. Its x is 148 * (2 - 3.5) =
        // -222 and its y is 120 - 118 = 2. Subtracting half of the last column index centres each
        // row.
        const int column = static_cast<int>(k) % L::PadColumns, row = static_cast<int>(k) / L::PadColumns;
        const char c = alphabet[k];
        const float x = L::PadStepX * (static_cast<float>(column) - (L::PadColumns - 1) / 2.0f);
        BuildChoice(body, std::string("OnlineKey") + c, std::string(1, c), L::PadKey,
                    {x, L::PadTopY - L::PadStepY * static_cast<float>(row)}, [self, c] {
                        if (OnlineLobby* l = self.get()) l->TypeCode(c);
                    });
    }
    ShellUi::BuildButton(body, "OnlineCodeDelete", "DELETE", "ui_button_gray", {{0.5f, 0}, {340, 110}, {-200, 45}},
                         call(&OnlineLobby::DeleteCode));
    ShellUi::BuildButton(body, "OnlineCodeJoin", "JOIN", "ui_button_green", {{0.5f, 0}, {340, 110}, {200, 45}},
                         call(&OnlineLobby::JoinByCode));

    // The waiting room.
    lobby->waitingPanel = BuildPanel(canvas, "OnlineWaitingRoom", L::WaitingBody, "Your table", {});
    body = lobby->waitingPanel.body->transform();
    ShellUi::BuildText(body, "OnlineShareLine", "Share this code with your friends", 38, ShellUi::Ink,
                       {{0.5f, 1}, {1100, 60}, {0, -140}});
    lobby->tableCodeText =
        ShellUi::BuildText(body, "OnlineTableCode", "", 88, ShellUi::Ink, {{0.5f, 1}, {900, 110}, {0, -200}});
    lobby->tableCodeText->bold = true;
    for (int s = 0; s < 4; ++s) {
        const auto i = static_cast<size_t>(s);
        // Centres the four seats around zero: -457.5, -152.5, 152.5 and 457.5.
        const float x = L::SeatStepX * (static_cast<float>(s) - 1.5f);
        const std::string n = std::to_string(s);
        // Picture and texts start empty because ShowWaitingRoom fills them from the table before
        // the panel opens.
        lobby->seatAvatars[i] = ShellUi::BuildImage(body, "OnlineSeatAvatar" + n, "", Color::White(),
                                                    {{0.5f, 0.5f}, {150, 150}, {x, L::SeatY}});
        lobby->seatNames[i] =
            ShellUi::BuildText(body, "OnlineSeatName" + n, "", 38, ShellUi::Ink, {{0.5f, 0.5f}, {290, 56}, {x, L::SeatY - 110}});
        lobby->seatStates[i] = ShellUi::BuildText(body, "OnlineSeatState" + n, "", 34, ShellUi::Ink,
                                                  {{0.5f, 0.5f}, {290, 50}, {x, L::SeatY - 165}});
    }
    lobby->waitingStatus = ShellUi::BuildText(body, "OnlineWaitingStatus", "", 36, ShellUi::Ink,
                                              {{0.5f, 0.5f}, {1200, 60}, {0, -225}});
    lobby->startButton = ShellUi::BuildButton(body, "OnlineStart", "START", "ui_button_green",
                                              {{0.5f, 0}, {340, 120}, {-200, 50}}, call(&OnlineLobby::StartMatch));
    ShellUi::BuildButton(body, "OnlineLeave", "LEAVE", "ui_button_red", {{0.5f, 0}, {340, 120}, {200, 50}},
                         call(&OnlineLobby::LeaveTable));
    return lobby;
}
