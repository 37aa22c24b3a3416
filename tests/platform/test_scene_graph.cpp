/*
 * Checks how transforms combine along a parent chain, how Euler angles and quaternions convert,
 * and how child order, templates and active state follow changes of parent. The first tests build
 * a few objects and compare them with numbers worked out by hand. The last one applies 600 random
 * changes and, after each, compares the engine's active and enabled state with a fresh walk up the
 * parents. Its seed is fixed, so a failing step can be reached again.
 */
#include <glm/gtc/epsilon.hpp>

#include "EngineFixture.h"
#include "platform/Transform.h"

namespace {
void ExpectNear(Vec3 a, Vec3 b, float eps = 1e-4f) {
    EXPECT_NEAR(a.x, b.x, eps);
    EXPECT_NEAR(a.y, b.y, eps);
    EXPECT_NEAR(a.z, b.z, eps);
}
}  // namespace

using TransformTest = EngineTest;

TEST_F(TransformTest, ChildWorldPlacementFollowsParentPositionRotationAndScale) {
    auto* parent = Engine::CreateObject("parent");
    parent->transform()->SetPosition({10, 0, 0});
    parent->transform()->SetEulerAngles({0, 90, 0});
    parent->transform()->SetLocalScale({2, 2, 2});
    auto* child = Engine::CreateObject("child", parent->transform());
    // Scale acts first and gives (2, 0, 0), the turn makes that (0, 0, -2), and the parent's
    // position is added last, giving (10, 0, -2).
    child->transform()->SetLocalPosition({1, 0, 0});
    // Y by 90 turns +X into -Z in this frame.
    ExpectNear(child->transform()->position(), {10, 0, -2});
    ExpectNear(child->transform()->lossyScale(), {2, 2, 2});
}

TEST_F(TransformTest, ReparentingKeepsTheWorldPlacement) {
    auto* a = Engine::CreateObject("a");
    a->transform()->SetPosition({3, 4, 5});
    a->transform()->SetEulerAngles({0, 45, 0});
    auto* b = Engine::CreateObject("b");
    b->transform()->SetPosition({-1, 2, 7});
    b->transform()->SetEulerAngles({30, 10, 80});
    b->transform()->SetLocalScale({0.5f, 0.5f, 0.5f});
    // Taken before the parent changes, as SetParent has to work out new local values that give
    // this same world placement.
    const Vec3 pos = b->transform()->position();
    const Quat rot = b->transform()->rotation();
    b->transform()->SetParent(a->transform());
    ExpectNear(b->transform()->position(), pos);
    // A quaternion and its negative are the same rotation, so the dot product may be 1 or -1; the
    // absolute value accepts both.
    EXPECT_NEAR(std::abs(glm::dot(b->transform()->rotation(), rot)), 1.0f, 1e-5f);
    ExpectNear(b->transform()->lossyScale(), {0.5f, 0.5f, 0.5f});
    EXPECT_EQ(a->transform()->childCount(), 1);
    EXPECT_EQ(a->transform()->GetChild(0), b->transform());
}

TEST_F(TransformTest, EulerAnglesApplyZThenXThenY) {
    // A card's face looks along local -Z: (90, y, z) faces up, (-90, y, z) faces down.
    const Vec3 faceUp = EulerToQuat({90, 90, -9}) * Vec3(0, 0, -1);
    // Only the X angle decides where the face looks. The Z turn leaves (0, 0, -1) alone, the X
    // turn by 90 or -90 takes it to (0, 1, 0) or (0, -1, 0), and the Y turn leaves that alone.
    const Vec3 faceDown = EulerToQuat({-90, 90, 0}) * Vec3(0, 0, -1);
    ExpectNear(faceUp, {0, 1, 0});
    ExpectNear(faceDown, {0, -1, 0});
    // Ry * Rx * Rz: the Z turn is applied first.
    const Quat q = EulerToQuat({30, 40, 50});
    const Quat manual = glm::angleAxis(glm::radians(40.f), Vec3(0, 1, 0)) *
                        glm::angleAxis(glm::radians(30.f), Vec3(1, 0, 0)) *
                        glm::angleAxis(glm::radians(50.f), Vec3(0, 0, 1));
    EXPECT_NEAR(std::abs(glm::dot(q, manual)), 1.0f, 1e-6f);
}

TEST_F(TransformTest, EulerAnglesReadBackInZeroTo360) {
    const Vec3 cases[] = {{30, 40, 50}, {-30, 200, -10}, {10, 350, 359}, {0, 0, 0}};
    for (const Vec3 e : cases) {
        const Vec3 back = QuatToEuler(EulerToQuat(e));
        // Compares rotations, not angles, because different triples can mean the same turn: -30
        // may not come back as 330 with the other two unchanged.
        EXPECT_NEAR(std::abs(glm::dot(EulerToQuat(back), EulerToQuat(e))), 1.0f, 1e-5f);
        for (int i = 0; i < 3; ++i) {
            EXPECT_GE(back[i], 0.0f);
            // The range is half open, so a full turn has to read as 0 and not as 360.
            EXPECT_LT(back[i], 360.0f);
        }
    }
}

TEST_F(TransformTest, SiblingOrderAndFirstChildFollowReparenting) {
    auto* holder = Engine::CreateObject("holder");
    auto* first = Engine::CreateObject("first", holder->transform());
    auto* second = Engine::CreateObject("second", holder->transform());
    EXPECT_EQ(second->transform()->GetSiblingIndex(), 1);
    // Detaching closes the gap, so second moves up to index 0. Coming back puts first at the end,
    // not in its old place.
    first->transform()->SetParent(nullptr);
    EXPECT_EQ(holder->transform()->GetChild(0), second->transform());
    first->transform()->SetParent(holder->transform());
    EXPECT_EQ(holder->transform()->GetChild(1), first->transform());
    EXPECT_EQ(holder->transform()->Find("first"), first->transform());
}

