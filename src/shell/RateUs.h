#pragma once
#include <string>

#include "platform/Component.h"

class SceneObject;
class Text;

// Asks for a store rating once the balance passes a threshold that each refusal
// raises by 3500; an acceptance ends the asking. Without a store-page address
// there is no way to rate, so it never asks.
class RateUs : public Component {
public:
    SceneObject* rateUsPanel = nullptr;
    // The panel's line, which says so when the store page could not be opened.
    Text* messageText = nullptr;
    static constexpr const char* AskLine = "Tell us with a rating on the store.";
    static constexpr const char* OpenFailedLine = "The store page could not be opened.";
    std::string rateUsFlagKey = "RateUsFlagKey";
    std::string rateUsDoneKey = "RateUsDoneKey";

    // Reads the store-page address from the configuration.
    RateUs();
    // Stores the defaults when absent, then decides once.
    void Start() override;
    void ShowRateUsPanel();
    void HideRateUsPanel();
    // Opens the store page; the asking ends only once the page opened (else the
    // panel says it could not).
    void OnYesButtonClick();
    void OnNoButtonClick();

private:
    std::string gameUrl;
};
