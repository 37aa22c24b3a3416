#pragma once
#include <array>
#include <string>
#include <vector>

#include "platform/Component.h"

struct MatchSeal;
class Button;
class FitToCanvas;
class RectTransform;
class CallbreakPlayerProfile;
class Text;
class Transform;

// The scoreboard's reading aids: "Round r of 5" (Call Break) or "Round r, first
// to 30" (Call Bridge), a one-line legend of the scores, and at the end of the
// match the winner and the coins this match won or lost; and the deal's
// fingerprint, with the seed and salt it commits to once the match is over.
class ScoreboardNotes : public Component {
public:
    Text* roundText = nullptr;
    Text* legendText = nullptr;
    // The deal's fingerprint; at the match's end, the seed and salt it commits to.
    Text* sealText = nullptr;
    std::array<CallbreakPlayerProfile*, 4> profiles{};
    int winReward = 400;
    // The board's body and the places below the rows: on a portrait screen the body
    // is taller, so the notes (which the least text size may wrap onto two lines
    // there) and the totals get rows of their own instead of overlapping.
    FitToCanvas* fit = nullptr;
    RectTransform* body = nullptr;
    RectTransform* legend = nullptr;
    RectTransform* seal = nullptr;
    std::array<RectTransform*, 5> totals{};  // the label, then the four seats' totals
    std::vector<RectTransform*> header;        // the seats' pictures and names, placed from the centre

    void OnEnable() override;
    void OnDisable() override;
    void Update() override;
    // Places the body and the lines below the rows for the screen's shape.
    void Layout(bool portrait);
    bool IsPortraitLayout() const { return portraitLayout == 1; }
    // The lines for a state of the match (used by the events and by tests).
    static std::string RoundLine(bool isCallBreak, int round, int maxRounds);
    static std::string Legend(bool isCallBreak, int round);
    static std::string ResultLine(const std::string& winner, bool humanWon, int reward, int feePaid);
    // The entry fee this match cost (an online table's server charged it).
    void SetFeePaid(int fee) { feePaid = fee; }
    // "" for a match that is not sealed.
    static std::string SealLine(const MatchSeal& seal, bool revealed);

private:
    int feePaid = 0;
    int portraitLayout = -1;  // -1 before the first layout
};

// Pages the scoreboard's round rows: the latest `visible` rows show, and two
// small buttons page back to the earlier ones.
class ScoreRowsPager : public Component {
public:
    int visible = 6;
    float rowHeight = 52;
    Transform* content = nullptr;
    Button* earlier = nullptr;
    Button* later = nullptr;

    // Lays the rows out after a new one (not yet under content) was made: back to the latest page.
    void Added(SceneObject* row);
    // Pages by `rows` (negative: earlier rounds).
    void Scroll(int rows);

private:
    void Arrange(SceneObject* pending);
    int first = 0;
};
