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
class RectTransform;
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

    // The last trick's view: its root, four card images, four name labels and the
    // mark behind the winner's card.
    SceneObject* lastTrickView = nullptr;
    std::array<Image*, 4> lastTrickCards{};
    std::array<Text*, 4> lastTrickNames{};
    Image* lastTrickWinnerMark = nullptr;
    // The mark beside the seat that led the trick on the table.
    std::array<SceneObject*, 4> leadMarks{};
    // The match at a glance, one strip: the round ("Round 2 of 5", "First to 30,
    // round 3") and each seat's running total. On a wide screen the totals take a
    // line of their own under the round (statusTwoLines).
    Text* status = nullptr;
    bool statusTwoLines = false;
    // The strip's text: "Round 2 of 5 · You 3.1 · Vivek -2 · ..." (a line break instead
    // of the first separator when twoLines).
    static std::string StatusLine(bool isCallBreak, int round, int maxRounds, const std::array<std::string, 4>& names,
                                  const std::array<float, 4>& totals, bool twoLines);
    // Lays the strip's text out again (after the screen's shape changed).
    void SetStatusTwoLines(bool twoLines);

    // The first match's note: while it shows over the strip or the fingerprint, they
    // step aside (are not drawn) rather than peek out under it.
    const RectTransform* tipBox = nullptr;

    void OnEnable() override;
    void Update() override;
    void LateUpdate() override;
    // LAST TRICK: shows the last finished trick (who played which card, the winner
    // marked) until pressed again; false when no trick has finished yet.
    bool ShowLastTrick();
    bool LastTrickShown() const;
    int LeadSeat() const { return leadSeat; }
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
    int lastTrickWinner = -1;
    int leadSeat = -1;
    void ShowLead(int seat);
    void ShowStatus(const GameManager* manager);
    Ref<const GameManager> statusOf;
    bool statusPending = false;
    std::vector<SceneObject*> dimmed;
    int noteTicket = 0;
};
