#pragma once
#include <array>

#include "platform/MathTypes.h"
#include "platform/Ui.h"

// Where everything of the table sits for one window shape. Landscape windows
// (wider than tall) keep the seats left, top and right of the table with the
// human's avatar beside the hand; portrait windows raise the camera so the
// table fills the width, pull the side seats in and put the human's avatar
// above the hand. The hand's arc is sized to the width. World points are
// world positions (see TablePoint); canvas points are reference units from the
// canvas centre (Y up).
struct TableGeometry {
    bool portrait = false;
    Vec2 canvasSize{1920, 1080};  // the table canvas in canvas units
    float cameraHeight = 10;
    Vec2 visibleHalf{10.26f, 5.77f};  // half extents of the table seen at height 0 (right, up)

    std::array<Vec3, 4> holderSpots{};
    std::array<Vec3, 4> playedSpots{};
    Vec3 deckSpot{}, leftHalfSpot{}, rightHalfSpot{};
    Vec3 humanAvatarSpot{};
    Vec3 handPivot{};
    float handCardSpacing = 1.5f;  // the arc radius is this times the radius multiplier

    std::array<Vec2, 4> avatarCanvas{};
    Vec2 turnIndicatorCanvas{};
    Vec2 noteCanvas{};  // the table's note line, on the human's played spot
    Vec2 hintAnchored{-140, 300};  // the hint button, from the bottom-right corner
    // The human's bid panel: its centre and the scale that fits it between the seats.
    Vec2 bidPanelCentre{};
    float bidPanelScale = 1;
    bool bidFourColumns = false;  // the numbers in four columns (a portrait grid)
    // The first match's note: under the top row in portrait, left of the top seat
    // in landscape (anchored at the canvas top, by its own top edge).
    Vec2 tipAnchored{-330, -100};
    Vec2 tipSize{480, 150};
    // The strip at the top kept free for the banner (canvas units, from the top edge).
    float bannerStrip = 100;
    // The match's status strip and the deal's fingerprint, anchored at the canvas's
    // top-left corner by their own: in landscape the strip lies under the last trick's
    // button (the round, then the totals on a line of their own) and the fingerprint
    // beside the button; in portrait the fingerprint under the button, left of the top
    // seat (on two lines where it is narrow), and the strip across the width under it.
    Vec2 statusAnchored{24, -196};
    Vec2 statusSize{760, 64};
    static constexpr float StatusFontSize = 26;  // also the fingerprint's
    bool statusTwoLines = true;
    Vec2 fingerprintAnchored{262, -132};
    Vec2 fingerprintSize{440, 36};

    // Canvas point above a table point (right, up) at height 0.
    Vec2 CanvasAbove(float right, float up) const;
    // Table point at height 0 under a canvas point.
    Vec2 TableUnder(Vec2 canvas) const;
};

// The geometry for a window of width x height pixels, pixelRatio device pixels per
// CSS pixel, its texts drawn textScale times their size (both size the status lines).
TableGeometry ComputeTableGeometry(int width, int height, float pixelRatio = 1, float textScale = 1);

// Offsets of an avatar's labels from its centre (canvas units).
struct SeatLabels {
    static constexpr Vec2 Name{0, -92};
    static constexpr Vec2 Count{0, -132};
    static constexpr Vec2 Caption{0, -162};
    static constexpr Vec2 NameSize{260, 44};
    static constexpr Vec2 CountSize{200, 44};
    static constexpr Vec2 CaptionSize{240, 26};
    static constexpr Vec2 HaloSize{170, 170};
    // The "LEAD" mark, at the avatar's lower left over the halo's edge; the seats
    // along the left edge (the human's, the left one) have it at the lower right.
    static constexpr Vec2 Lead{-95, -40};
    static constexpr Vec2 LeadSize{96, 44};
    // The whole block of avatar, halo, name, count and caption, relative to the avatar centre.
    static constexpr float Top = 85;
    static constexpr float Bottom = -176;
    static constexpr float HalfWidth = 130;
    // The top seat keeps its labels to the right of its avatar, so the played
    // cross can come close.
    static constexpr Vec2 SideName{205, 30};
    static constexpr Vec2 SideCount{205, -8};
    static constexpr Vec2 SideCaption{205, -40};
    // Label offsets of seat i.
    static Vec2 NameOf(int i) { return i == 2 ? SideName : Name; }
    static Vec2 CountOf(int i) { return i == 2 ? SideCount : Count; }
    static Vec2 CaptionOf(int i) { return i == 2 ? SideCaption : Caption; }
    static Vec2 LeadOf(int i) { return i <= 1 ? Vec2{-Lead.x, Lead.y} : Lead; }
};
