#pragma once
#include <optional>
#include <string>

#include "platform/AppContext.h"
#include "platform/Component.h"

class Text;

// The lobby: coin text, the two match buttons and the back key.
class LobbyUiManager : public Component {
    struct PaidFee {
        int coins = 0;
    };

public:
    static Ref<LobbyUiManager>& instance() { return AppContext::Current().Part<Ref<LobbyUiManager>>(); }
    Text* coinText = nullptr;
    // The lines under the match buttons: the entry fee, or while the start-up has
    // not answered, that the lobby is getting ready.
    Text* callBreakFeeText = nullptr;
    Text* callBridgeFeeText = nullptr;
    static constexpr const char* FeeLine = "Entry: 100 coins";
    static constexpr const char* GettingReadyLine = "Getting ready...";
    static constexpr const char* StartsSoonLine = "Starting as soon as ready";

    void Awake() override;
    // Removes any banner and shows the balance.
    void Start() override;
    void OnEnable() override;
    void OnDisable() override;
    // Opens the back panel when the back key went down this frame; starts a match
    // tapped during the start-up once it has answered; keeps the lines under the
    // buttons up to date.
    void Update() override;

    void OnCallbreakButtonClick();
    void OnCallBridgeButtonClick();
    // Shows the wallet's balance (the value the event carries is the same).
    void SetCoinAmountInUi(int coinAmount);

    // The entry fee the lobby took for the match about to start; the table takes
    // it once (a play-again match pays none).
    static int TakePaidEntryFee() {
        const int fee = PaidEntryFee();
        PaidEntryFee() = 0;
        return fee;
    }
    static int& PaidEntryFee() { return AppContext::Current().Part<PaidFee>().coins; }

    // True once the account's start-up has answered (or StartupWaitLimit seconds
    // passed since the lobby started, so a silent back-end never locks the lobby).
    bool IsStartupSettled();
    static constexpr double StartupWaitLimit = 10;

private:
    struct WaitingMatch {
        std::string eventName;
        int isCallBreak = 0;
    };
    // A match tap: taken at once with a click; while the start-up has not answered,
    // the match waits for it (one at a time) and the line under its button says so.
    void StartMatch(const std::string& eventName, int isCallBreak);
    void BeginMatch(const std::string& eventName, int isCallBreak);
    void ShowReadiness();
    double startedAt = 0;
    std::optional<WaitingMatch> waiting;
};
