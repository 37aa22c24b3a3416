#pragma once
#include <array>
#include <functional>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "platform/Component.h"
#include "platform/Event.h"
#include "shell/PanelMotion.h"

class Button;
class CanvasGroup;
class Image;
class RectTransform;
class SceneObject;
class Text;
class Transform;

// The lobby's online play: the PLAY ONLINE button (shown while a server back-end is
// reachable and the account logged in), the panel that creates a table (variant,
// bots' level, private or open), joins one by its code (an on-screen letter pad;
// the keyboard's digits, Backspace and Enter too) or finds a quick match, and the
// waiting room: the four seats filling in, the code to share, START for the
// creator and LEAVE. When the match starts the online table opens.
class OnlineLobby : public Component {
public:
    // The characters of a table code: no 0/O, 1/I.
    static constexpr const char* CodeAlphabet = "23456789ABCDEFGHJKLMNPQRSTUVWXYZ";
    static constexpr size_t CodeLength = 6;

    struct Panel {
        CanvasGroup* background = nullptr;
        RectTransform* body = nullptr;
    };

    SceneObject* playButton = nullptr;
    Panel choosePanel, codePanel, waitingPanel;
    std::array<Button*, 2> variantButtons{};
    std::array<Button*, 3> levelButtons{};
    std::array<Button*, 2> openButtons{};
    Text* chooseStatus = nullptr;
    Text* codeText = nullptr;
    Text* codeStatus = nullptr;
    Text* tableCodeText = nullptr;
    Text* waitingStatus = nullptr;
    std::array<Image*, 4> seatAvatars{};
    std::array<Text*, 4> seatNames{};
    std::array<Text*, 4> seatStates{};
    Button* startButton = nullptr;

    // The scene the match plays in (the lobby's builder sets it).
    std::string tableScene;

    void OnEnable() override;
    void OnDisable() override;
    void Update() override;

    void OpenChooser();
    void CloseChooser();
    void ChooseVariant(int index);
    void ChooseLevel(int index);
    void ChooseOpen(int index);
    void CreateTable();
    void QuickMatch();
    void OpenCodePad();
    void CloseCodePad();
    // A key of the pad: one of CodeAlphabet.
    void TypeCode(char c);
    void DeleteCode();
    void JoinByCode();
    void StartMatch();
    void LeaveTable();

    const std::string& TypedCode() const { return typed; }
    bool WaitingRoomOpen() const { return waitingOpen; }

private:
    void OnMessage(const nlohmann::json& message);
    void ShowChoices();
    void ShowCode();
    void ShowWaitingRoom();
    void OpenWaitingRoom();
    void CloseWaitingRoom();
    void OpenPanel(Panel& panel, PanelMotion& motion, std::function<void()> back);
    void ClosePanel(Panel& panel, PanelMotion& motion);
    void Ask(const std::string& line);

    int variant = 0, level = 1, open = 0;
    std::string typed;
    bool chooserOpen = false, padOpen = false, waitingOpen = false, matchOpened = false;
    PanelMotion chooseMotion, codeMotion, waitingMotion;
    Connection messages;
};

// Builds the PLAY ONLINE button and the online panels into the lobby canvas.
OnlineLobby* BuildOnlineLobby(Transform* canvas);
