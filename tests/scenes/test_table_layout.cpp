// The table fits every window shape: at each size, no seat, card or panel that
// is on screen pokes out of the window, and the seats and the hand are there.
#include <algorithm>
#include <array>
#include <tuple>
#include <utility>
#include <vector>

#include "LobbyTestSupport.h"
#include "ScreenChecks.h"
#include "platform/DrawList.h"
#include "platform/Prefs.h"
#include "platform/Camera.h"
#include "players/HintButton.h"
#include "players/Player.h"
#include "presentation/ScoreboardManager.h"
#include "scenes/BotsKnewPanel.h"
#include "scenes/CallbreakScene.h"
#include "scenes/DailyDeal.h"
#include "scenes/DailyPanel.h"
#include "scenes/FirstMatchTips.h"
#include "scenes/ScoreboardNotes.h"
#include "scenes/TableLayout.h"
#include "scenes/TableMarks.h"
#include "services/HouseAdsClient.h"
#include "shell/MatchJournal.h"
#include "shell/SettingsPanel.h"
#include "shell/StatsPanel.h"

namespace {
// Portrait and landscape shapes between 320x480 and 3840x2160. Tests that set a pixel ratio
// themselves run these at ratio 1.
const std::vector<std::pair<int, int>> kSizes = {{720, 1280}, {800, 600}, {1280, 720},
                                                 {1920, 1080}, {320, 480}, {3840, 2160}};
// With a phone's page: 390x844 CSS pixels at 3 device pixels each.
const std::vector<std::pair<int, int>> kSizesAndPage = [] {
    auto sizes = kSizes;
    // This gives 1170x2532. The list carries no pixel ratio, so a loop over it keeps whatever
    // Screen::pixelRatio holds; tests that care about the least text size build their own list and
    // pair this size with ratio 3.
    sizes.emplace_back(390 * 3, 844 * 3);
    return sizes;
}();

// Whether a convex quad and a rectangle overlap (separating axes of both).
bool Overlap(const std::array<Vec2, 4>& quad, const Box& b) {
    const std::array<Vec2, 4> rect = {Vec2{b.x0, b.y0}, Vec2{b.x1, b.y0}, Vec2{b.x1, b.y1}, Vec2{b.x0, b.y1}};
    for (const auto* shape : {&quad, &rect})
        for (size_t i = 0; i < 4; ++i) {
            // The axis is the edge turned by 90 degrees. It is left unnormalised, because both
            // shapes are projected on the same axis and only the order of the interval ends
            // matters.
            const Vec2 e = (*shape)[(i + 1) % 4] - (*shape)[i], axis{-e.y, e.x};
            auto span = [&](const std::array<Vec2, 4>& pts) {
                // The seeds lie far beyond any pixel coordinate, so the first corner replaces
                // both.
                float lo = 1e9f, hi = -1e9f;
                for (const Vec2& p : pts) lo = std::min(lo, glm::dot(p, axis)), hi = std::max(hi, glm::dot(p, axis));
                return std::pair{lo, hi};
            };
            const auto [a0, a1] = span(quad);
            const auto [b0, b1] = span(rect);
            // One axis with a gap proves the shapes apart. Intervals that just touch, such as
            // 0..10 and 10..20, count as apart too, so neighbours may share an edge.
            if (a1 <= b0 || b1 <= a0) return false;
        }
    // For convex shapes, no gap along any edge normal means that they overlap. A concave outline
    // would break this reasoning.
    return true;
}

// Being past the other rectangle on one side is enough. Shared edges pass: a rectangle from x 0 to
// 100 lies apart from one that starts at x 100.
bool Apart(const UiRect& a, const UiRect& b) {
    return a.x + a.w <= b.x || b.x + b.w <= a.x || a.y + a.h <= b.y || b.y + b.h <= a.y;
}

// The lookup is dereferenced without a check, so use it for objects the scene is known to hold. It
// reads the layout, not the draw list, so it answers for objects that are not being drawn as well.
UiRect ScreenRectOf(const std::string& name) {
    return Engine::FindObject(name)->GetComponent<RectTransform>()->ScreenRect();
}

// The screen box of a card lying face down at a table spot (drawn 1.5 x 2.1 units).
UiRect CardLyingAt(Vec3 spot) {
    // Grows a box around the four projected corners. Taking the extremes keeps it right whichever
    // way the camera maps table directions to the screen; for a card seen at an angle the box is
    // somewhat larger than the card.
    float x0 = 1e9f, y0 = 1e9f, x1 = -1e9f, y1 = -1e9f;
    for (float right : {-0.75f, 0.75f})
        for (float up : {-1.05f, 1.05f}) {
            const Vec3 p = Camera::main()->WorldToScreenPoint(spot + TablePoint(right, up));
            x0 = std::min(x0, p.x), y0 = std::min(y0, p.y), x1 = std::max(x1, p.x), y1 = std::max(y1, p.y);
        }
    return {x0, y0, x1 - x0, y1 - y0};
}

int CountCards(const DrawList& list) {
    // The size test comes first so that index 1 exists. "H_10" counts and "table_felt" does not,
    // as its second character is a letter. Faces lying on the table count as well as those in the
    // hand, which is why callers compare against a minimum.
    return static_cast<int>(std::count_if(list.world.begin(), list.world.end(), [](const DrawQuad& q) {
        return q.texture.size() > 2 && q.texture[1] == '_';  // faces are named like "S_A"
    }));
}

// A Call Bridge match left in round 2, which the lobby offers to resume.
MatchJournalData UnfinishedMatch() {
    MatchJournalData j;
    j.variant = "callbridge";
    j.seed = 5;
    j.levels = {"normal", "normal", "normal"};
    j.decisions = {{1, true, 3, ""}};
    j.round = 2;
    j.roundsScored = 1;
    j.totals = {3, 2, 1, 4};
    j.fee = 100;
    j.feePaid = true;
    return j;
}

class TableLayoutTest : public LobbyTest {
protected:
    void StartMatch() {
        RegisterLobbyScene();
        RegisterCallbreakScene();
        BonusAlreadyCollected();
        StartApp();
        host.RunFor(1);
        TapNamed("CallBreakButton");
        // Comes before the seat lookup, which is dereferenced at once and needs the table scene to
        // be the active one.
        ASSERT_EQ(SceneManager::ActiveSceneName(), SceneNames::CallbreakScene);
        human = Engine::FindObject(TableLayout::HumanSeatName)->GetComponent<Player>();
    }
    // Resizes the window and lets the table settle (the hand's arc takes 0.5 s).
    void Resize(int w, int h) {
        Screen::width = w;
        Screen::height = h;
        // One frame at the new size first, then 0.8 s of running, which outlasts the half second
        // of the arc. Measuring sooner would catch cards on their way.
        host.Step();
        host.RunFor(0.8);
    }
    // Checks the frame as it stands, so call Resize first with the same size. The checks do not
    // stop the test: one run lists every misplaced object at every size. Pass 0 for minCards where
    // the hand is not the subject.
    void ExpectFits(int w, int h, int minCards) {
        SCOPED_TRACE(std::to_string(w) + "x" + std::to_string(h));
        const DrawList list = FrameDraw::Build();
        for (const std::string& what : Outside(list, w, h)) ADD_FAILURE() << what << " lies partly outside";
        EXPECT_GE(CountCards(list), minCards);
        for (int i = 0; i < 4; ++i) {
            // Taken from the layout instead of the draw list, so a seat that is wholly off screen
            // or not drawn at all is caught too.
            const UiRect r = Engine::FindObject("Avatar" + std::to_string(i))->GetComponent<RectTransform>()->ScreenRect();
            EXPECT_TRUE(r.x >= 0 && r.y >= 0 && r.x + r.w <= static_cast<float>(w) && r.y + r.h <= static_cast<float>(h))
                << "seat " << i;
        }
    }
    // Points into the table scene and is null until a match has started. Fetch it again after any
    // new scene load or SetUp.
    Player* human = nullptr;
};

// Takes one match through three states in the order the game reaches them: the human's call, the
// human's turn, and the scoreboard. Each state is held while the window goes through the sizes, so
// a later part depends on the earlier ones having moved the match on.
TEST_F(TableLayoutTest, SeatsHandAndPanelsFitEveryWindowShape) {
    StartMatch();
    ASSERT_TRUE(host.RunUntil([this] { return human->IsCallRequestOpen(); }, 30));
    host.RunFor(1);
    // While the human calls: the bid panel, the thirteen cards of the hand, the seats.
    for (auto [w, h] : kSizesAndPage) {
        Resize(w, h);
        ExpectFits(w, h, 13);
        // The bid panel covers no seat's avatar or labels (the human's too) and takes
        // more than half the width; the table's hint button is hidden meanwhile.
        const UiRect panel = Engine::FindObject(TableLayout::BidPanelName)->GetComponent<RectTransform>()->ScreenRect();
        for (int i = 0; i < 4; ++i)
            for (const std::string part : {"Avatar", "AvatarName", "TrickCount"})
                EXPECT_TRUE(Apart(ScreenRectOf(part + std::to_string(i)), panel))
                    << w << "x" << h << ": the bid panel covers " << part << i;
        // At a width of 720 the panel must measure at least 396 pixels.
        EXPECT_GE(panel.w, 0.55f * static_cast<float>(w)) << w << "x" << h << ": the bid panel is small";
        const DrawList calling = FrameDraw::Build();
        // Looks in the draw list, because what matters is that the button is not painted, however
        // it was hidden.
        EXPECT_TRUE(std::none_of(calling.ui.begin(), calling.ui.end(), [](const DrawUi& u) {
            return u.objectName == TableLayout::TableHintName + "Button";
        })) << w << "x" << h << ": the table's hint button shows beside the bid panel";
        // The shuffle's halves (cards lying on their spots) cover no side seat.
        for (const char* spot : {"LeftHalfSpot", "RightHalfSpot"}) {
            // Measures where a card would lie on the spot, so the check does not depend on
            // catching the shuffle in motion.
            const UiRect card = CardLyingAt(Engine::FindObject(spot)->transform()->position());
            // Seats 1 and 3 are the ones at the sides. Both are bots, so they have a level label,
            // which seat 0 lacks.
            for (int i : {1, 3})
                for (const std::string part : {"Avatar", "AvatarName", "TrickCount", "TrickCaption", "AvatarLevel"})
                    EXPECT_TRUE(Apart(ScreenRectOf(part + std::to_string(i)), card))
                        << w << "x" << h << ": " << spot << " covers " << part << i;
        }
    }
    // Accepts the bid the panel currently shows; its value does not matter here. The wait that
    // follows covers the calls and cards of the seats that act before the human.
    Tap(Engine::FindObject(TableLayout::BidOkName)->GetComponent<Button>());
    ASSERT_TRUE(host.RunUntil([this] { return human->IsSelectingCard(); }, 30));
    // The human's turn: the hand and the cards already on the table; the hint button
    // is clear of every hand card, also of one lifted by a highlight (a card is 2.1
    // table units tall) or by a hint.
    for (auto [w, h] : kSizesAndPage) {
        Resize(w, h);
        ExpectFits(w, h, 13);
        const DrawList list = FrameDraw::Build();
        const auto hint = std::find_if(list.ui.begin(), list.ui.end(),
                                       [](const DrawUi& u) { return u.objectName == TableLayout::TableHintName + "Button"; });
        // Fatal, since the iterator is dereferenced on the next line.
        ASSERT_NE(hint, list.ui.end()) << w << "x" << h;
        const Box button{hint->x, hint->y, hint->x + hint->w, hint->y + hint->h};
        for (const DrawQuad& q : list.world) {
            // A drawn quad carries just its object's name, so hand cards are recognised by name.
            // Cards already played to the table are left out.
            const bool inHand = std::any_of(human->distributedCardsGO.begin(), human->distributedCardsGO.end(),
                                            [&](const SceneObject* o) { return o->name == q.objectName; });
            if (!inHand) continue;
            std::array<Vec2, 4> lifted = q.corners;
            // The card's long side as drawn, in pixels. It points the way a lifted card moves and
            // follows the tilt the card has in the arc.
            const Vec2 along = q.corners[3] - q.corners[0];
            // The long side stands for 2.1 table units, so its length times the lift over 2.1
            // turns the lift into pixels: a card drawn 210 pixels long has 100 pixels per unit.
            // The larger of this and the hint's pixel lift is used, so one test covers both kinds.
            const Vec2 up = glm::normalize(along) *
                            std::max(glm::length(along) * Player::HighlightLift / 2.1f, HintButton::LiftPixels);
            for (Vec2& c : lifted) c += up;
            EXPECT_FALSE(Overlap(q.corners, button) || Overlap(lifted, button))
                << w << "x" << h << ": the hint button touches " << q.objectName;
        }
    }
    // The scoreboard, scaled to fit, over the table's own buttons and notes.
    ScoreboardManager::instance()->ShowScoreboard(false, -1);
    {
        host.RunFor(1);
        const DrawList list = FrameDraw::Build();
        // Gives the position of the first item with this name. The list is in painting order, so a
        // smaller position lies underneath. A missing name gives the size of the list.
        auto drawnAt = [&list](const std::string& name) {
            const auto it = std::find_if(list.ui.begin(), list.ui.end(), [&](const DrawUi& u) { return u.objectName == name; });
            return it - list.ui.begin();
        };
        // Without this, a scoreboard that is not drawn would get the largest position and the next
        // check would pass for the wrong reason.
        ASSERT_LT(drawnAt("ScoreboardContent"), static_cast<long>(list.ui.size()));
        EXPECT_LT(drawnAt("LastTrickButton"), drawnAt("ScoreboardContent"));
    }
    for (auto [w, h] : kSizesAndPage) {
        Resize(w, h);
        // No minimum of cards, as the scoreboard is the subject here.
        ExpectFits(w, h, 0);
        const UiRect board = Engine::FindObject("ScoreboardContent")->GetComponent<RectTransform>()->ScreenRect();
        EXPECT_TRUE(board.x >= 0 && board.y >= 0 && board.x + board.w <= static_cast<float>(w) &&
                    board.y + board.h <= static_cast<float>(h))
            << w << "x" << h;
    }
}

// The match's status strip (the round and every seat's running total, with long
// names and totals) and the deal's fingerprint lie apart from every seat, mark,
// button, label and card at every size, while calling and while playing; while the
// first match's note shows over them, they are not drawn.
TEST_F(TableLayoutTest, TheStatusStripAndTheFingerprintCollideWithNothing) {
    StartMatch();
    auto* marks = Engine::FindObject("TableCanvas")->GetComponent<TableMarks>();
    auto* tips = Engine::FindObject("TableCanvas")->GetComponent<FirstMatchTips>();
    ASSERT_TRUE(marks && tips);
    const std::array<std::string, 4> names = {"You", "Ujjwal", "Dipesh", "Bikash"};
    const std::array<float, 4> totals = {-13.2f, 24.1f, -8.3f, 11.7f};
    // For each size: hide the note, resize, plant the longest texts, and record the frame in list.
    // Then the note is shown and a second frame, noted, is examined. The overlap checks at the end
    // go back to the first frame, so its boxes must be gathered before the note appears.
    auto check = [&](const std::string& when) {
        for (auto [w, h, ratio] : {std::tuple{390, 844, 1.0f}, std::tuple{390 * 3, 844 * 3, 3.0f}, std::tuple{720, 1280, 1.0f},
                                   std::tuple{800, 600, 1.0f}, std::tuple{1280, 720, 1.0f}, std::tuple{1920, 1080, 1.0f},
                                   std::tuple{320, 480, 1.0f}, std::tuple{3840, 2160, 1.0f}}) {
            // Set before Resize, so the frames that lay out the new size already use this ratio.
            Screen::pixelRatio = ratio;
            // A note left over from play would make the strip step aside, and the count of two
            // below would fail.
            Engine::FindObject("TipBox")->SetActive(false);
            Resize(w, h);
            SCOPED_TRACE(when + " at " + std::to_string(w) + "x" + std::to_string(h));
            // Composed after Resize, because statusTwoLines is read here and must belong to the
            // new size. No frame is stepped between planting the texts and Build, so nothing the
            // scene does in a frame can replace them.
            marks->status->text = TableMarks::StatusLine(true, 5, 5, names, totals, marks->statusTwoLines);
            marks->fingerprint->gameObject()->SetActive(true);
            marks->fingerprint->text = "deal fingerprint 0123abcd";
            // Play marks one leading seat; with all four marks shown, one frame covers every
            // position the mark can take.
            for (int i = 0; i < 4; ++i) Engine::FindObject("LeadMark" + std::to_string(i))->SetActive(true);
            const DrawList list = FrameDraw::Build();
            for (const std::string& what : Outside(list, w, h)) ADD_FAILURE() << what << " lies partly outside";
            std::vector<std::pair<std::string, Box>> ours, others;
            for (const DrawUi& u : list.ui) {
                // Invisible items and empty texts occupy no visible space, so touching them is no
                // collision.
                if (u.color.a <= 0.001f || (u.kind == DrawUi::Text && u.text.empty())) continue;
                if (u.objectName.find("Background") != std::string::npos) continue;
                const Box b = GlyphsOrBox(u);
                if (b.y1 <= 0 || b.y0 >= static_cast<float>(h)) continue;  // panels parked off screen
                (u.objectName == "MatchStatus" || u.objectName == "DealFingerprint" ? ours : others).emplace_back(u.objectName, b);
            }
            // Both must have been drawn. With an empty list the loops below would compare nothing
            // and pass.
            ASSERT_EQ(ours.size(), 2u);
            // A note of the first match over the strip: the strip and the fingerprint step aside.
            Prefs::SetInt(FirstMatchTips::Trump.key, 0);
            // The key is set back to 0 first, so that the note counts as unseen again at this size
            // although an earlier size has shown it.
            ASSERT_TRUE(tips->Offer(FirstMatchTips::Trump));
            // Gives the scene a frame to react to the note before it is drawn again.
            host.Step();
            const DrawList noted = FrameDraw::Build();
            const auto tip = std::find_if(noted.ui.begin(), noted.ui.end(), [](const DrawUi& u) { return u.objectName == "TipBox"; });
            ASSERT_NE(tip, noted.ui.end());
            for (const DrawUi& u : noted.ui) {
                // Stepping aside may be done by fading or by not drawing. An item that is still
                // visible fails only where it meets the note.
                if ((u.objectName == "MatchStatus" || u.objectName == "DealFingerprint") && u.color.a > 0.001f) {
                    EXPECT_TRUE(BoxesApart(GlyphsOrBox(u), GlyphsOrBox(*tip))) << u.objectName << " peeks out under the note";
                }
            }
            Engine::FindObject("TipBox")->SetActive(false);
            host.Step();
            EXPECT_TRUE(BoxesApart(ours[0].second, ours[1].second)) << "the strip runs into the fingerprint";
            for (const auto& [name, box] : ours) {
                for (const auto& [other, at] : others)
                    EXPECT_TRUE(BoxesApart(box, at)) << name << " overlaps " << other;
                for (const DrawQuad& q : list.world) {
                    // The felt lies under the whole table, so everything overlaps it.
                    if (q.texture == "table_felt") continue;
                    EXPECT_FALSE(Overlap(q.corners, box)) << name << " overlaps the card " << q.objectName;
                }
            }
            // Puts the marks back to the seat that really leads, so the match continues from its
            // own state.
            for (int i = 0; i < 4; ++i) Engine::FindObject("LeadMark" + std::to_string(i))->SetActive(i == marks->LeadSeat());
        }
        // The ratio is a static setting that would otherwise carry over into the next phase and
        // into later tests.
        Screen::pixelRatio = 1;
        Resize(1280, 720);
    };
    ASSERT_TRUE(host.RunUntil([this] { return human->IsCallRequestOpen(); }, 30));
    host.RunFor(1);
    check("calling");
    Tap(Engine::FindObject(TableLayout::BidOkName)->GetComponent<Button>());
    ASSERT_TRUE(host.RunUntil([this] { return human->IsSelectingCard(); }, 30));
    // Leaves time for cards still moving when the turn opens.
    host.RunFor(0.6);
    check("playing");
}

// Every seat's avatar and labels lie apart from the table's buttons (MENU, LAST
// TRICK) and from the first match's notes at every size, the phone's page too
// (its least text size draws the labels larger).
TEST_F(TableLayoutTest, TheSeatsStayClearOfTheTablesButtonsAndTheFirstMatchsNotes) {
    StartMatch();
    ASSERT_TRUE(host.RunUntil([this] { return human->IsCallRequestOpen(); }, 30));
    host.RunFor(1);
    auto* tips = Engine::FindObject("TableCanvas")->GetComponent<FirstMatchTips>();
    ASSERT_NE(tips, nullptr);
    // Collects the visible items whose names match exactly. A hidden or missing one simply does
    // not appear, so callers compare the count with what they asked for.
    auto boxesOf = [](const DrawList& list, const std::vector<std::string>& names) {
        std::vector<std::pair<std::string, Box>> boxes;
        for (const DrawUi& u : list.ui) {
            if (u.color.a <= 0.001f || (u.kind == DrawUi::Text && u.text.empty())) continue;
            for (const std::string& n : names)
                if (u.objectName == n) boxes.emplace_back(n, GlyphsOrBox(u));
        }
        return boxes;
    };
    // Six parts for each of four seats, less the level label that the human's seat does not have:
    // 23 names in all.
    std::vector<std::string> seatParts;
    for (int i = 0; i < 4; ++i)
        for (const std::string part : {"Avatar", "TurnHalo", "AvatarName", "TrickCount", "TrickCaption", "AvatarLevel"})
            if (part != "AvatarLevel" || i > 0) seatParts.push_back(part + std::to_string(i));
    struct Shape {
        int w, h;
        float ratio;
    };
    // The same phone twice, in CSS pixels at ratio 1 and in device pixels at ratio 3.
    std::vector<Shape> shapes = {{390, 844, 1}, {390 * 3, 844 * 3, 3}};
    for (auto [w, h] : kSizes) shapes.push_back({w, h, 1});
    for (auto [w, h, ratio] : shapes) {
        Screen::pixelRatio = ratio;
        Resize(w, h);
        SCOPED_TRACE(std::to_string(w) + "x" + std::to_string(h) + " at " + std::to_string(ratio));
        // Lights the halo of all four seats at once, so that the halo is measured wherever the
        // turn may be. It also makes the count below exact.
        for (int i = 0; i < 4; ++i) Engine::FindObject("TurnHalo" + std::to_string(i))->SetActive(true);
        const auto seats = boxesOf(FrameDraw::Build(), seatParts);
        EXPECT_EQ(seats.size(), seatParts.size());
        const auto buttons = boxesOf(FrameDraw::Build(), {"TableMenuButton", "LastTrickButton"});
        EXPECT_EQ(buttons.size(), 2u);
        for (const DrawUi& u : FrameDraw::Build().ui) {  // MENU's label keeps a margin in its narrow button
            if (u.objectName == "TableMenuButtonLabel") {
                // A button 100 pixels wide may hold a label of at most 85.
                EXPECT_LE(EstimatedLineWidth(u.text, u.fontSize, u.bold), 0.85f * u.w) << "MENU fills its button";
            }
        }
        for (const auto& [seat, box] : seats)
            for (const auto& [button, at] : buttons) EXPECT_TRUE(BoxesApart(box, at)) << seat << " touches " << button;
        for (const FirstMatchTips::Tip* tip : {&FirstMatchTips::Call, &FirstMatchTips::Follow, &FirstMatchTips::Trump}) {
            // Lets a note already shown at an earlier size be offered again.
            Prefs::SetInt(tip->key, 0);
            ASSERT_TRUE(tips->Offer(*tip));
            host.Step();
            const auto note = boxesOf(FrameDraw::Build(), {"TipBox"});
            ASSERT_EQ(note.size(), 1u);
            // The seats' boxes come from the frame before the note, so a seat hidden or covered by
            // the note is still compared at its full extent.
            for (const auto& [seat, box] : seats) EXPECT_TRUE(BoxesApart(box, note[0].second)) << tip->key << " covers " << seat;
            // Cleared before the next offer, so the notes are measured one at a time.
            Engine::FindObject("TipBox")->SetActive(false);
        }
        for (int i = 0; i < 4; ++i) Engine::FindObject("TurnHalo" + std::to_string(i))->SetActive(false);
    }
    Screen::pixelRatio = 1;
}

// While the cards are dealt (every frame of it) the human's cards fly clear of
// the human's avatar, name and calls, and the table's HINT waits for the hand.
TEST_F(TableLayoutTest, TheDealtHandFliesClearOfTheHumansLabelsAndTheHintWaitsForIt) {
    for (auto [w, h, ratio] : {std::tuple{720, 1280, 1.0f}, std::tuple{390 * 3, 844 * 3, 3.0f}, std::tuple{320, 480, 1.0f},
                               std::tuple{1280, 720, 1.0f}}) {
        SCOPED_TRACE(std::to_string(w) + "x" + std::to_string(h));
        // The opening deal happens once per match, so each size needs a new fixture and a new
        // match.
        TearDown();
        SetUp();
        // Set after SetUp and before StartMatch, so that the whole deal runs at this size. The
        // usual Resize would step 0.8 s and miss frames of it.
        Screen::width = w, Screen::height = h, Screen::pixelRatio = ratio;
        StartMatch();
        const std::vector<std::string> labels = {"Avatar0", "AvatarName0", "TrickCount0", "TrickCaption0"};
        int frames = 0, flying = 0;
        bool hintShown = false, covered = false;
        // Frames are stepped singly so that a brief overlap is not skipped. The limit of 1800 ends
        // the loop if the call never opens, and the assert after the loop then reports it.
        while (!human->IsCallRequestOpen() && frames < 60 * 30) {
            host.Step();
            ++frames;
            const DrawList list = FrameDraw::Build();
            // Gathered again in each frame, as labels can appear or change while the cards are in
            // the air.
            std::vector<std::pair<std::string, Box>> clear;
            for (const DrawUi& u : list.ui) {
                if (u.color.a <= 0.001f || (u.kind == DrawUi::Text && u.text.empty())) continue;
                // Only remembered here and reported once after the loop, not in every frame where
                // it holds.
                if (u.objectName == TableLayout::TableHintName + "Button") hintShown = true;
                if (std::find(labels.begin(), labels.end(), u.objectName) != labels.end())
                    clear.emplace_back(u.objectName, GlyphsOrBox(u));
            }
            for (const DrawQuad& q : list.world) {
                const bool inHand = std::any_of(human->distributedCardsGO.begin(), human->distributedCardsGO.end(),
                                                [&](const SceneObject* o) { return o->name == q.objectName; });
                if (!inHand) continue;
                // Counts cards per frame, not cards: thirteen cards seen in two frames add 26.
                ++flying;
                for (const auto& [name, box] : clear)
                    if (!covered && Overlap(q.corners, box)) {
                        ADD_FAILURE() << q.objectName << " covers " << name << " in frame " << frames;
                        // Reports the first overlap of this size; later frames would most likely
                        // repeat it.
                        covered = true;
                    }
            }
        }
        EXPECT_FALSE(hintShown) << "HINT shows before the hand is dealt";
        ASSERT_TRUE(human->IsCallRequestOpen());
        // More than 13 means the hand was drawn in at least two frames before the call. Otherwise
        // the overlap check could have passed with hardly anything to look at.
        EXPECT_GT(flying, 13);
        Screen::pixelRatio = 1;
    }
}

TEST_F(TableLayoutTest, TheLobbyFitsEveryWindowShape) {
    RegisterLobbyScene();
    BonusAlreadyCollected();
    StartApp();
    for (auto [w, h] : kSizesAndPage) {
        Resize(w, h);
        SCOPED_TRACE(std::to_string(w) + "x" + std::to_string(h));
        const DrawList list = FrameDraw::Build();
        for (const std::string& what : Outside(list, w, h))
            if (what != "ui LobbyGlow") ADD_FAILURE() << what << " lies partly outside";
        // The top bar, the title and the match buttons lie apart.
        std::vector<std::pair<std::string, Box>> parts;
        for (const DrawUi& u : list.ui) {
            const bool wanted = u.objectName == "LobbyTitle" || u.objectName == "CoinBadge" ||
                                u.objectName == "HowToPlayButton" || u.objectName == "StatsButton" ||
                                u.objectName == "SettingsButton" || u.objectName == "CallBreakButton" ||
                                u.objectName == "CallBridgeButton";
            // Keeps the title's text and the other objects' own shapes. A button's item that is
            // text is dropped, as it would share the button's name and overlap it.
            if (!wanted || (u.objectName == "LobbyTitle") != (u.kind == DrawUi::Text)) continue;
            parts.emplace_back(u.objectName, GlyphsOrBox(u));
        }
        // One item for each of the seven names above. A missing one would silently take its pairs
        // out of the comparison.
        EXPECT_EQ(parts.size(), 7u);
        for (size_t i = 0; i < parts.size(); ++i)
            for (size_t j = i + 1; j < parts.size(); ++j) {
                const Box &a = parts[i].second, &b = parts[j].second;
                const bool apart = a.x1 <= b.x0 || b.x1 <= a.x0 || a.y1 <= b.y0 || b.y1 <= a.y0;
                EXPECT_TRUE(apart) << parts[i].first << " overlaps " << parts[j].first;
            }
    }
}

// Every panel of the lobby (settings, stats, rules, the quit dialog, the resume
// offer) and the full-screen ad lies wholly inside the window at every size.
TEST_F(TableLayoutTest, EveryPanelOfTheLobbyAndTheAdFitEveryWindowShape) {
    // Installed before StartApp, so that the ad manager works with this client from the start and
    // has an ad to show later.
    auto house = std::make_shared<HouseAdsClient>();
    AdsClient::Install(house);
    BonusAlreadyCollected();
    // Saved before the start, as the lobby makes the offer from the stored journal.
    ASSERT_TRUE(MatchJournal::Save(UnfinishedMatch()));
    StartApp();
    host.RunFor(1);
    ASSERT_TRUE(Engine::FindObject("ResumeOffer")->activeInHierarchy());
    struct Panel {
        std::string name;
        std::function<void()> open, close;
    };
    // The first entry opens nothing: it measures the bare lobby together with the resume offer.
    const std::vector<Panel> panels = {
        {"lobby", [] {}, [] {}},
        {"settings", [] { SettingsPanel::instance()->ShowSettingsPanel(); },
         [] { SettingsPanel::instance()->HideSettingPanel(); }},
        {"stats", [] { StatsPanel::instance()->ShowStatsPanel(); }, [] { StatsPanel::instance()->HideStatsPanel(); }},
        {"rules", [this] { TapNamed("HowToPlayButton"); }, [this] { TapNamed("HowToPlayClose"); }},
        {"quit", [] { GameBackPanel::instance()->ShowBackPanel(); }, [] { GameBackPanel::instance()->HideBackPanel(); }},
        {"ad", [] { AdManager::instance()->ShowInterstitialAd(); },
         [] { AdManager::instance()->HandleBackKey(); }},
    };
    for (const Panel& panel : panels) {
        // Panels open at one fixed size and are resized while open, so this also checks that an
        // open panel follows the window.
        Resize(1280, 720);
        panel.open();
        for (auto [w, h] : kSizesAndPage) {
            Resize(w, h);
            SCOPED_TRACE(panel.name + " at " + std::to_string(w) + "x" + std::to_string(h));
            const DrawList list = FrameDraw::Build();
            // The glow and the ad's picture are allowed to run past the edges. Anything else must
            // stay inside.
            for (const std::string& what : Outside(list, w, h))
                if (what != "ui LobbyGlow" && what != "ui InterstitialArt") ADD_FAILURE() << what << " lies partly outside";
            if (panel.name == "ad") {
                SceneObject* close = Engine::FindObject("InterstitialClose");
                ASSERT_NE(close, nullptr);
                const Vec2 at = UiSystem::ScreenCenter(close->GetComponent<RectTransform>());
                EXPECT_TRUE(at.x > 0 && at.y > 0 && at.x < static_cast<float>(w) && at.y < static_cast<float>(h));
                // Asks the hit test, not the layout: the close control must be the button that
                // actually receives a tap at its centre, with no other button in front of it.
                EXPECT_EQ(UiSystem::ButtonAt(at), close->GetComponent<Button>());
            }
        }
        Resize(1280, 720);
        // Closed and left for a second, so that one panel does not lie over the next.
        panel.close();
        host.RunFor(1);
    }
    // A tap on the ad's close control closes it in portrait.
    Resize(390 * 3, 844 * 3);
    // The loop closed the ad with the back key; here the control itself is tapped.
    AdManager::instance()->ShowInterstitialAd();
    host.RunFor(1);
    ASSERT_NE(Engine::FindObject("InterstitialClose"), nullptr);
    TapNamed("InterstitialClose");
    // The ad's object is looked for one frame after the tap.
    host.Step();
    EXPECT_EQ(Engine::FindObject("InterstitialAd"), nullptr);
}

// A panel's controls and its texts (not the labels on its buttons), as drawn on screen.
std::vector<std::pair<std::string, Box>> PanelParts(const DrawList& list, const std::string& prefix, int h) {
    std::vector<std::pair<std::string, Box>> parts;
    for (const DrawUi& u : list.ui) {
        // Keeps visible items whose name begins with the prefix, which is how one panel is told
        // from the rest of the screen.
        if (u.color.a <= 0.001f || u.objectName.rfind(prefix, 0) != 0) continue;
        // Backgrounds and content roots enclose the panel's parts, so they would overlap every one
        // of them.
        if (u.objectName.find("Background") != std::string::npos || u.objectName.find("Content") != std::string::npos ||
            u.objectName.rfind("BotsKnewButton", 0) == 0)  // on the scoreboard, under the panel
            continue;
        SceneObject* o = Engine::FindObject(u.objectName);
        const bool control = o && o->GetComponent<Button>();
        // A button's label lies on its button by design. Names containing "Label" are therefore
        // left out, and labelsFit looks at them separately.
        const bool text = u.kind == DrawUi::Text && !u.text.empty() && u.objectName.find("Label") == std::string::npos;
        if (!control && !text) continue;
        const Box b = GlyphsOrBox(u);
        // Tests top and bottom only, so a panel parked above or below the window is skipped, while
        // one sticking out sideways stays in.
        if (b.y1 <= 0 || b.y0 >= static_cast<float>(h)) continue;  // parked off screen
        parts.emplace_back(u.objectName, b);
    }
    return parts;
}

// Compares each pair once and reports every overlap without stopping. A list of one or no parts
// passes, so callers check the count first.
void ExpectApart(const std::vector<std::pair<std::string, Box>>& parts) {
    for (size_t i = 0; i < parts.size(); ++i)
        for (size_t j = i + 1; j < parts.size(); ++j)
            EXPECT_TRUE(BoxesApart(parts[i].second, parts[j].second)) << parts[i].first << " overlaps " << parts[j].first;
}

// The daily deal's panel (its day and its leaderboard, with long lines) and the
// panel of what the bots knew: wholly inside the window at every size, the phone's
// page at its least text size too, no two controls or texts overlapping, every
// button's label inside its button on one line, and LEADERBOARD clear of the panel's edge.
TEST_F(TableLayoutTest, TheDailyPanelAndWhatTheBotsKnewFitEveryWindowShapeWithoutOverlaps) {
    struct Shape {
        int w, h;
        float ratio;
    };
    std::vector<Shape> shapes = {{390, 844, 1}, {390 * 3, 844 * 3, 3}};
    for (auto [w, h] : kSizes) shapes.push_back({w, h, 1});
    // Compares the label's estimated width on a single line with the width of its box. A wider one
    // would wrap or spill out.
    auto labelsFit = [](const DrawList& list, const std::string& prefix) {
        for (const DrawUi& u : list.ui) {
            if (u.kind != DrawUi::Text || u.text.empty() || u.objectName.rfind(prefix, 0) != 0) continue;
            // The length is tested first: for a shorter name, size() - 5 would wrap around to a
            // huge unsigned position and compare would throw.
            if (u.objectName.size() < 5 || u.objectName.compare(u.objectName.size() - 5, 5, "Label") != 0) continue;
            EXPECT_LE(EstimatedLineWidth(u.text, u.fontSize, u.bold), u.w)
                << u.objectName << " '" << u.text << "' does not fit on one line: " << u.fontSize << " px in " << u.w;
        }
    };
    RegisterLobbyScene();
    RegisterCallbreakScene();
    BonusAlreadyCollected();
    StartApp();
    host.RunFor(1);
    DailyPanel* daily = Engine::FindObject("DailyPanelContent")->GetComponent<DailyPanel>();
    ASSERT_NE(daily, nullptr);
    // Today: Call Break started, Call Bridge played and waiting for the server.
    DailyDeal::State state;
    // One entry per variant, so that both kinds of row show at once: one still to be finished and
    // one with a result. The totals -12.3 and -10.4 reappear in the expected status line below.
    DailyDeal::Entry started, played;
    started.date = played.date = DailyDeal::Today();
    started.variant = DailyDeal::CallBreak;
    played.variant = DailyDeal::CallBridge;
    played.finished = played.ranked = true;
    played.you.total = -12.3f;
    played.hard = DailyDeal::Score{-10.4f, {}};
    state.entries = {started, played};
    // Stored before Show, so that the panel has these entries to display.
    ASSERT_TRUE(DailyDeal::Save(state));
    daily->Show();
    host.RunFor(1);
    const std::string longStatus = "You -12.3, Hard bot in your seat -10.4 (waiting for the server)";
    // The day is measured first and the leaderboard is then opened from the same panel, so the
    // order matters.
    for (bool board : {false, true}) {
        if (board) {
            daily->ShowBoard(0);
            host.RunFor(1);
        }
        for (auto [w, h, ratio] : shapes) {
            Screen::pixelRatio = ratio;
            Resize(w, h);
            SCOPED_TRACE(std::string(board ? "leaderboard" : "day") + " at " + std::to_string(w) + "x" + std::to_string(h));
            if (!board) {
                // A row to play (PLAY shows) and a played one (its longest result line, PLAY hidden).
                ASSERT_EQ(Label("DailyCallBreakStatus")->text, "Started: resume it to finish");
                ASSERT_EQ(Label("DailyCallBridgeStatus")->text, longStatus);
                ASSERT_TRUE(Engine::FindObject("DailyCallBreakPlay")->activeSelf());
                ASSERT_FALSE(Engine::FindObject("DailyCallBridgePlay")->activeSelf());
            } else {
                // Planted at each size with lines as long as the panel may have to show, so the
                // result does not depend on what a server would send.
                Label("DailyBoardLine0")->text = "You -12.3, Hard bot in your seat -10.4 (same deals)";
                Label("DailyBoardLine1")->text = "Streak 12 days, the result goes to the server when it answers";
                for (int i = 2; i < DailyPanel::BoardLines; ++i)
                    Label("DailyBoardLine" + std::to_string(i))->text = "10.  Player 0123ABCD   -13.2";
            }
            host.Step();
            const DrawList list = FrameDraw::Build();
            for (const std::string& what : Outside(list, w, h))
                if (what != "ui LobbyGlow") ADD_FAILURE() << what << " lies partly outside";
            const auto parts = PanelParts(list, "Daily", h);
            // Least counts that show the panel was really drawn; with too few parts the overlap
            // check would prove little.
            EXPECT_GE(parts.size(), board ? 10u : 8u);
            ExpectApart(parts);
            labelsFit(list, "Daily");
            if (!board) {
                // LEADERBOARD keeps a margin from the panel's right edge.
                const UiRect body = ScreenRectOf("DailyPanelContent");
                const UiRect button = ScreenRectOf("DailyCallBreakBoard");
                // On a panel 500 pixels wide, the gap must be at least 10 pixels.
                EXPECT_GE(body.x + body.w - (button.x + button.w), 0.02f * body.w) << "LEADERBOARD reaches the panel's edge";
            }
        }
        Screen::pixelRatio = 1;
        Resize(1280, 720);
    }
    daily->Hide();
    host.RunFor(1);
    // What the bots knew: its button on the end panel, then the panel itself.
    TapNamed("CallBreakButton");
    ASSERT_EQ(SceneManager::ActiveSceneName(), SceneNames::CallbreakScene);
    // This test enters the table without StartMatch, so it fetches the seat itself.
    human = Engine::FindObject(TableLayout::HumanSeatName)->GetComponent<Player>();
    ASSERT_TRUE(host.RunUntil([this] { return human->IsCallRequestOpen(); }, 30));
    ScoreboardManager::instance()->ShowScoreboard(true, 1);
    // No match has been played to its end here, so the button is switched on by hand.
    Engine::FindObject("BotsKnewButton")->SetActive(true);
    host.RunFor(1);
    for (auto [w, h, ratio] : shapes) {
        Screen::pixelRatio = ratio;
        Resize(w, h);
        SCOPED_TRACE("end panel at " + std::to_string(w) + "x" + std::to_string(h));
        const DrawList list = FrameDraw::Build();
        labelsFit(list, "BotsKnewButton");
        // The button beside the title (its bold capitals measured as drawn).
        std::vector<std::pair<std::string, Box>> top;
        for (const DrawUi& u : list.ui) {
            if (u.objectName == "BotsKnewButton") top.emplace_back(u.objectName, GlyphsOrBox(u));
            if (u.objectName != "ScoreboardTitle" || u.kind != DrawUi::Text) continue;
            const Box g = GlyphsOrBox(u);
            // The title's measured box is replaced by its estimated width, centred in its
            // rectangle. With x 100, width 200 and an estimate of 120, it runs from 140 to 260.
            const float half = EstimatedLineWidth(u.text, u.fontSize, u.bold) / 2, cx = u.x + u.w / 2;
            top.emplace_back(u.objectName, Box{cx - half, g.y0, cx + half, g.y1});
        }
        // Exactly the title and the button, so that there is one pair to compare.
        ASSERT_EQ(top.size(), 2u);
        ExpectApart(top);
        for (const std::string& what : Outside(list, w, h)) ADD_FAILURE() << what << " lies partly outside";
    }
    Screen::pixelRatio = 1;
    Resize(1280, 720);
    BotsKnewPanel* knew = Engine::FindObject("BotsKnewPanelContent")->GetComponent<BotsKnewPanel>();
    ASSERT_NE(knew, nullptr);
    knew->Show();
    host.RunFor(1);
    for (auto [w, h, ratio] : shapes) {
        Screen::pixelRatio = ratio;
        Resize(w, h);
        SCOPED_TRACE("bots knew at " + std::to_string(w) + "x" + std::to_string(h));
        // Long lines are planted after each resize, including a full hand of thirteen cards, to
        // test the worst wrapping.
        Label("BotsKnewTrick")->text = "Round 5, trick 13";
        Label("BotsKnewLine0")->text = "Dipesh held: S A K Q J 10 9 8 7 6 5 4 3 2";
        Label("BotsKnewLine1")->text = "Dipesh knew Bikash holds no hearts, no diamonds, no clubs";
        for (int i = 2; i < BotsKnewPanel::Lines; ++i)
            Label("BotsKnewLine" + std::to_string(i))->text = "Unseen: H A K Q J 10 9 8 7 6 5 4 3 2, D A K Q J 10";
        host.Step();
        const DrawList list = FrameDraw::Build();
        for (const std::string& what : Outside(list, w, h)) ADD_FAILURE() << what << " lies partly outside";
        const auto parts = PanelParts(list, "BotsKnew", h);
        EXPECT_GE(parts.size(), 12u);
        ExpectApart(parts);
        labelsFit(list, "BotsKnew");
    }
    Screen::pixelRatio = 1;
}

// The lobby's controls and texts lie apart at every size, with and without the
// offer to resume a match.
TEST_F(TableLayoutTest, TheLobbysControlsAndTextsNeverOverlap) {
    BonusAlreadyCollected();
    // Set before StartApp, so the lobby is built with the extra button and has to find room for
    // it.
    backend->serverUrl = "http://127.0.0.1:9";  // a server back-end: PLAY ONLINE shows
    // Starts without a journal. The second pass saves one and reloads the lobby, which then makes
    // the offer; the reverse order would need the journal removed.
    for (bool offered : {false, true}) {
        if (offered) {
            ASSERT_TRUE(MatchJournal::Save(UnfinishedMatch()));
            SceneManager::LoadSceneNow(SceneNames::LobbyScene);
            host.Step();
        } else {
            StartApp();
        }
        host.RunFor(1);
        ASSERT_EQ(Engine::FindObject("ResumeOffer")->activeInHierarchy(), offered);
        for (auto [w, h] : kSizesAndPage) {
            Resize(w, h);
            SCOPED_TRACE(std::string(offered ? "with" : "without") + " the offer at " + std::to_string(w) + "x" +
                         std::to_string(h));
            const DrawList list = FrameDraw::Build();
            std::vector<std::pair<std::string, Box>> parts;
            for (const DrawUi& u : list.ui) {
                if (u.color.a <= 0.001f || u.objectName.find("Background") != std::string::npos) continue;
                // The coin's icon and amount lie on their badge, so the badge stands for all
                // three. The glow lies behind the lobby.
                if (u.objectName == "LobbyGlow" || u.objectName == "CoinIcon" || u.objectName == "CoinText") continue;
                const bool control = Engine::FindObject(u.objectName) &&
                                     Engine::FindObject(u.objectName)->GetComponent<Button>();
                const bool label = u.kind == DrawUi::Text && !u.text.empty() &&
                                   u.objectName.find("Label") == std::string::npos;
                // The badge is neither a button nor a text, so it is let in by name.
                if (!control && !label && u.objectName != "CoinBadge") continue;
                const Box b = GlyphsOrBox(u);
                if (b.y1 <= 0 || b.y0 >= static_cast<float>(h)) continue;  // panels parked off screen
                parts.emplace_back(u.objectName, b);
            }
            // The offer brings at least a detail line and a button, hence a minimum that is two
            // higher.
            EXPECT_GE(parts.size(), offered ? 14u : 12u);
            EXPECT_TRUE(std::any_of(parts.begin(), parts.end(), [](const auto& p) { return p.first == "PlayOnlineButton"; }));
            for (size_t i = 0; i < parts.size(); ++i)
                for (size_t j = i + 1; j < parts.size(); ++j)
                    EXPECT_TRUE(BoxesApart(parts[i].second, parts[j].second))
                        << parts[i].first << " overlaps " << parts[j].first;
        }
    }
}

// The table's menu and the panels it opens lie wholly inside the window at every size.
TEST_F(TableLayoutTest, TheTablesMenuAndItsPanelsFitEveryWindowShape) {
    StartMatch();
    ASSERT_TRUE(host.RunUntil([this] { return human->IsCallRequestOpen(); }, 30));
    host.RunFor(1);
    struct Panel {
        std::string name, open, close;
    };
    // Each entry holds the names of the control that opens the panel and the one that closes it
    // again.
    const std::vector<Panel> panels = {{"menu", "TableMenuButton", "TableMenuClose"},
                                       {"settings", "TableMenuSettings", "SettingsClose"},
                                       {"rules", "TableMenuRules", "HowToPlayClose"},
                                       {"quit", "TableMenuLeave", "BackPanelNo"}};
    for (const Panel& panel : panels) {
        Resize(1280, 720);
        // The other three panels are opened from inside the menu, so it has to be open before
        // their control can be tapped. For the menu itself, the tap below does that.
        if (panel.name != "menu") {
            TapNamed("TableMenuButton");
            host.RunFor(1);
        }
        TapNamed(panel.open);
        for (auto [w, h] : kSizesAndPage) {
            Resize(w, h);
            SCOPED_TRACE(panel.name + " at " + std::to_string(w) + "x" + std::to_string(h));
            for (const std::string& what : Outside(FrameDraw::Build(), w, h)) ADD_FAILURE() << what << " lies partly outside";
        }
        Resize(1280, 720);
        // Leaves nothing open, which the next round and the last loop of this test rely on.
        TapNamed(panel.close);
        host.RunFor(1);
    }
    // With nothing open, the menu's button is on screen and takes a touch.
    for (auto [w, h] : kSizesAndPage) {
        Resize(w, h);
        const Vec2 at = UiSystem::ScreenCenter(Engine::FindObject("TableMenuButton")->GetComponent<RectTransform>());
        // Would fail if an invisible leftover of a closed panel still took the tap.
        EXPECT_EQ(UiSystem::ButtonAt(at), Engine::FindObject("TableMenuButton")->GetComponent<Button>()) << w << "x" << h;
    }
}
}  // namespace

