#pragma once
#include <array>
#include <string>

#include "platform/MathTypes.h"

// Every duration, position and size of the table scene in one place.
//
// World: the table is the plane y = 0, seen from a camera straight above whose
// screen-up is world +X and screen-right world -Z (so the card rotations of the
// components read upright). TablePoint() turns screen-like table coordinates
// (right, up, height) into world positions. Canvas positions are in reference
// units (1920x1080, origin at the centre, Y up).
// World point from table coordinates: right and up as seen on screen, and height.
constexpr Vec3 TablePoint(float right, float up, float height = 0) { return {up, height, -right}; }

struct TableLayout {
    // Canvas point (reference units from the centre) above a table point at height 0.
    static constexpr Vec2 CanvasAbove(float right, float up) {
        return {right / VisibleHalfWidth * 960.0f, up / VisibleHalfHeight * 540.0f};
    }

    // Camera.
    static constexpr float CameraHeight = 10;
    static constexpr float CameraFieldOfView = 60;
    static constexpr Vec3 CameraEuler{90, 90, 0};
    // Half extents of the table seen at height 0 (tan 30 deg x height; 16:9).
    static constexpr float VisibleHalfHeight = 5.7735f;
    static constexpr float VisibleHalfWidth = VisibleHalfHeight * 16.0f / 9.0f;

    // Cards: quad size (local units) and the face-down rotation of the deck.
    static constexpr Vec2 CardSize{1.0f, 1.4f};
    static constexpr Vec3 CardFaceDownEuler{-90, 90, 0};
    static constexpr Vec2 FeltSize{26, 26};
    static constexpr Vec3 FeltEuler{90, 90, 0};

    // Deck spot and the two halves of the shuffle (right, up).
    static constexpr Vec3 DeckSpot = TablePoint(0, 0.2f, 0.05f);
    static constexpr Vec3 LeftHalfSpot = TablePoint(-2.2f, 0.2f, 0.05f);
    static constexpr Vec3 RightHalfSpot = TablePoint(2.2f, 0.2f, 0.05f);

    // Seats by index: 0 the human (bottom), 1 left, 2 top, 3 right; play runs 0, 3, 2, 1.
    static constexpr std::array<Vec3, 4> HolderSpots{TablePoint(0, -4.0f, 0.1f), TablePoint(-8.6f, 0.4f, 0.1f),
                                                     TablePoint(0, 4.3f, 0.1f), TablePoint(8.6f, 0.4f, 0.1f)};
    static constexpr std::array<Vec3, 4> PlayedSpots{TablePoint(0, -1.35f, 0.2f), TablePoint(-2.1f, 0.2f, 0.21f),
                                                     TablePoint(0, 1.75f, 0.22f), TablePoint(2.1f, 0.2f, 0.23f)};
    static constexpr Vec3 HumanAvatarSpot = TablePoint(-8.75f, -3.2f, 0.3f);

    // The human's hand arc: pivot (its y feeds world x, its x world z), spacing
    // factors and the spread; a negative spread runs the hand left to right.
    static constexpr Vec3 HandPivot{0, -3.75f, 0};
    static constexpr float HandCardSpacing = 1.5f;
    static constexpr float HandCurveRadiusMultiplier = 25;
    static constexpr float HandCurveAngleOffset = -9;
    static constexpr Color CardDisabledColor{0.55f, 0.55f, 0.6f, 1};

    // Match pacing (seconds).
    static constexpr float MinComputerCardPause = 0.25f;
    static constexpr float MaxComputerCardPause = 0.55f;

    // A finished trick stays this long, its winner marked, before it is collected.
    static constexpr float TrickHoldDuration = 1.0f;
    // With "Reduce motion" the shuffle and the collection take this share of their time.
    static constexpr float ReducedMotionFactor = 0.15f;

    // Shuffle (about 3 s: 0.4 gather + 0.5 split + 25 x 0.08 + 0.2 riffle).
    static constexpr float GatherMoveDuration = 0.4f;
    static constexpr float GatherRotateDuration = 0.4f;
    static constexpr float RiffleStepDelay = 0.07f;
    static constexpr float SplitDuration = 0.5f;
    static constexpr float StackGap = 0.01f;

