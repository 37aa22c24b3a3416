/*
 * Holds one fixed table of clips, from which each holder fills its records by name.
 */
#include "UiAudioClips.h"

#include <map>

namespace {
// Built on first use and never changed, so the pointers FindClip hands out stay valid.
const std::map<std::string, AudioClip>& Clips() {
    static const std::map<std::string, AudioClip> clips = {
        {"button_click", {"button_click", 0.08}}, {"card_playing", {"card_playing", 0.15}},
        {"game_win", {"game_win", 1.2}},          {"card_shuffle", {"card_shuffle", 0.6}},
        {"card_deal", {"card_deal", 0.1}},        {"game_lose", {"game_lose", 1.0}},
        {"hand_win", {"hand_win", 0.4}},
    };
    return clips;
}
}  // namespace

void UiAudioClips::Awake() { instance() = this; }

const AudioClip* UiAudioClips::FindClip(const std::string& name) {
    auto it = Clips().find(name);
    return it == Clips().end() ? nullptr : &it->second;
}

// A name absent from the table would leave a null clip in its record, with no error raised here.
void UiAudioClips::LoadDefaultClips() {
    BUTTON_CLICK = {FindClip("button_click"), 0.8f};
    CARD_PLAYING_SOUND = {FindClip("card_playing"), 1.0f};
    GAME_WIN = {FindClip("game_win"), 1.0f};
    CARD_SHUFFLE = {FindClip("card_shuffle"), 0.8f};
    CARD_DEAL = {FindClip("card_deal"), 0.6f};
    GAME_LOSE = {FindClip("game_lose"), 1.0f};
    // The clip's name differs from the record's: TRICK_WIN plays "hand_win".
    TRICK_WIN = {FindClip("hand_win"), 0.8f};
}
