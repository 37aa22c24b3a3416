#pragma once
#include <string>

#include "AudioClips.h"
#include "platform/AppContext.h"
#include "platform/Component.h"

// The seven named sounds of a scene. The holder created last is the instance.
class UiAudioClips : public Component {
public:
    static Ref<UiAudioClips>& instance() { return AppContext::Current().Part<Ref<UiAudioClips>>(); }

    AudioClips BUTTON_CLICK;
    AudioClips CARD_PLAYING_SOUND;
    AudioClips GAME_WIN;
    AudioClips CARD_SHUFFLE;
    AudioClips CARD_DEAL;
    AudioClips GAME_LOSE;
    AudioClips TRICK_WIN;

    void Awake() override;
    // Fills the seven records with the app's clips and volumes.
    void LoadDefaultClips();
    // The app's clip of that name ("button_click", ...), or null when unknown.
    static const AudioClip* FindClip(const std::string& name);
};
