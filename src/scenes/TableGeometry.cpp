#include "scenes/TableGeometry.h"

#include <algorithm>
#include <cmath>

#include "players/HintButton.h"
#include "players/Player.h"
#include "scenes/TableLayout.h"
#include "scenes/TableMenu.h"

namespace {
using L = TableLayout;

// tan(30 deg): half the vertical field of view of the table camera.
constexpr float kHalfFovTan = 0.57735027f;
// A portrait table is at least this wide (half width, table units): room for the
// played cards' cross and a side seat on each edge.
constexpr float kPortraitHalfWidth = 4.3f;
constexpr float kHandAngle = 9;  // degrees, the arc's half spread for 13 cards
// Cards are drawn at 1.5 times their quad size: half a card's height, and half
// the width of a hand card tilted by the arc's end angle, and a margin.
constexpr float kCardHalfHeight = 1.05f;
constexpr float kHandCardHalfWidth = 0.92f;
constexpr float kHandMargin = 0.1f;

// The canvas of the table scene (reference 1920x1080, width and height blended
// half and half), in canvas units.
Vec2 CanvasSizeFor(int width, int height) {
    const float w = static_cast<float>(std::max(width, 1)), h = static_cast<float>(std::max(height, 1));
    const float lw = std::log2(w / 1920.0f), lh = std::log2(h / 1080.0f);
    const float f = std::exp2((lw + lh) / 2);
    return {w / f, h / f};
}
}  // namespace

Vec2 TableGeometry::CanvasAbove(float right, float up) const {
    return {right / visibleHalf.x * canvasSize.x / 2, up / visibleHalf.y * canvasSize.y / 2};
}

Vec2 TableGeometry::TableUnder(Vec2 canvas) const {
    return {canvas.x / (canvasSize.x / 2) * visibleHalf.x, canvas.y / (canvasSize.y / 2) * visibleHalf.y};
}