    // Deal, played cards and trick collection.
    static constexpr float CardToAiDuration = 0.45f;
    static constexpr float PlayedCardMoveDuration = 0.3f;
    // Equal to the move, so both end in the same frame.
    static constexpr float PlayedCardRotationDuration = PlayedCardMoveDuration;
    static constexpr float CardsToWinningCardDuration = 0.2f;
    static constexpr float WinningCardSizeChangeDuration = 0.12f;
    static constexpr float WinningCardToAvatarDuration = 0.3f;
    static constexpr float WinningCardSizeDecreaseDuration = 0.15f;

    // Turn indicator pop.
    static constexpr Vec3 TurnIndicatorSizeOffset{0.2f, 0.2f, 0};
    static constexpr float TurnIndicatorSizeChangeDuration = 0.9f;

    // UI (canvas reference units).
    static constexpr std::array<Vec2, 4> AvatarCanvas{Vec2{-820, -300}, Vec2{-800, 150}, Vec2{-330, 390},
                                                      Vec2{800, 150}};
    static constexpr Vec2 AvatarSize{130, 130};
    static constexpr Vec2 TurnIndicatorCanvas{-820, -170};
    static constexpr Vec2 TurnIndicatorSize{110, 110};
    static constexpr Vec2 BidPanelBody{1120, 480};
    static constexpr Vec2 BidButtonSize{150, 100};
    // A portrait window's bid panel: the numbers in four columns of three rows.
    static constexpr Vec2 BidPanelBodyPortrait{880, 840};
    static constexpr Vec2 BidButtonSizePortrait{170, 124};
    // The centre of a call's number in the panel (six columns, or four in portrait).
    static constexpr Vec2 BidButtonAt(int call, bool portrait) {
        const int columns = portrait ? 4 : 6;
        const float col = static_cast<float>((call - 1) % columns),
                    row = static_cast<float>((call - 1) / columns);  // NOLINT(bugprone-integer-division): the grid's row
        return portrait ? Vec2{-300 + 200 * col, 230 - 190 * row} : Vec2{-437.5f + 175 * col, 80 - 120 * row};
    }
    static constexpr Vec2 HintButtonSize{220, 100};
    // The bid panel's shown position above its spot (its slide's end).
    static constexpr float BidPanelShownY = 115;
    static constexpr int BidButtonCount = 12;
    static constexpr Vec2 ScoreboardBody{1400, 960};
    static constexpr Vec2 ScoreboardBodyPortrait{1400, 1260};  // room for two-line notes
    static constexpr float ScoreRowHeight = 52;
    // The scoreboard's lines below the rows (the legend and the totals from the body's
    // foot, the seal from its top in landscape and from its foot in portrait).
    static constexpr float ScoreLegendY = 178;
    static constexpr float ScoreLegendYPortrait = 180;
    static constexpr float ScoreTotalsY = 228;
    static constexpr float ScoreTotalsYPortrait = 310;
    static constexpr float ScoreSealY = -640;
    static constexpr float ScoreSealYPortrait = 375;
    static constexpr float PanelHiddenY = 1500;
    // The bid panel waits higher: above the tallest window even where it sits low.
    static constexpr float BidPanelHiddenY = 3000;
    // The table's note line, just above the played cards' cross (canvas y).
    static constexpr float TableNoteY = -20;
    static constexpr Color Felt{0.05f, 0.33f, 0.18f, 1};

    // Object names the runner and tests look up.
    inline static const std::string GameManagerName = "GameManager";
    inline static const std::string HumanSeatName = "Player0";
    inline static const std::string BidPanelName = "BidPanelContent";
    inline static const std::string BidOkName = "BidOk";
    inline static const std::string BidHintName = "BidHint";
    // The table's hint object ("TableHint") and its button ("TableHintButton").
    inline static const std::string TableHintName = "TableHint";
    inline static const std::string NextRoundName = "NextRoundButton";
    inline static const std::string PlayAgainName = "PlayAgainButton";
    inline static const std::string HomeName = "HomeButton";
    static std::string BidButtonName(int call) { return "BidButton" + std::to_string(call); }
};
