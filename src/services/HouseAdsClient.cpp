/*
 * Shows built-in banner and interstitial ads drawn with the engine's own UI objects. The client
 * and its ads share one State, which holds the two root canvases, the load delay and the count of
 * loads to fail. LoadAd settles at once whether the load will fail and starts a PendingLoad; when
 * the delay ends, a banner puts itself on screen, while an interstitial only becomes loaded and
 * waits for Show. Closing an interstitial raises OnAdClosed, whereas Destroy ends either kind of
 * ad silently and for good.
 */
#include "HouseAdsClient.h"

#include <algorithm>

#include "platform/Engine.h"
#include "platform/MainThread.h"
#include "platform/SceneObject.h"
#include "platform/Texture.h"
#include "platform/Transform.h"
#include "platform/Tween.h"
#include "platform/Ui.h"
#include "platform/VariantPref.h"

struct HouseAdsClient::State {
    double loadDelay = 0.25;
    int failingLoads = 0;
    Ref<SceneObject> overlay;
    Ref<SceneObject> bannerLayer;

    // True when a load starting now fails (and counts it).
    bool TakeFailure() {
        if (failingLoads == 0) return false;
        // A positive count runs down to 0, while a negative one is left alone and so fails every
        // load. After FailLoads(2), two loads fail and the third succeeds.
        if (failingLoads > 0) --failingLoads;
        return true;
    }
    Transform* Overlay() {
        // Built on first use and again whenever the reference is empty; DontDestroyOnLoad keeps
        // the canvas across scene changes.
        if (!overlay) {
            SceneObject* root = Engine::CreateObject("AdOverlayCanvas");
            auto* canvas = root->AddComponent<Canvas>();
            canvas->sortingOrder = 100;
            Engine::DontDestroyOnLoad(root);
            overlay = root;
        }
        return overlay->transform();
    }
    // The banner's own canvas, drawn under the scenes' canvases: the table's
    // dialogs dim it like the rest of the table, and it covers none of them.
    Transform* BannerLayer() {
        if (!bannerLayer) {
            SceneObject* root = Engine::CreateObject("AdBannerCanvas");
            auto* canvas = root->AddComponent<Canvas>();
            canvas->sortingOrder = -10;
            Engine::DontDestroyOnLoad(root);
            bannerLayer = root;
        }
        return bannerLayer->transform();
    }
};

