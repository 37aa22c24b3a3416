#pragma once
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/AppContext.h"
#include "platform/Component.h"
#include "platform/Engine.h"
#include "platform/HeadlessHost.h"
#include "platform/SceneObject.h"

// A clean world per test (reset again after it) on a 1280x720 screen: the base of
// the fixtures that build objects.
class FreshWorldTest : public ::testing::Test {
protected:
    void SetUp() override {
        Engine::Reset();
        AppContext::InstallFresh();
        Screen::width = 1280;
        Screen::height = 720;
    }
    void TearDown() override { Engine::Reset(); AppContext::InstallFresh(); }
};

// A fresh world with a headless host at 60 frames per second.
class EngineTest : public FreshWorldTest {
protected:
    HeadlessHost host;
    // Outlives the objects that write to it (they are destroyed in TearDown).
    std::vector<std::string> journal;
};

// Records its lifecycle calls into a shared journal, as "name:Call".
class Journaled : public Component {
public:
    explicit Journaled(std::vector<std::string>* journal, std::string tag) : journal(journal), tag(std::move(tag)) {}
    std::vector<std::string>* journal;
    std::string tag;
    void Awake() override { Note("Awake"); }
    void OnEnable() override { Note("OnEnable"); }
    void Start() override { Note("Start"); }
    void Update() override { Note("Update"); }
    void LateUpdate() override { Note("LateUpdate"); }
    void OnDisable() override { Note("OnDisable"); }
    void OnDestroy() override { Note("OnDestroy"); }
    void Note(const char* what) { journal->push_back(tag + ":" + what); }
};
