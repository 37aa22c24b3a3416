#pragma once
#include <array>
#include <vector>

#include "platform/Component.h"
#include "scenes/TableGeometry.h"

class FitToCanvas;
class Player;
class TableMarks;
class RectTransform;
class Transform;

// Keeps the table laid out for the window's shape: when the screen size
// changes (and when the scene starts) it moves the camera, the seats' spots,
// the avatars and their labels, the hand's arc and the bid panel to the
// geometry of the new shape.
class TableScreenFit : public Component {
public:
    Transform* cameraTransform = nullptr;
    std::array<Transform*, 4> holders{};
    std::array<Transform*, 4> playedSpots{};
    Transform* deck = nullptr;
    Transform* leftHalf = nullptr;
    Transform* rightHalf = nullptr;
    Transform* humanAvatarSpot = nullptr;
    Transform* handPivot = nullptr;
    Player* human = nullptr;
    std::array<RectTransform*, 4> avatars{};
    std::array<RectTransform*, 4> names{};
    std::array<RectTransform*, 4> counts{};
    std::array<RectTransform*, 4> captions{};
    std::array<RectTransform*, 4> halos{};
    std::array<RectTransform*, 4> leads{};
    RectTransform* turnIndicator = nullptr;
    RectTransform* note = nullptr;
    std::array<RectTransform*, 4> levels{};  // the computer seats' level labels
    RectTransform* hint = nullptr;           // the hint button (anchored bottom-right)
    RectTransform* tip = nullptr;            // the first match's note (anchored top)
    RectTransform* status = nullptr;         // the match's status strip (anchored top-left)
    RectTransform* fingerprint = nullptr;    // the deal's fingerprint (anchored top-left)
    TableMarks* marks = nullptr;
    RectTransform* bidPanelSpot = nullptr;
    FitToCanvas* bidPanelFit = nullptr;
    RectTransform* bidPanelBody = nullptr;
    std::vector<RectTransform*> bidNumbers;  // laid out in the panel's grid for the shape

    // Lays everything out for the current screen size (also moves the human's
    // holder, which only the first layout may do: it carries the hand later).
    void Apply(bool first);

    void Update() override;

private:
    TableGeometry geometry;
    int appliedWidth = 0, appliedHeight = 0;
    float appliedRatio = 1, appliedTextScale = 1;
};
