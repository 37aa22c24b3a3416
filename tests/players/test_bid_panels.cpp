/*
 * Exercises two call pickers, PlayerBidManager and SliderController, against a Player seat by
 * tapping twelve buttons and reading which faces are green. BidPanelTest builds the seat and the
 * buttons; each derived fixture wires its picker to them and steps the host once, so that call 1
 * is selected before a test begins. A test opens a request on the player, taps, then presses OK on
 * the picker; the player stores the call and answers through the callback into reportedIndex and
 * reports. The request must be open before OK for that answer to arrive.
 */
#include "game/GameLogic.h"
#include "game/RulesFixture.h"
#include "platform/Log.h"
#include "platform/Transform.h"
#include "platform/Ui.h"
#include "players/Player.h"
#include "players/PlayerBidManager.h"
#include "players/SliderController.h"

// A human seat with an open call request, and a row of twelve numbered buttons
// whose first child carries the image.
class BidPanelTest : public RulesTest {
protected:
    void SetUp() override {
        RulesTest::SetUp();
        green = TextureRegistry::Get("ui_button_green");
        red = TextureRegistry::Get("ui_button_red");
        SceneObject* seat = Engine::CreateObject("Player");
        player = seat->AddComponent<Player>();
        player->cardsHelper = cardsHelper;
        player->gameManager = gameManager;
        player->gameLogic = seat->AddComponent<GameLogic>();
        player->gameLogic->cardsHelper = cardsHelper;
        player->gameLogic->gameManager = gameManager;
        canvas = Engine::CreateObject("Canvas");
        canvas->AddComponent<Canvas>();
        canvas->AddComponent<RectTransform>();
        // Calls run from 1 to 12 while the vector runs from 0 to 11, so call k is buttons[k - 1];
        // SpriteOf and Tap rely on this. Each face starts red, so a green one was painted by the
        // picker.
        for (int k = 1; k <= 12; ++k) {
            SceneObject* b = Engine::CreateObject("Bid " + std::to_string(k), canvas->transform());
            b->AddComponent<RectTransform>();
            buttons.push_back(b->AddComponent<Button>());
            SceneObject* face = Engine::CreateObject("Image", b->transform());
            face->AddComponent<RectTransform>();
            face->AddComponent<Image>()->sprite = red;
        }
    }
    void TearDown() override {
        RulesTest::TearDown();
    }
    void OpenCallRequest() {
        // The 0 is the index handed back to the callback, not a call. As reportedIndex starts at
        // -1, reading 0 later proves that the answer came.
        player->SetPlayerCallCount(0, [this](int index) { reportedIndex = index, ++reports; });
    }
    Sprite* SpriteOf(int call) const {
        return buttons[static_cast<size_t>(call - 1)]->transform()->GetChild(0)->gameObject()->GetComponent<Image>()->sprite;
    }
    // Lists each green call, so one comparison checks both halves of a move: had call 3 stayed
    // green after tapping 5, the result would be "3 5" and not "5".
    std::string GreenCalls() const {
        std::string out;
        for (int k = 1; k <= 12; ++k)
            if (SpriteOf(k) == green) out += (out.empty() ? "" : " ") + std::to_string(k);
        return out;
    }
    void Tap(int call) { buttons[static_cast<size_t>(call - 1)]->Click(); }

    HeadlessHost host;
    Sprite* green = nullptr;
    Sprite* red = nullptr;
    Player* player = nullptr;
    SceneObject* canvas = nullptr;
    std::vector<Button*> buttons;
    int reportedIndex = -1;
    int reports = 0;
};