TEST_F(TransformTest, TemplateIsInstantiatedAtPositionAndRotationUnderParent) {
    auto* parent = Engine::CreateObject("parent");
    parent->transform()->SetPosition({5, 0, 0});
    // The template is a function that builds a new tree and returns its root, so each Instantiate
    // gives separate objects.
    ObjectTemplate card = [] {
        auto* root = Engine::CreateObject("card");
        Engine::CreateObject("back", root->transform());
        return root;
    };
    auto* a = Engine::Instantiate(card, {1, 2, 3}, EulerToQuat({0, 90, 0}), parent->transform());
    // The quaternion is written with w first, so this is the identity rotation.
    auto* b = Engine::Instantiate(card, {0, 0, 0}, Quat(1, 0, 0, 0), nullptr);
    EXPECT_NE(a, b);
    ExpectNear(a->transform()->position(), {1, 2, 3});
    // The position given to Instantiate is in world space: under a parent at x = 5, world x = 1
    // becomes local x = -4.
    ExpectNear(a->transform()->localPosition(), {-4, 2, 3});
    EXPECT_EQ(a->transform()->parent(), parent->transform());
    EXPECT_EQ(a->transform()->GetChild(0)->gameObject()->name, "back");
}

TEST_F(TransformTest, ActiveInHierarchyFollowsEveryAncestor) {
    auto* root = Engine::CreateObject("root");
    auto* child = Engine::CreateObject("child", root->transform());
    root->SetActive(false);
    // Hiding the parent leaves the child's own flag alone, which is how the child comes back by
    // itself when the parent is shown.
    EXPECT_TRUE(child->activeSelf());
    EXPECT_FALSE(child->activeInHierarchy());
    root->SetActive(true);
    EXPECT_TRUE(child->activeInHierarchy());
}

namespace {
// Tracks whether the engine has it enabled.
class EnableProbe : public Component {
public:
    // Starts false, so a probe created under a hidden parent is right only as long as OnEnable has
    // not been called.
    bool on = false;
    void OnEnable() override { on = true; }
    void OnDisable() override { on = false; }
};

bool ActiveUpTheChain(const SceneObject* o) {
    // The walk starts at the object's own transform, so its own flag counts too. It reads only
    // activeSelf, which keeps it independent of the activeInHierarchy value it is compared with.
    for (const Transform* t = o->transform(); t; t = t->parent())
        if (!t->gameObject()->activeSelf()) return false;
    return true;
}
}  // namespace

// Activation, re-parenting (also into and out of hidden branches), creation inside
// a build and deferred destruction, mixed at random: after every change each
// object's active state, and each component's enabled state, is what a walk up
// its ancestors says.
TEST_F(TransformTest, ActiveInHierarchyMatchesItsAncestorsThroughAnyChange) {
    std::vector<Ref<SceneObject>> objects;
    uint32_t state = 12345;
    auto next = [&state](uint32_t n) {
        state = state * 1664525u + 1013904223u;
        // Unsigned overflow wraps, which the generator relies on. The low bits of such a generator
        // repeat quickly, so they are shifted out before the remainder is taken. n must not be 0.
        return (state >> 8) % n;
    };
    // The check for an empty list also keeps next from dividing by zero.
    auto pick = [&]() -> SceneObject* { return objects.empty() ? nullptr : objects[next(objects.size())].get(); };
    auto make = [&](SceneObject* parent) {
        SceneObject* o = Engine::CreateObject("o" + std::to_string(objects.size()), parent ? parent->transform() : nullptr);
        o->AddComponent<EnableProbe>();
        objects.push_back(o);
    };
    for (int step = 0; step < 600; ++step) {
        // With fewer than 4 objects next(1) can only give 0, so an object is created. The other
        // cases can therefore use pick() without a null check.
        switch (next(objects.size() < 4 ? 1 : 6)) {
            case 0: make(next(3) == 0 ? nullptr : pick()); break;
            case 1:
            case 2: pick()->SetActive(next(2) == 0); break;
            case 3: {
                // The two picks are independent, so the parent may be the object itself or
                // something below it. ActiveUpTheChain ends only if the chain still has a root
                // afterwards.
                SceneObject* parent = next(4) == 0 ? nullptr : pick();
                pick()->transform()->SetParent(parent ? parent->transform() : nullptr, next(2) == 0);
                break;
            }
            case 4: {  // a batch: components are created when it ends
                Engine::BeginBuild();
                SceneObject* parent = pick();
                make(parent);
                // The flag changes while the build is still open, so the probe has to end up with
                // the state that holds when the batch closes. The next object goes below this one,
                // which may be hidden by then.
                objects.back()->SetActive(next(2) == 0);
                make(objects.back().get());
                Engine::EndBuild();
                break;
            }
            case 5: {
                SceneObject* gone = pick();
                Engine::Destroy(gone);
                // Destruction is deferred, so the refs turn empty only after this step. All empty
                // ones are then swept out, not just the one for gone.
                host.Step();
                std::erase_if(objects, [](const Ref<SceneObject>& o) { return !o; });
                break;
            }
        }
        // Checks all objects after each step, because one change can switch a whole branch.
        for (const auto& ref : objects) {
            SceneObject* o = ref.get();
            ASSERT_EQ(o->activeInHierarchy(), ActiveUpTheChain(o)) << o->name << " at step " << step;
            ASSERT_EQ(o->GetComponent<EnableProbe>()->on, ActiveUpTheChain(o)) << o->name << " at step " << step;
        }
    }
}
