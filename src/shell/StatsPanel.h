#pragma once
#include <vector>

#include "PanelMotion.h"
#include "platform/AppContext.h"
#include "platform/Component.h"
#include "shell/MatchHistory.h"

class CanvasGroup;
class Image;
class RectTransform;
class Text;

// The lobby's Stats panel: how the player played each variant against each set
// of bot levels, read from the match history when the panel opens (one group at
// a time, "NEXT" steps through them), with a bar chart of the last 20 totals.
class StatsPanel : public Component {
public:
    static Ref<StatsPanel>& instance() { return AppContext::Current().Part<Ref<StatsPanel>>(); }
    static constexpr int ChartBars = 20;
    static constexpr float ChartHeight = 220;

    CanvasGroup* background = nullptr;
    RectTransform* contentHolder = nullptr;
    Text* titleText = nullptr;
    std::vector<Text*> lineTexts;  // played, streaks, best total, calls
    std::vector<Image*> bars;      // ChartBars, oldest first
    Text* pageText = nullptr;

    void Awake() override;
    void ShowStatsPanel();
    void HideStatsPanel();
    void ShowNextGroup();
    const std::vector<HistoryStats>& Groups() const { return groups; }

private:
    void ShowGroup(int index);
    std::vector<HistoryStats> groups;
    int shown = 0;
    PanelMotion motion;
};
