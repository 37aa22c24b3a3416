#pragma once
#include <array>
#include <memory>
#include <string>
#include <vector>

#include "game/MatchRecord.h"
#include "platform/Component.h"
#include "shell/PanelMotion.h"

class Button;
class CanvasGroup;
class GameManager;
class RectTransform;
class SceneObject;
class Text;
class Transform;
struct MatchEvent;
struct SeatView;

// "What the bots knew" on the end panel: for a chosen trick of the match just played,
// what a computer seat's view held when it played its card there (its hand, the cards
// played before it, what play showed of the others), worked out from the match's
// record alone: the table's events are written as the record in memory and read back
// with KnowledgeAt, never from the table's own state.
class BotsKnewPanel : public Component {
public:
    static constexpr int Lines = 6;
    static constexpr float HiddenY = 2000;

    CanvasGroup* background = nullptr;
    RectTransform* contentHolder = nullptr;
    SceneObject* openButton = nullptr;  // on the scoreboard, shown at the match's end
    Text* trickText = nullptr;
    std::array<Button*, 3> seatButtons{};
    std::vector<Text*> lineTexts;

    void OnEnable() override;
    void OnDisable() override;
    void Show();
    void Hide();
    bool IsShown() const { return shown; }
    // Moves to the trick `by` tricks later (earlier when negative), across rounds.
    void StepTrick(int by);
    // Shows the view of computer seat 1..3.
    void ChooseSeat(int seat);
    const std::string& Record() const { return record; }
    int Round() const { return round; }
    int Trick() const { return trick; }
    std::vector<std::string> Shown() const;

    // The lines that describe a seat's view for a person ("names": the seats' names).
    static std::vector<std::string> Describe(const SeatView& view, const std::array<std::string, 4>& names);

private:
    void OnEvent(GameManager* manager, const MatchEvent& e);
    void Refresh();

    std::string out;  // the match record so far
    std::unique_ptr<MatchRecordWriter> writer;
    std::string record;
    int rounds = 0;  // rounds the record holds whole
    int round = 1, trick = 1, seat = 1;
    bool shown = false;
    PanelMotion motion;
};

// Builds the panel and its opening button on the scoreboard's body.
BotsKnewPanel* BuildBotsKnewPanel(Transform* canvas, Transform* scoreboardBody);
