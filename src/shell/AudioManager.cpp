/*
 * Plays each one-shot clip on the first idle source of a pool and adds a source when none is idle,
 * so overlapping sounds do not have to share one.
 */
#include "AudioManager.h"

#include "platform/Engine.h"
#include "platform/KeptInstance.h"
#include "platform/SceneObject.h"

void AudioManager::Awake() { KeepSingleInstance(instance(), this); }

void AudioManager::PlayAudioClip(const AudioClips& _clip) {
    if (playSound) PlayAudioClip(_clip.Clip, _clip.Volume);
}

AudioSource* AudioManager::PlayAudioClip(const AudioClip* _clip, float _volume) {
    AudioSource* source = GetAvailableAudioSource();
    source->PlayOneShot(_clip, _volume);
    return source;
}

AudioSource* AudioManager::GetAvailableAudioSource() {
    // A Ref whose get() is null is skipped but stays in the vector, so PoolSize still counts it.
    for (const auto& source : audioSources)
        if (auto* s = source.get(); s && !s->isPlaying()) return s;
    return AddNewAudioSource();
}

AudioSource* AudioManager::AddNewAudioSource() {
    SceneObject* child = Engine::CreateObject("AudioSource", transform());
    auto* source = child->AddComponent<AudioSource>();
    audioSources.push_back(source);
    return source;
}

void AudioManager::PlayShared(AudioClips UiAudioClips::*which) {
    AudioManager* manager = instance().get();
    UiAudioClips* clips = UiAudioClips::instance().get();
    if (manager && clips) manager->PlayAudioClip(clips->*which);
}