namespace {
using State = HouseAdsClient::State;

RectTransform* AddRect(SceneObject* obj, Vec2 anchorMin, Vec2 anchorMax, Vec2 pivot, Vec2 size, Vec2 position) {
    auto* rect = obj->AddComponent<RectTransform>();
    rect->Set(anchorMin, anchorMax, pivot, size, position);
    return rect;
}

Image* AddImage(SceneObject* obj, const std::string& sprite, Color color) {
    auto* image = obj->AddComponent<Image>();
    if (!sprite.empty()) image->sprite = TextureRegistry::Get(sprite);
    image->color = color;
    return image;
}

// Scales the ad's picture down (never up) to fit its canvas with a margin and keeps
// the close control, at its own size, in the picture's top-right corner, so it stays
// on screen in any window shape; refits when the window changes.
class FitArt : public Component {
public:
    Vec2 size{1280, 720};
    RectTransform* close = nullptr;  // centred anchors, in the picture's parent
    void Start() override { Fit(); }
    void Update() override { Fit(); }

private:
    void Fit() {
        const auto* rect = gameObject()->GetComponent<RectTransform>();
        const Canvas* canvas = rect ? rect->RootCanvas() : nullptr;
        if (!canvas) return;
        // Leaves 24 units free on each side. A canvas of 1024 by 600 has room for 976 by 552, so
        // the scale is the smaller of 0.7625 and about 0.767, which is 0.7625. The lower limit of
        // 0.05 keeps the scale positive when the canvas is smaller than the margin.
        const Vec2 room = canvas->Size() - Vec2{48, 48};
        const float s = std::clamp(std::min(room.x / size.x, room.y / size.y), 0.05f, 1.0f);
        if (transform()->localScale().x != s) transform()->SetLocalScale({s, s, 1});
        // From the picture's centre, half its scaled size leads to the corner, then half the
        // button and 12 units lead back inside. At full scale that is 640 - 65 - 12 = 563 across
        // and 360 - 65 - 12 = 283 up.
        if (close) close->anchoredPosition = size * s / 2.0f - close->sizeDelta / 2.0f - Vec2{12, 12};
    }
};

// A load that completes (or fails) after a delay; cancelled by Destroy().
class PendingLoad {
public:
    // Each start takes a new ticket, so a later Start or Cancel makes the earlier delay do nothing
    // when it ends.
    void Start(double delay, std::function<void()> done) {
        const int ticket = ++generation;
        Tweens::Delay(delay, [this, alive = std::weak_ptr<int>(token), ticket, done = std::move(done)] {
            // The expiry must be tested first: once the owner is gone, reading generation through
            // this would touch freed memory.
            if (alive.expired() || ticket != generation) return;
            done();
        });
    }
    void Cancel() { ++generation; }

private:
    std::shared_ptr<int> token = std::make_shared<int>(0);
    int generation = 0;
};

class HouseBanner : public BannerView {
public:
    HouseBanner(std::shared_ptr<State> client, std::string id) : client(std::move(client)), id(std::move(id)) {}
    ~HouseBanner() override { RemoveView(); }
    void LoadAd() override {
        if (destroyed) return;
        // The outcome is settled here, so failures are used up in the order the loads start. A
        // failed banner load is not reported and leaves an earlier banner up.
        const bool fail = client->TakeFailure();
        load.Start(client->loadDelay, [this, fail] {
            if (!fail) ShowView();
        });
    }
    void Destroy() override {
        destroyed = true;
        load.Cancel();
        RemoveView();
    }
    bool IsLoaded() const override { return static_cast<bool>(view); }
    const std::string& AdUnitId() const override { return id; }

private:
    void ShowView() {
        RemoveView();
        SceneObject* strip = Engine::CreateObject("BannerAd", client->BannerLayer());
        AddRect(strip, {0.5f, 1}, {0.5f, 1}, {0.5f, 1}, {800, 90}, {0, 0});
        AddImage(strip, "ui_panel", Color{0.12f, 0.16f, 0.38f, 1});
        // The house ad tells of the variant not being played.
        SceneObject* line = Engine::CreateObject("BannerAdText", strip->transform());
        AddRect(line, {0, 0}, {1, 1}, {0.5f, 0.5f}, {0, 0}, {0, 0});
        auto* text = line->AddComponent<Text>();
        text->text = !VariantPref::IsCallBridge() ? "CALL BRIDGE \xE2\x99\xA0 Try it next: first to 30 wins!"
                                                  : "CALL BREAK \xE2\x99\xA0 Try it next: five rounds, spades trump!";
        text->fontSize = 28;
        text->bold = true;
        text->color = Color{1.0f, 0.85f, 0.3f, 1};
        view = strip;
    }
    void RemoveView() {
        if (auto* v = view.get()) Engine::Destroy(v);
        view.reset();
    }
    std::shared_ptr<State> client;
    std::string id;
    bool destroyed = false;
    PendingLoad load;
    Ref<SceneObject> view;
};

class HouseInterstitial : public InterstitialAd, public std::enable_shared_from_this<HouseInterstitial> {
public:
    HouseInterstitial(std::shared_ptr<State> client, std::string id) : client(std::move(client)), id(std::move(id)) {}
    void LoadAd() override {
        if (destroyed) return;
        const bool fail = client->TakeFailure();
        load.Start(client->loadDelay, [this, fail] {
            auto self = shared_from_this();  // a handler may drop the last owner
            if (fail) {
                OnAdFailedToLoad.Raise(this, {"House ad: no fill"});
            } else {
                loaded = true;
            }
        });
    }
    bool IsLoaded() const override { return loaded && !destroyed; }
    bool IsShowing() const override { return static_cast<bool>(panel); }
    void Close() override {
        SceneObject* view = panel.get();
        if (!view) return;
        Engine::Destroy(view);
        Closed();
    }
    void Show() override {
        if (!IsLoaded() || panel) return;
        // One load pays for one showing; the next needs another LoadAd.
        loaded = false;
        BuildPanel();
    }
    // Unlike Close, this raises no OnAdClosed, and a load still under way ends without an event.
    void Destroy() override {
        destroyed = true;
        loaded = false;
        load.Cancel();
        if (auto* p = panel.get()) Engine::Destroy(p);
        panel.reset();
    }
    const std::string& AdUnitId() const override { return id; }

private:
    void BuildPanel() {
        SceneObject* root = Engine::CreateObject("InterstitialAd", client->Overlay());
        AddRect(root, {0, 0}, {1, 1}, {0.5f, 0.5f}, {0, 0}, {0, 0});
        AddImage(root, "", Color{0, 0, 0, 0.88f});  // takes every touch behind it
        SceneObject* art = Engine::CreateObject("InterstitialArt", root->transform());
        AddRect(art, {0.5f, 0.5f}, {0.5f, 0.5f}, {0.5f, 0.5f}, {1280, 720}, {0, 0});
        AddImage(art, "ui_interstitial_ad", Color::White());
        auto* fit = art->AddComponent<FitArt>();
        SceneObject* close = Engine::CreateObject("InterstitialClose", root->transform());
        // The button is a sibling of the picture, not its child, so the picture's scaling leaves
        // its size alone; FitArt moves it instead.
        fit->close = AddRect(close, {0.5f, 0.5f}, {0.5f, 0.5f}, {0.5f, 0.5f}, {130, 130}, {0, 0});
        AddImage(close, "ui_icon_close", Color::White());
        auto* button = close->AddComponent<Button>();
        // The panel belongs to the scene and may outlive the ad. The listener therefore holds the
        // ad weakly and can still remove the panel when the ad is gone, in which case no event is
        // raised.
        button->AddListener([weak = weak_from_this(), view = Ref<SceneObject>(root)] {
            if (auto* v = view.get()) Engine::Destroy(v);
            if (auto ad = weak.lock()) ad->Closed();
        });
        panel = root;
    }
    void Closed() {
        auto self = shared_from_this();
        // Cleared before the event, so a handler sees IsShowing as false and may load or show
        // again. The self pointer keeps the ad alive while handlers run.
        panel.reset();
        OnAdClosed.Raise(this, {});
    }
    std::shared_ptr<State> client;
    std::string id;
    bool loaded = false;
    bool destroyed = false;
    PendingLoad load;
    Ref<SceneObject> panel;
};
}  // namespace

HouseAdsClient::HouseAdsClient() : state(std::make_shared<State>()) {}

void HouseAdsClient::Initialize(std::function<void()> onComplete) {
    // Posted although nothing needs preparing, so onComplete does not run inside this call.
    if (onComplete) MainThread::Post(std::move(onComplete));
}

std::shared_ptr<BannerView> HouseAdsClient::CreateBanner(const std::string& adUnitId) {
    return std::make_shared<HouseBanner>(state, adUnitId);
}

std::shared_ptr<InterstitialAd> HouseAdsClient::CreateInterstitial(const std::string& adUnitId) {
    return std::make_shared<HouseInterstitial>(state, adUnitId);
}

// A null root makes the next Overlay call build its own canvas. Panels already shown stay where
// they are.
void HouseAdsClient::SetOverlay(SceneObject* canvasRoot) { state->overlay = canvasRoot; }

Transform* HouseAdsClient::Overlay() { return state->Overlay(); }


void HouseAdsClient::FailLoads(int count) { state->failingLoads = count; }
