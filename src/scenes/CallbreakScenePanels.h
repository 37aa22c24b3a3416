#pragma once
#include <vector>

class GameManager;
class FitToCanvas;
class Player;
class RectTransform;
class ScoreboardManager;
class Transform;

// The human's bid panel (calls 1 to 12, hint, OK), hidden until a call is asked.
// Its body hangs under `spot`, which the screen fit moves into the free middle.
struct BidPanelParts {
    RectTransform* spot = nullptr;
    FitToCanvas* fit = nullptr;
    RectTransform* body = nullptr;
    std::vector<RectTransform*> numbers;  // the hit areas; child 0 is the face
};
BidPanelParts BuildBidPanel(Transform* canvas, Player* human);

// The scoreboard panel with its score table wired into the match flow, hidden.
ScoreboardManager* BuildScoreboard(Transform* canvas, GameManager* manager);
