#pragma once
#include <string>
#include <vector>

#include "platform/Component.h"
#include "platform/Event.h"
#include "platform/MathTypes.h"

class Text;
class RectTransform;

// Short notes for a player's first matches, at the moments they matter: how many
// tricks to call, following suit, spades as trump, what the scoreboard means. Each
// shows once (its preference key is set when it shows), for a few seconds or until
// a touch on it; it takes no touch from the table and changes nothing in the match.
class FirstMatchTips : public Component {
public:
    struct Tip {
        const char* key;   // the preference kept once it showed
        const char* text;
    };
    static constexpr Tip Call{"TipCall", "Call the number of tricks you expect to win. Make it and you score it."};
    static constexpr Tip Follow{"TipFollow", "Follow the suit that was led if you can. Dimmed cards may not be played."};
    static constexpr Tip Trump{"TipTrump", "Spades are trump: a spade beats every card of the other suits."};
    static constexpr Tip Scoreboard{"TipScoreboard",
                                    "Made your call? You score it. Fell short? You lose it. Totals decide the match."};
    static constexpr float Seconds = 6;
    // Off: no note shows (a run that must not teach; the match is the same either way).
    static inline bool enabled = true;

    RectTransform* box = nullptr;  // the note's backing, hidden between notes
    Text* text = nullptr;

    void OnEnable() override;
    void OnDisable() override;
    void Update() override;
    // Shows the tip unless it showed before; true when it shows now.
    bool Offer(const Tip& tip);
    bool Showing() const;
    static bool Seen(const Tip& tip);

private:
    void Hide();
    // A landscape scoreboard covers the note's place at the top: the scoreboard's
    // note shows in the middle, over the board's empty rows (it comes after the
    // first round, with one row shown), and the table's place comes back after.
    void PlaceFor(const Tip& tip);
    void PutBack();
    bool moved = false;
    Vec2 keptAnchor, keptPivot, keptPosition;
    std::vector<Connection> connections;
    int ticket = 0;
    int ledSuit = -1;
    int cardsInTrick = 0;
};

// The note's box at the top of the table canvas, with its component.
FirstMatchTips* BuildFirstMatchTips(Transform* canvas);
