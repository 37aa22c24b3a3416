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

private:
    void StartMatch(const std::string& eventName, int isCallBreak);
};