class PlayerBidManagerTest : public BidPanelTest {
protected:
    void SetUp() override {
        BidPanelTest::SetUp();
        backgroundObject = Engine::CreateObject("Background", canvas->transform());
        backgroundObject->AddComponent<RectTransform>();
        background = backgroundObject->AddComponent<CanvasGroup>();
        background->alpha = 0;
        // Inactive, transparent and with the content at y 1500 is the closed pose; the slide test
        // expects the same three values again after OK.
        backgroundObject->SetActive(false);
        SceneObject* content = Engine::CreateObject("Content", canvas->transform());
        contentHolder = content->AddComponent<RectTransform>();
        contentHolder->anchoredPosition.y = 1500;
        // The references are assigned before EndBuild and the first step, so the panel finds its
        // buttons, sprites and player in place when it starts.
        Engine::BeginBuild();
        panel = Engine::CreateObject("BidPanel")->AddComponent<PlayerBidManager>();
        panel->player = player;
        panel->bidButtons = buttons;
        panel->greenSprite = green;
        panel->redSprite = red;
        panel->background = background;
        panel->contentHolder = contentHolder;
        Engine::EndBuild();
        host.Step();
    }
    SceneObject* backgroundObject = nullptr;
    CanvasGroup* background = nullptr;
    RectTransform* contentHolder = nullptr;
    PlayerBidManager* panel = nullptr;
};

TEST_F(PlayerBidManagerTest, StartsWithCallOneSelectedAndConfirmsIt) {
    EXPECT_EQ(GreenCalls(), "1");
    EXPECT_EQ(panel->CurrentBid(), 1);
    OpenCallRequest();
    panel->OnOkClick();
    EXPECT_EQ(reports, 1);
    EXPECT_EQ(reportedIndex, 0);
    EXPECT_EQ(player->calledTricks, 1);
}

TEST_F(PlayerBidManagerTest, TapsMoveTheSelectionAndOkResetsItToOne) {
    OpenCallRequest();
    Tap(3);
    EXPECT_EQ(GreenCalls(), "3");
    Tap(5);
    EXPECT_EQ(GreenCalls(), "5");
    Tap(5);
    EXPECT_EQ(GreenCalls(), "5") << "tapping the selected call keeps it green";
    EXPECT_EQ(reports, 0) << "nothing is confirmed before OK";
    panel->OnOkClick();
    EXPECT_EQ(player->calledTricks, 5);
    EXPECT_EQ(reports, 1);
    EXPECT_EQ(GreenCalls(), "1");
    EXPECT_EQ(SpriteOf(5), red);
    EXPECT_EQ(panel->CurrentBid(), 1);
}

TEST_F(PlayerBidManagerTest, HintSelectsTheEstimateWithoutConfirming) {
    std::vector<CallBreakCard*> hand = Cards("S_A S_K S_Q S_J H_A H_2 H_3 D_2 D_3 D_4 C_2 C_3 C_4");
    player->SetCards(hand, Objects(hand));
    const int estimate = player->PlayerHintBidCall();
    // The estimate has to differ from the tapped call 2 and from the default 1; otherwise a green
    // 4 below would not prove that the hint moved the selection.
    ASSERT_EQ(estimate, 4);
    OpenCallRequest();
    Tap(2);
    panel->OnHintButtonClick();
    EXPECT_EQ(SpriteOf(2), red);
    EXPECT_EQ(GreenCalls(), "4");
    EXPECT_EQ(panel->CurrentBid(), 4);
    EXPECT_EQ(reports, 0);
    panel->OnOkClick();
    EXPECT_EQ(player->calledTricks, 4);
}

TEST_F(PlayerBidManagerTest, TheCallRequestSlidesThePanelInAndOkSlidesItOut) {
    OpenCallRequest();
    EXPECT_TRUE(backgroundObject->activeSelf());
    host.RunFor(1);
    EXPECT_NEAR(background->alpha, 0.1f, 1e-4);
    EXPECT_NEAR(contentHolder->anchoredPosition.y, 115, 1e-3);
    panel->OnOkClick();
    // Sampled 0.25 s and then 0.75 s after OK: the fade must outlast the first moment and be over
    // by the second, when the object is switched off too.
    host.RunFor(0.25);
    EXPECT_TRUE(backgroundObject->activeSelf()) << "still fading out";
    host.RunFor(0.5);
    EXPECT_FALSE(backgroundObject->activeSelf());
    EXPECT_NEAR(background->alpha, 0, 1e-4);
    EXPECT_NEAR(contentHolder->anchoredPosition.y, 1500, 1e-3);
}

