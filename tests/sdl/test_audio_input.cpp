/*
 * Checks that a synthesised sound loads through SDL's own WAV reader and that SDL events come out
 * right as game input. The event tests hand made-up events to SdlHost::Translate with a
 * points-to-pixels scale and a picture size, call Input::BeginFrame to make the queued events
 * readable, and close with Input::EndFrame. Input is reached through static calls, so the fixture
 * resets it before and after each test to keep one test's events out of the next.
 */
#include <gtest/gtest.h>

#include <SDL.h>

#include <cmath>

#include "art/SoundSynth.h"
#include "hosts/sdl/SdlHost.h"
#include "platform/AppContext.h"
#include "platform/Audio.h"
#include "platform/Engine.h"
#include "platform/Input.h"

TEST(SoundSynth, WavFilesAreLoadableBySdl) {
    const auto wav = SoundSynth::ToWav(SoundSynth::Make("card_deal"));
    SDL_AudioSpec spec{};
    Uint8* buffer = nullptr;
    Uint32 length = 0;
    // The 1 tells SDL to close the stream itself, but the bytes stay owned by wav, which must
    // outlive this call.
    ASSERT_NE(SDL_LoadWAV_RW(SDL_RWFromConstMem(wav.data(), static_cast<int>(wav.size())), 1, &spec, &buffer, &length),
              nullptr)
        << SDL_GetError();
    EXPECT_EQ(spec.freq, SoundSynth::kSampleRate);
    EXPECT_EQ(spec.channels, 1);
    // SDL reports bytes while Make counts samples, so 16-bit mono gives two bytes for each sample.
    EXPECT_EQ(length, SoundSynth::Make("card_deal").size() * 2);
    SDL_FreeWAV(buffer);
}

namespace {
class EventTranslation : public ::testing::Test {
protected:
    void SetUp() override {
        Engine::Reset();
        AppContext::InstallFresh();
        Input::Reset();
    }
    void TearDown() override { Input::Reset(); }
    // Fills only the button member of the event union, so type must be a mouse button event.
    static SDL_Event Mouse(Uint32 type, int x, int y, Uint32 which = 0) {
        SDL_Event e{};
        e.type = type;
        e.button.which = which;
        e.button.button = SDL_BUTTON_LEFT;
        e.button.x = x, e.button.y = y;
        return e;
    }
    static SDL_Event Key(SDL_Keycode key) {
        SDL_Event e{};
        e.type = SDL_KEYDOWN;
        e.key.keysym.sym = key;
        return e;
    }
};
}  // namespace

TEST_F(EventTranslation, MousePressesArriveInPixelsScaledFromWindowPoints) {
    SdlHost::Translate(Mouse(SDL_MOUSEBUTTONDOWN, 100, 50), {2, 2}, {1600, 900});
    // Both events are queued before one BeginFrame, so a click shorter than a frame must still
    // report its press and its release.
    SdlHost::Translate(Mouse(SDL_MOUSEBUTTONUP, 101, 50), {2, 2}, {1600, 900});
    Input::BeginFrame();
    EXPECT_TRUE(Input::GetMouseButtonDown(0));
    EXPECT_TRUE(Input::GetMouseButtonUp(0));
    ASSERT_EQ(Input::FrameEvents().size(), 2u);
    EXPECT_EQ(Input::FrameEvents()[0].position, Vec2(200, 100));
    Input::EndFrame();
}

TEST_F(EventTranslation, TouchCountsOnceEvenWhenSdlAlsoSendsItsMouseCopy) {
    SDL_Event finger{};
    finger.type = SDL_FINGERDOWN;
    // SDL gives finger positions as fractions of the window: 0.5 * 800 = 400 and 0.25 * 480 = 120,
    // the same spot as the mouse copy below.
    finger.tfinger.x = 0.5f, finger.tfinger.y = 0.25f;
    SdlHost::Translate(finger, {1, 1}, {800, 480});
    SdlHost::Translate(Mouse(SDL_MOUSEBUTTONDOWN, 400, 120, SDL_TOUCH_MOUSEID), {1, 1}, {800, 480});
    Input::BeginFrame();
    ASSERT_EQ(Input::FrameEvents().size(), 1u);
    EXPECT_EQ(Input::FrameEvents()[0].position, Vec2(400, 120));
    Input::EndFrame();
}

TEST_F(EventTranslation, EscapeAndThePhoneBackKeyBothMeanEscape) {
    for (SDL_Keycode key : {SDLK_ESCAPE, SDLK_AC_BACK}) {
        SdlHost::Translate(Key(key), {1, 1}, {800, 480});
        Input::BeginFrame();
        EXPECT_TRUE(Input::GetKeyDown(KeyCode::Escape)) << key;
        Input::EndFrame();
    }
    // Also shows that the Escape presses of the earlier frames were dropped, or this check would
    // fail.
    SdlHost::Translate(Key(SDLK_a), {1, 1}, {800, 480});
    Input::BeginFrame();
    EXPECT_FALSE(Input::GetKeyDown(KeyCode::Escape));
    Input::EndFrame();
}

TEST_F(EventTranslation, RightClicksAreNotTouches) {
    SDL_Event e = Mouse(SDL_MOUSEBUTTONDOWN, 10, 10);
    e.button.button = SDL_BUTTON_RIGHT;
    SdlHost::Translate(e, {1, 1}, {800, 480});
    EXPECT_FALSE(Input::HasQueuedEvents());
}