TableGeometry ComputeTableGeometry(int width, int height, float pixelRatio, float textScale) {
    TableGeometry g;
    const float aspect = static_cast<float>(std::max(width, 1)) / static_cast<float>(std::max(height, 1));
    g.portrait = height > width;
    g.canvasSize = CanvasSizeFor(width, height);
    const Vec2 half = g.canvasSize / 2.0f;  // canvas half extents
    // Landscape keeps the camera of a 16:9 table; portrait raises it until the
    // table is wide enough.
    g.cameraHeight = L::CameraHeight;
    if (L::VisibleHalfHeight * aspect < kPortraitHalfWidth)
        g.cameraHeight = kPortraitHalfWidth / (kHalfFovTan * aspect);
    g.visibleHalf.y = kHalfFovTan * g.cameraHeight;
    g.visibleHalf.x = g.visibleHalf.y * aspect;
    const float unitsPerTable = g.canvasSize.x / (2 * g.visibleHalf.x);  // canvas units per table unit
    const Vec2 vh = g.visibleHalf;

    // Seats on the canvas: the top seat centred under the banner strip, the side
    // seats near the edges, the human's avatar beside the hand (landscape) or
    // above its left end (portrait).
    const float topY = half.y - g.bannerStrip - SeatLabels::Top;
    const float sideX = g.portrait ? half.x - 135 : half.x - 160;
    // In portrait the side seats sit higher, leaving the bid panel room below them.
    const float sideY = g.portrait ? 400 : 150;
    // The top seat's labels (right of its avatar) end left of the MENU button: on a
    // narrow screen the seat moves left.
    const float menuLeft = half.x - 20 - TableMenu::ButtonSize.x;
    const float topLabelsRight = SeatLabels::SideName.x + SeatLabels::NameSize.x / 2;
    g.avatarCanvas[2] = {std::min(0.0f, menuLeft - 12 - topLabelsRight), topY};
    g.avatarCanvas[1] = {-sideX, sideY};
    g.avatarCanvas[3] = {sideX, sideY};

    // The hand: its pivot a fixed distance above the bottom edge, its spread the
    // width that is left (beside the human's avatar in landscape).
    // Hand cards lie above the table, so they look larger by `lift`.
    const float lift = g.cameraHeight / (g.cameraHeight - 0.75f);
    float spread = vh.x / lift - kHandCardHalfWidth - kHandMargin;
    if (!g.portrait) spread = std::min(spread, (half.x - 360) / unitsPerTable / lift);
    spread = std::max(spread, 1.5f);
    // Never wider than the hand of a 16:9 screen.
    const float angle = kHandAngle * 0.017453292f;
    const float radius = std::min(L::HandCardSpacing * L::HandCurveRadiusMultiplier, spread / std::sin(angle));
    g.handCardSpacing = radius / L::HandCurveRadiusMultiplier;
    // The pivot as low as the arc's end cards allow: they drop by the arc's sag
    // and stand tilted.
    const float sag = radius * (1 - std::cos(angle));
    const float endDepth = kCardHalfHeight * std::cos(angle) + 0.75f * std::sin(angle);
    const float pivotUp = (-vh.y + 0.12f) / lift + sag + endDepth;
    g.handPivot = {0, pivotUp, 0};
    // The top of the hand's middle card, as seen, and the highest any card reaches
    // (a highlighted card rises, a hinted one by a fixed number of pixels).
    const float handTop = (pivotUp + kCardHalfHeight) * lift * unitsPerTable;
    const float pixelsPerUnit = static_cast<float>(std::max(width, 1)) / g.canvasSize.x;
    const float handReach = std::max((pivotUp + kCardHalfHeight + Player::HighlightLift) * lift * unitsPerTable,
                                     handTop + HintButton::LiftPixels / pixelsPerUnit);
    // The right edge of the hand's end card (tilted), as seen.
    const float handRight = (radius * std::sin(angle) + kHandCardHalfWidth) * lift * unitsPerTable;

    if (g.portrait) {
        g.avatarCanvas[0] = {-half.x + 140, handTop + 20 - SeatLabels::Bottom};
    } else {
        g.avatarCanvas[0] = {-half.x + 140, -half.y + 240};
    }
    g.turnIndicatorCanvas = g.avatarCanvas[0] + Vec2{0, 130};
    // The hint button (anchored by its bottom-right corner): in landscape beside the
    // hand's right end, level with the human's avatar, in the middle of the room
    // left there, since cards only ever rise; where that room is too narrow, above
    // the hand, clear of a raised card.
    const float roomLeft = handRight + 16, roomRight = half.x - 12;
    if (!g.portrait && roomRight - roomLeft >= L::HintButtonSize.x) {
        const float right = (roomLeft + roomRight + L::HintButtonSize.x) / 2;
        g.hintAnchored = {right - half.x, g.avatarCanvas[0].y + half.y - L::HintButtonSize.y / 2};
    } else {
        g.hintAnchored = {g.portrait ? -20.0f : -140.0f, handReach + half.y + 20};
    }

    // World spots: computer holders under their avatars, the human's holder and
    // the deck in the middle, the played cards in a cross sized to the width.
    for (int i = 1; i < 4; ++i) {
        const Vec2 t = g.TableUnder(g.avatarCanvas[static_cast<size_t>(i)]);
        g.holderSpots[static_cast<size_t>(i)] = TablePoint(t.x, t.y, 0.1f);
    }
    g.holderSpots[0] = TablePoint(0, pivotUp - 0.25f, 0.1f);
    const Vec2 human = g.TableUnder(g.avatarCanvas[0]);
    g.humanAvatarSpot = TablePoint(human.x, human.y, 0.3f);
    // A narrow table spreads the cross upwards and downwards instead.
    const float across = std::clamp(0.27f * vh.x, 1.2f, 2.1f);
    const float above = g.portrait ? 2.2f : 1.75f, below = g.portrait ? -1.9f : -1.35f;
    const float level = g.portrait ? 0.1f : 0.2f;
    g.playedSpots = {TablePoint(0, below, 0.2f), TablePoint(-across, level, 0.21f), TablePoint(0, above, 0.22f),
                     TablePoint(across, level, 0.23f)};
    g.noteCanvas = g.CanvasAbove(0, below);
    g.deckSpot = TablePoint(0, 0.2f, 0.05f);
    // The shuffle's halves stay between the side seats' labels (a card is 1.5 wide).
    const float labelsInner = g.TableUnder({sideX - SeatLabels::HalfWidth, 0}).x;
    const float halves = std::max(0.8f, std::min({2.2f, vh.x - 0.9f, labelsInner - 0.85f}));
    g.leftHalfSpot = TablePoint(-halves, 0.2f, 0.05f);
    g.rightHalfSpot = TablePoint(halves, 0.2f, 0.05f);

    // The bid panel lies in the free middle: between the side seats and below the
    // top seat in landscape. In portrait, below the side seats' labels, either across
    // the whole width above the human's avatar block, or beside that block down to the
    // hand, whichever lets it be drawn larger (the table's hint button is hidden while
    // the human calls).
    Vec2 body = L::BidPanelBody;
    auto place = [&](float left, float right, float bottom, float top) {
        g.bidPanelCentre = {(left + right) / 2, (bottom + top) / 2};
        g.bidPanelScale = std::clamp(std::min((right - left) / body.x, (top - bottom) / body.y), 0.3f, 1.0f);
    };
    if (g.portrait) {
        // Of the two grids (six columns or four), the one whose numbers lie further apart.
        TableGeometry best = g;
        float bestPitch = 0;
        for (bool fourColumns : {false, true}) {
            body = fourColumns ? L::BidPanelBodyPortrait : L::BidPanelBody;
            const float top = sideY + SeatLabels::Bottom - 10;
            place(-half.x + 20, half.x - 20, g.avatarCanvas[0].y + SeatLabels::Top + 10, top);
            const TableGeometry above = g;
            place(g.avatarCanvas[0].x + SeatLabels::HalfWidth + 10, half.x - 20, handTop + 10, top);
            g.bidPanelCentre.y = top - body.y / 2 * g.bidPanelScale;  // high in that room
            if (above.bidPanelScale >= g.bidPanelScale)
                g.bidPanelCentre = above.bidPanelCentre, g.bidPanelScale = above.bidPanelScale;
            const Vec2 step = L::BidButtonAt(1, fourColumns) - L::BidButtonAt(fourColumns ? 6 : 8, fourColumns);
            const float pitch = std::min(std::abs(step.x), std::abs(step.y)) * g.bidPanelScale;
            g.bidFourColumns = fourColumns;
            if (pitch > bestPitch) best = g, bestPitch = pitch;
        }
        g = best;
        body = g.bidFourColumns ? L::BidPanelBodyPortrait : L::BidPanelBody;
    } else {
        place(-sideX + SeatLabels::HalfWidth + 20, sideX - SeatLabels::HalfWidth - 20, handTop + 10,
              topY - SeatLabels::Top - 10);
    }
    // The first match's note: in portrait under the top seat, and between the side
    // seats' level labels where it reaches down to them (a short screen); in
    // landscape left of the top seat's turn halo.
    const float levelLabelsTop = half.y - (sideY + 104 + 20);
    if (g.portrait) {
        constexpr float top = 280, height = 140, levelHalfWidth = 110;
        float width = std::min(900.0f, g.canvasSize.x - 40);
        if (top + height + 8 > levelLabelsTop) width = std::min(width, 2 * (sideX - levelHalfWidth - 12));
        g.tipAnchored = {0, -top}, g.tipSize = {width, height};
    }
    // The status strip ends above the side seats' level labels (104 above the avatar,
    // 40 tall) and left of the top seat's LEAD mark; a line of its texts is as tall as
    // they are drawn (at least the least text size on a screen that asks for it).
    const float sideLabelsTop = levelLabelsTop;
    const float topSeatLeft = half.x + g.avatarCanvas[2].x + SeatLabels::Lead.x - SeatLabels::LeadSize.x / 2 - 8;
    const float ratio = pixelRatio > 0 ? pixelRatio : 1;
    float font = TableGeometry::StatusFontSize * textScale;
    if (static_cast<float>(width) / ratio >= UiSystem::MinTextScreenPoints)
        font = std::max(font, UiSystem::MinTextPoints * ratio / pixelsPerUnit);
    const float line = 1.2f * font;
    if (g.portrait) {
        g.fingerprintAnchored = {24, -196};
        g.fingerprintSize = {topSeatLeft - 24, 2 * line + 4};
        const float top = 196 + g.fingerprintSize.y + 6;
        g.statusAnchored = {24, -top};
        g.statusSize = {g.canvasSize.x - 48, std::min(2 * line + 10, sideLabelsTop - top - 6)};
        g.statusTwoLines = false;
    } else {
        g.fingerprintAnchored = {262, -132};
        g.fingerprintSize = {std::min(440.0f, topSeatLeft - 262), 36};
        g.statusAnchored = {24, -196};
        g.statusSize = {topSeatLeft - 24, sideLabelsTop - 196 - 6};
        g.statusTwoLines = true;
    }
    // Parked (hidden) the panel lies wholly above the window.
    const float parkedLift = L::BidPanelHiddenY - L::BidPanelShownY;
    g.bidPanelCentre.y = std::max(g.bidPanelCentre.y, half.y + 10 + body.y / 2 * g.bidPanelScale - parkedLift);
    return g;
}
