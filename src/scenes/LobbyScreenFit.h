#pragma once
#include <string>
#include <vector>

#include "platform/Component.h"
#include "platform/MathTypes.h"

class RectTransform;
class Transform;

// Lays the lobby out for the window's shape: in a portrait window the two match
// buttons stand one above the other under the title instead of side by side.
// Checked every frame, so a resized window rearranges at once.
class LobbyScreenFit : public Component {
public:
    struct Placement {
        RectTransform* rect = nullptr;
        Vec2 landscape{}, portrait{};
    };
    std::vector<Placement> placements;
    void Start() override { Apply(); }
    void Update() override;
    void Apply();

private:
    int appliedWidth = 0, appliedHeight = 0;
};

// Adds the lobby's screen fit to the lobby canvas (its elements found by name).
void FitLobbyToScreen(Transform* canvas);
