#pragma once
#include <string>

#include "Component.h"

// A sound asset known by name and length; a backend holds the samples.
struct AudioClip {
    std::string name;
    double length = 0.2;  // seconds
};

// Where sounds go: the window backend plays them, headless runs keep none.
class AudioOutput {
public:
    virtual ~AudioOutput() = default;
    virtual void PlayOneShot(int sourceId, const AudioClip& clip, float volume) = 0;
    static void Install(AudioOutput* output);  // null: silent
    static AudioOutput* Current();
};

// Plays clips; busy for the clip's length after each one-shot.
class AudioSource : public PassiveComponent {
public:
    void PlayOneShot(const AudioClip* clip, float volume = 1);
    bool isPlaying() const;
    int Id() const { return static_cast<int>(InstanceId()); }
    int PlayCount() const { return plays; }

private:
    double busyUntil = -1;
    int plays = 0;
};

// The count and names of clips played since the last reset (for tests and the runner).
class AudioLog {
public:
    static void Record(const std::string& clip);
    static int Count(const std::string& clip);
    static int Total();
    static void Reset();
};
