#pragma once
#include <array>
#include <string>
#include <vector>

#include "platform/Component.h"

class CallBreakCard;
class CallbreakPlayerProfile;
class GameManager;
class Image;
class PlayingCardMechanics;
class SceneObject;
class Text;

// What the player must see at a glance: a halo behind the seat whose card is
// awaited (the computer seats too), the finished trick held with its winning
// card marked (the other three dimmed, the winner's halo lit green), and the
// notes of the table ("No calls in the first round", why a card may not be
// played) on the human's empty spot of the table; and in a corner the fingerprint
// of the deals the match committed to.
class TableMarks : public Component {
public:
    std::array<Image*, 4> halos{};
    std::array<CallbreakPlayerProfile*, 4> profiles{};
    PlayingCardMechanics* tint = nullptr;
    Text* note = nullptr;  // a short line over the table's centre
    // The deal's fingerprint (the commitment's first digits), shown from before the
    // first deal to the match's end; hidden for a match that is not sealed.
    Text* fingerprint = nullptr;
    static constexpr float NoteSeconds = 2.2f;

    // The last trick's view: its root, four card images and four name labels.
    SceneObject* lastTrickView = nullptr;
    std::array<Image*, 4> lastTrickCards{};
    std::array<Text*, 4> lastTrickNames{};
    static constexpr float LastTrickSeconds = 2;

    void OnEnable() override;
    // Shows the last finished trick (who played which card) for a while; false
    // when no trick has finished yet.
    bool ShowLastTrick();
    // The face texture of a card ("S_A", "H_10").
    static std::string FaceName(const CallBreakCard& card);
    void OnDisable() override;
    // Shows the line for a while (replacing the one shown).
    void ShowNote(const std::string& text, float seconds = NoteSeconds);

private:
    void OnTurn(int seat);
    void OnCardPlayed(int seat, SceneObject* card);
    void OnTrickDecided(int winner);
    void ClearMarks();
    void ShowHalo(int seat, bool winner);
    std::string SeatName(int seat) const;

    std::vector<std::pair<int, SceneObject*>> trick;
    std::vector<std::pair<int, std::string>> trickFaces, lastTrick;
    int lastTrickTicket = 0;
    std::vector<SceneObject*> dimmed;
    int noteTicket = 0;
};
