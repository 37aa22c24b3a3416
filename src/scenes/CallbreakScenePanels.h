#pragma once

class GameManager;
class Player;
class ScoreboardManager;
class Transform;

// The human's bid panel (calls 1 to 12, hint, OK), hidden until a call is asked.
void BuildBidPanel(Transform* canvas, Player* human);

// The scoreboard panel with its score table wired into the match flow, hidden.
ScoreboardManager* BuildScoreboard(Transform* canvas, GameManager* manager);
