/*
 * Gives the presentation tests a common world: the audio objects are created inside one build
 * block, and factory helpers then make cards, decks and bare marker objects. Derived fixtures run
 * this SetUp first, add their own objects, and move time forward through host. Helper comparisons
 * take a tolerance, because animated positions and rotations rarely match bit for bit.
 */
#pragma once
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/Audio.h"
#include "platform/Engine.h"
#include "platform/EngineFixture.h"
#include "platform/HeadlessHost.h"
#include "platform/Renderer.h"
#include "platform/SceneObject.h"
#include "shell/AudioManager.h"
#include "shell/UiAudioClips.h"

// A clean world with the sound services live (so clip plays can be counted) and
// card objects shaped like the table's: a face renderer and three children.
class TableFixture : public FreshWorldTest {
protected:
    void SetUp() override {
        FreshWorldTest::SetUp();
        AudioLog::Reset();
        Engine::BeginBuild();
        Engine::CreateObject("AudioManager")->AddComponent<AudioManager>();
        Engine::CreateObject("Clips")->AddComponent<UiAudioClips>()->LoadDefaultClips();
        Engine::EndBuild();
    }

    SceneObject* Card(const std::string& name, Vec3 at = {0, 0, 0}) {
        SceneObject* card = Engine::CreateObject(name);
        card->AddComponent<MeshRenderer>()->sharedMaterial = &material;
        // Tests reach these children by index, so the order matters: 0 is Back, 1 is Shadow, 2 is
        // Frame. Only Frame starts switched off.
        for (const char* child : {"Back", "Shadow", "Frame"}) Engine::CreateObject(child, card->transform());
        card->transform()->GetChild(2)->gameObject()->SetActive(false);
        card->transform()->SetPosition(at);
        return card;
    }
    std::vector<SceneObject*> Deck(int count) {
        std::vector<SceneObject*> deck;
        for (int i = 0; i < count; ++i) deck.push_back(Card("Card" + std::to_string(i), {0.1f * i, 0, 1}));
        return deck;
    }
    SceneObject* Spot(const std::string& name, Vec3 at, Vec3 euler = {0, 0, 0}) {
        SceneObject* spot = Engine::CreateObject(name);
        spot->transform()->SetPosition(at);
        spot->transform()->SetEulerAngles(euler);
        return spot;
    }
    static bool ChildShown(SceneObject* card, int child) {
        return card->transform()->GetChild(child)->gameObject()->activeSelf();
    }
    static bool Near(Vec3 a, Vec3 b, float eps = 1e-4f) { return glm::length(a - b) < eps; }
    // A quaternion and its negative describe the same rotation, hence the absolute value. The
    // limit 0.9999 lets the two differ by about 1.6 degrees.
    static bool SameRotation(Quat a, Quat b) { return std::abs(glm::dot(a, b)) > 0.9999f; }

    // One material serves every card, so a change written to it would show on all of them.
    Material material;
    HeadlessHost host;
};
