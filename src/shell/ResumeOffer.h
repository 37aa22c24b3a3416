#pragma once
#include <string>

#include "platform/AppContext.h"
#include "platform/Component.h"
#include "shell/MatchJournal.h"

class Text;

// The lobby's offer to go on with a match the app did not finish (killed, crashed,
// the machine off): shows the variant, round and score so far; resuming loads
// the table without a new entry fee. At start it also pays a finished match's
// prize that a kill cut short, once.
class ResumeOffer : public Component {
public:
    static Ref<ResumeOffer>& instance() { return AppContext::Current().Part<Ref<ResumeOffer>>(); }
    // The offer (button and details), shown only with an unfinished match.
    SceneObject* offer = nullptr;
    Text* detailText = nullptr;

    void Awake() override;
    void Start() override;
    void OnResumeButtonClick();

    // "Call Break, round 3 of 5, your score 7.2".
    static std::string Describe(const MatchJournalData& journal);

private:
    MatchJournalData journal;
    bool offered = false;
};