TEST_F(PlayerBidManagerTest, AClosingPanelNoLongerTakesTouches) {
    // The backdrop covers the screen, as in the table scene.
    backgroundObject->GetComponent<RectTransform>()->Set({0, 0}, {1, 1}, {0.5f, 0.5f}, {0, 0}, {0, 0});
    // Gives the backdrop a graphic that a pointer can hit, so the open panel blocks a touch even
    // outside its body.
    backgroundObject->AddComponent<Image>();
    const Vec2 card{5, 5};  // a touch beside the panel's body, where the hand lies
    struct Moment {
        double afterOk;
        bool blocked;
    };
    // A negative afterOk means OK has not been pressed yet, the one moment that blocks. The others
    // count seconds from OK: at 0 no time has passed, and at 0.1 the backdrop is still active and
    // fading, yet the touch must already pass through.
    for (const Moment m : {Moment{-1, true}, Moment{0, false}, Moment{0.1, false}, Moment{0.4, false}}) {
        SCOPED_TRACE(m.afterOk);
        OpenCallRequest();
        host.RunFor(1);
        if (m.afterOk >= 0) {
            panel->OnOkClick();
            host.RunFor(m.afterOk);
        }
        EXPECT_EQ(UiSystem::IsPointerOverUi(card), m.blocked);
        // The open case is closed here, after its check, so that each pass ends with a closed
        // panel and the next request opens it afresh.
        if (m.afterOk < 0) panel->OnOkClick();
        host.RunFor(1);
        EXPECT_FALSE(UiSystem::IsPointerOverUi(card));
    }
}

TEST_F(PlayerBidManagerTest, ADisabledPanelDoesNotOpen) {
    panel->SetEnabled(false);
    OpenCallRequest();
    EXPECT_FALSE(backgroundObject->activeSelf());
    panel->SetEnabled(true);
    // The first request was never confirmed; a second one is raised so that the panel, enabled by
    // now, has an event to react to.
    player->SetPlayerCallCount(0, [](int) {});
    EXPECT_TRUE(backgroundObject->activeSelf());
}

class SliderControllerTest : public BidPanelTest {
protected:
    void SetUp() override {
        BidPanelTest::SetUp();
        container = Engine::CreateObject("SliderParent", canvas->transform());
        container->AddComponent<RectTransform>();
        Engine::BeginBuild();
        selector = Engine::CreateObject("Selector")->AddComponent<SliderController>();
        selector->sliderParent = container;
        selector->player = player;
        selector->bidButtons = buttons;
        selector->greenSprite = green;
        selector->redSprite = red;
        Engine::EndBuild();
        // Capturing has to begin before the step, because the first selection is painted, and
        // logged at error level, while the selector starts.
        LogCapture startLog;
        host.Step();
        EXPECT_TRUE(startLog.Contains(LogLevel::Error, "Here Changing Button Sprite"));
    }
    SceneObject* container = nullptr;
    SliderController* selector = nullptr;
};

TEST_F(SliderControllerTest, TapsLogAndMoveTheSelection) {
    EXPECT_EQ(GreenCalls(), "1");
    LogCapture log;
    Tap(6);
    EXPECT_EQ(GreenCalls(), "6");
    // The capture began after start-up, so these two lines belong to the tap alone: the sprite
    // change is logged first, the click second. The size is asserted before the lines are indexed.
    const auto lines = log.Lines();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].text, "Here Changing Button Sprite");
    EXPECT_EQ(lines[1].text, "ButtonClick");
    EXPECT_EQ(lines[0].level, LogLevel::Error);
    EXPECT_EQ(lines[1].level, LogLevel::Error);
}

// Unlike PlayerBidManager, this picker keeps its selection after OK: call 7 stays green and
// current, and the container is hidden at once, with no time run.
TEST_F(SliderControllerTest, OkConfirmsAndHidesWithoutResetting) {
    OpenCallRequest();
    Tap(7);
    selector->OnOkClick();
    EXPECT_EQ(reports, 1);
    EXPECT_EQ(player->calledTricks, 7);
    EXPECT_FALSE(container->activeSelf());
    EXPECT_EQ(GreenCalls(), "7");
    EXPECT_EQ(selector->CurrentBid(), 7);
}
