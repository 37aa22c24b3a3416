#pragma once
#include <vector>

#include "AudioClips.h"
#include "UiAudioClips.h"
#include "platform/AppContext.h"
#include "platform/Audio.h"
#include "platform/Component.h"

// Plays one-shot clips from a pool of audio sources (children of its object)
// that grows only when every source is busy. One live instance per run.
class AudioManager : public Component {
public:
    static Ref<AudioManager>& instance() { return AppContext::Current().Part<Ref<AudioManager>>(); }
    // The sound switch.
    bool playSound = true;

    void Awake() override;
    // Plays the record's clip at its volume when playSound is on.
    void PlayAudioClip(const AudioClips& _clip);
    // Plays the clip once at the volume on an idle source, whatever playSound says.
    AudioSource* PlayAudioClip(const AudioClip* _clip, float _volume);
    int PoolSize() const { return static_cast<int>(audioSources.size()); }

    // Plays the named sound of the live UiAudioClips through the live manager;
    // nothing when either is missing. E.g. PlayShared(&UiAudioClips::BUTTON_CLICK).
    static void PlayShared(AudioClips UiAudioClips::*which);

private:
    AudioSource* GetAvailableAudioSource();
    AudioSource* AddNewAudioSource();
    std::vector<Ref<AudioSource>> audioSources;
};