// The scoreboard's lines below the rows (the seal's note, the totals, the legend,
// the buttons) and the first match's note lie apart at every size, with the
// longest notes: on a narrow screen the least text size wraps them onto two lines.
TEST_F(TableLayoutTest, TheScoreboardsNotesTotalsAndButtonsNeverOverlap) {
    StartMatch();
    ASSERT_TRUE(host.RunUntil([this] { return human->IsCallRequestOpen(); }, 30));
    ScoreboardManager::instance()->ShowScoreboard(false, -1);
    host.RunFor(1);
    Engine::FindObject("ScoreLegend")->GetComponent<Text>()->text = ScoreboardNotes::Legend(true, 2);
    // The seed is the largest 64-bit unsigned value, 20 digits, and the salt has 32 hex digits, so
    // the line is as long as those two can make it.
    Engine::FindObject("ScoreSeal")->GetComponent<Text>()->text =
        "Deal fingerprint 0123abcd \xC2\xB7 seed 18446744073709551615 \xC2\xB7 salt 000102030405060708090a0b0c0d0e0f";
    // The next-round button is not in this list; the filter below adds it under its name from
    // TableLayout.
    const std::vector<std::string> names = {"ScoreLegend", "ScoreSeal",  "TotalLabel", "Total0",
                                            "Total1",      "Total2",     "Total3",     "ScoreName0",
                                            "RoundLabel",  "ScoreRoundInfo", "ScoreboardTitle", "TipBox"};
    struct Shape {
        int w, h;
        float ratio;
    };
    std::vector<Shape> shapes = {{390, 844, 1}, {390 * 3, 844 * 3, 3}};  // a phone's window and page
    for (auto [w, h] : kSizes) shapes.push_back({w, h, 1});
    for (auto [w, h, ratio] : shapes) {
        Screen::pixelRatio = ratio;
        Resize(w, h);
        // Removes the note of the previous size, so the offer below starts from a hidden one.
        Engine::FindObject("TipBox")->SetActive(false);
        // The notes component sits on the box's parent object, so it is reached from the box and
        // not by the canvas's name.
        auto* tips = Engine::FindObject("TipBox")->transform()->parent()->gameObject()->GetComponent<FirstMatchTips>();
        Prefs::SetInt(FirstMatchTips::Scoreboard.key, 0);
        ASSERT_TRUE(tips && tips->Offer(FirstMatchTips::Scoreboard));
        host.Step();
        SCOPED_TRACE(std::to_string(w) + "x" + std::to_string(h) + " at " + std::to_string(ratio));
        const DrawList list = FrameDraw::Build();
        std::vector<std::pair<std::string, Box>> parts;
        for (const DrawUi& u : list.ui) {
            const bool wanted = std::find(names.begin(), names.end(), u.objectName) != names.end() ||
                                u.objectName == TableLayout::NextRoundName;
            if (!wanted || u.color.a <= 0.001f || (u.kind == DrawUi::Text && u.text.empty())) continue;
            parts.emplace_back(u.objectName, GlyphsOrBox(u));
        }
        EXPECT_GE(parts.size(), 9u);
        for (size_t i = 0; i < parts.size(); ++i)
            for (size_t j = i + 1; j < parts.size(); ++j) {
                // One object can be drawn as several items with the same name, such as a shape and
                // its text, and these overlap by design.
                if (parts[i].first == parts[j].first) continue;
                EXPECT_TRUE(BoxesApart(parts[i].second, parts[j].second))
                    << parts[i].first << " overlaps " << parts[j].first;
            }
    }
    Screen::pixelRatio = 1;
}

// The match's result line on the scoreboard: its parts one separator apart.
TEST(ScoreboardNotesText, TheResultLineReadsWithoutDoubleSpaces) {
    struct Case {
        std::string winner;
        bool humanWon;
        int reward, fee;
        std::string line;
    };
    // One case for each ending: a win names the reward, a loss the fee, and a loss without a fee
    // says that no coins were lost. "You" takes "win" where a name takes "wins". The bytes C2 B7
    // are the middle dot in UTF-8.
    for (const Case& c : {Case{"You", true, 300, 100, "You win the match \xC2\xB7 +300 coins"},
                          Case{"Vivek", false, 0, 100, "Vivek wins the match \xC2\xB7 -100 coins (entry fee)"},
                          Case{"Vivek", false, 0, 0, "Vivek wins the match \xC2\xB7 no coins lost"}}) {
        const std::string line = ScoreboardNotes::ResultLine(c.winner, c.humanWon, c.reward, c.fee);
        EXPECT_EQ(line, c.line);
        // Checked on its own so that a failure names the doubled space directly, and so that an
        // expected line mistyped with one cannot hide it.
        EXPECT_EQ(line.find("  "), std::string::npos) << line;
    }
}
