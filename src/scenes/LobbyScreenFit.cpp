#include "scenes/LobbyScreenFit.h"

#include "platform/Engine.h"
#include "platform/SceneObject.h"
#include "platform/Transform.h"
#include "platform/Ui.h"

void LobbyScreenFit::Update() {
    if (Screen::width != appliedWidth || Screen::height != appliedHeight) Apply();
}

void LobbyScreenFit::Apply() {
    appliedWidth = Screen::width;
    appliedHeight = Screen::height;
    const bool portrait = appliedHeight > appliedWidth;
    for (const Placement& p : placements)
        if (p.rect) p.rect->anchoredPosition = portrait ? p.portrait : p.landscape;
}

void FitLobbyToScreen(Transform* canvas) {
    auto* fit = canvas->gameObject()->AddComponent<LobbyScreenFit>();
    // Where each element sits in portrait; its landscape place is the one it was built with.
    const std::vector<std::pair<std::string, Vec2>> portrait = {
        // The rules button takes a second row under the stats button: beside it, it
        // would cover the coin badge.
        {"HowToPlayButton", {-230, -225}}, {"LobbyTitle", {0, -370}},        {"LobbySubtitle", {0, -520}},
        {"LobbyGlow", {0, -120}},
        {"CallBreakButton", {0, 160}},     {"CallBreakFee", {0, 10}},        {"CallBridgeButton", {0, -220}},
        {"CallBridgeFee", {0, -370}},
        // Under the second match button and its fee: PLAY ONLINE beside DAILY DEAL,
        // then the resume offer.
        {"PlayOnlineButton", {-235, -520}}, {"DailyDealButton", {235, -520}},
        {"ResumeMatchButton", {0, -655}},  {"ResumeMatchDetail", {0, -735}},
    };
    Transform* offer = canvas->Find("ResumeOffer");
    for (const auto& [name, at] : portrait) {
        Transform* t = canvas->Find(name);
        if (!t && offer) t = offer->Find(name);
        auto* rect = t ? t->gameObject()->GetComponent<RectTransform>() : nullptr;
        if (!rect) continue;
        fit->placements.push_back({rect, rect->anchoredPosition, at});
    }
    fit->Apply();
}
