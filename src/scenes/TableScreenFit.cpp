/*
 * Watches the screen's width, height, pixel ratio and the text scale on each Update and, when one
 * of them differs from the value last applied, computes a new TableGeometry and writes it to the
 * table's transforms, labels and bid panel. Apply records the four inputs before it computes, so
 * the next Update compares equal and does nothing until one changes again. A target pointer left
 * null is skipped, except for the entries of bidNumbers, which must all be set.
 */
#include "scenes/TableScreenFit.h"

#include "platform/Engine.h"
#include "platform/SceneObject.h"
#include "platform/Transform.h"
#include "platform/Ui.h"
#include "players/Player.h"
#include "scenes/TableLayout.h"
#include "scenes/TableMarks.h"
#include "shell/FitToCanvas.h"

namespace {
void Place(Transform* t, Vec3 world) {
    if (t) t->SetPosition(world);
}
void Place(RectTransform* r, Vec2 canvas) {
    if (r) r->anchoredPosition = canvas;
}
}  // namespace

void TableScreenFit::Update() {
    // Exact comparison suits the floats too: the applied values are plain copies of these same
    // sources, not results of arithmetic.
    if (Screen::width != appliedWidth || Screen::height != appliedHeight || Screen::pixelRatio != appliedRatio ||
        UiSystem::TextScale() != appliedTextScale)
        Apply(false);
}

void TableScreenFit::Apply(bool first) {
    appliedWidth = Screen::width;
    appliedHeight = Screen::height;
    appliedRatio = Screen::pixelRatio;
    appliedTextScale = UiSystem::TextScale();
    geometry = ComputeTableGeometry(appliedWidth, appliedHeight, appliedRatio, appliedTextScale);
    const TableGeometry& g = geometry;
    if (cameraTransform) cameraTransform->SetPosition({0, g.cameraHeight, 0});
    for (size_t i = 0; i < 4; ++i) {
        // Holders 1 to 3 move on every call, holder 0 on the first alone; moving it later would
        // drag the hand it carries.
        if (i > 0 || first) Place(holders[i], g.holderSpots[i]);
        Place(playedSpots[i], g.playedSpots[i]);
        Place(avatars[i], g.avatarCanvas[i]);
        const int seat = static_cast<int>(i);
        Place(names[i], g.avatarCanvas[i] + SeatLabels::NameOf(seat));
        Place(counts[i], g.avatarCanvas[i] + SeatLabels::CountOf(seat));
        Place(captions[i], g.avatarCanvas[i] + SeatLabels::CaptionOf(seat));
        Place(halos[i], g.avatarCanvas[i]);
        Place(leads[i], g.avatarCanvas[i] + SeatLabels::LeadOf(seat));
        // Seat 2's level label is offset along both axes, the others along y alone.
        Place(levels[i], g.avatarCanvas[i] + (i == 2 ? Vec2{205, 64} : Vec2{0, 104}));
    }
    Place(deck, g.deckSpot);
    Place(leftHalf, g.leftHalfSpot);
    Place(rightHalf, g.rightHalfSpot);
    Place(humanAvatarSpot, g.humanAvatarSpot);
    Place(handPivot, g.handPivot);
    Place(turnIndicator, g.turnIndicatorCanvas);
    Place(note, g.noteCanvas);
    Place(hint, g.hintAnchored);
    Place(tip, g.tipAnchored);
    if (tip) tip->sizeDelta = g.tipSize;
    Place(status, g.statusAnchored);
    if (status) status->sizeDelta = g.statusSize;
    Place(fingerprint, g.fingerprintAnchored);
    if (fingerprint) fingerprint->sizeDelta = g.fingerprintSize;
    if (marks) {
        marks->SetStatusTwoLines(g.statusTwoLines);
        if (marks->status) marks->status->alignment = g.portrait ? TextAlign::Center : TextAlign::Left;
    }
    // Subtracts the panel's shown offset, so a panel standing at (0, BidPanelShownY) from this
    // spot comes out at bidPanelCentre.
    Place(bidPanelSpot, g.bidPanelCentre - Vec2{0, TableLayout::BidPanelShownY});
    const Vec2 body = g.bidFourColumns ? TableLayout::BidPanelBodyPortrait : TableLayout::BidPanelBody;
    // The comma keeps both assignments under the one null check.
    if (bidPanelFit) bidPanelFit->limit = g.bidPanelScale, bidPanelFit->size = body;
    if (bidPanelBody) bidPanelBody->sizeDelta = body;
    const Vec2 number = g.bidFourColumns ? TableLayout::BidButtonSizePortrait : TableLayout::BidButtonSize;
    for (size_t i = 0; i < bidNumbers.size(); ++i) {
        RectTransform* area = bidNumbers[i];
        // Bids count from 1 and the vector from 0, so entry 0 is laid out as button 1.
        area->anchoredPosition = TableLayout::BidButtonAt(static_cast<int>(i) + 1, g.bidFourColumns);
        area->sizeDelta = number;
        if (area->transform()->childCount() > 0)
            if (auto* face = area->transform()->GetChild(0)->gameObject()->GetComponent<RectTransform>()) face->sizeDelta = number;
    }
    if (human) {
        human->cardSpacing = g.handCardSpacing;
        // The first layout just stores the spacing; later ones must lay the hand out again, or its
        // cards would keep the old spacing.
        if (!first) human->RelayOutHand();
    }
}
