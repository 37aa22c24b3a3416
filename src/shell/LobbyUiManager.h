#pragma once
#include <string>

#include "platform/Component.h"

class Text;

// The lobby: coin text, the two match buttons and the back key.
class LobbyUiManager : public Component {
public:
    static inline Ref<LobbyUiManager> instance;
    Text* coinText = nullptr;

    void Awake() override;
    // Removes any banner and shows the balance.
    void Start() override;
    void OnEnable() override;
    void OnDisable() override;
    // Opens the back panel when the back key went down this frame.
    void Update() override;

    void OnCallbreakButtonClick();
    void OnCallBridgeButtonClick();
    // Shows the wallet's balance (the value the event carries is the same).
    void SetCoinAmountInUi(int coinAmount);

    // The entry fee the lobby took for the match about to start; the table takes
    // it once (a play-again match pays none).
    static int TakePaidEntryFee() {
        const int fee = paidEntryFee;
        paidEntryFee = 0;
        return fee;
    }
    static inline int paidEntryFee = 0;

    // True once the account's start-up has answered (or StartupWaitLimit seconds
    // passed since the lobby started, so a silent back-end never locks the lobby).
    bool IsStartupSettled();
    static constexpr double StartupWaitLimit = 10;

private:
    void StartMatch(const std::string& eventName, int isCallBreak);
    double startedAt = 0;
};
