#pragma once
#include <string>

#include "platform/Component.h"

class SceneObject;

// Asks for a store rating once the balance passes a threshold that each refusal
// raises by 3500; an acceptance ends the asking.
class RateUs : public Component {
public:
    SceneObject* rateUsPanel = nullptr;
    // The accepting control; hidden when no store-page address is configured.
    SceneObject* rateNowButton = nullptr;
    std::string rateUsFlagKey = "RateUsFlagKey";
    std::string rateUsDoneKey = "RateUsDoneKey";

    // Reads the store-page address from the configuration.
    RateUs();
    // Stores the defaults when absent, then decides once.
    void Start() override;
    void ShowRateUsPanel();
    void HideRateUsPanel();
    // Opens the store page; the asking ends only once the page opened.
    void OnYesButtonClick();
    void OnNoButtonClick();

private:
    std::string gameUrl;
};
