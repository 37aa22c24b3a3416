/*
 * Fills the panel from the match history and draws the group chosen. Opening reads the groups
 * afresh and keeps them, so ShowNextGroup pages through that same copy without touching the file
 * again. ShowGroup does all the drawing: StatsText supplies the words and the group's own totals
 * set the bars.
 */
#include "StatsPanel.h"

#include <algorithm>
#include <cmath>
#include <filesystem>

#include "AudioManager.h"
#include "PanelStack.h"
#include "StatsText.h"
#include "UiAudioClips.h"
#include "platform/SceneObject.h"
#include "platform/Ui.h"
#include "shell/MatchJournal.h"

namespace {
constexpr Color kGain{0.18f, 0.62f, 0.30f, 1};
constexpr Color kLoss{0.80f, 0.25f, 0.22f, 1};
}  // namespace

void StatsPanel::Awake() {
    if (!instance()) instance() = this;
}

void StatsPanel::ShowStatsPanel() {
    AudioManager::PlayShared(&UiAudioClips::BUTTON_CLICK);
    groups.clear();
    const auto file = MatchHistory::DefaultFile();
    // Without a file the groups stay empty, and ShowGroup(0) then shows the no-match text.
    if (MatchJournal::Active() && std::filesystem::exists(file)) {
        MatchHistory history(file, false);
        groups = history.Stats();
    }
    ShowGroup(0);
    motion.Open(background, contentHolder, 0.65f, 0.5, 0.5);
    // The closure looks the panel up through the Ref on each call, so it does nothing once the
    // panel is gone.
    Ref<StatsPanel> self(this);
    PanelStack::Opened(this, [self] {
        if (StatsPanel* p = self.get()) p->HideStatsPanel();
    });
}

void StatsPanel::HideStatsPanel() {
    PanelStack::Closed(this);
    AudioManager::PlayShared(&UiAudioClips::BUTTON_CLICK);
    motion.Close(background, contentHolder, 2000, 0.5, 0.5);
}

void StatsPanel::ShowNextGroup() {
    // Also keeps the modulo below from dividing by zero. With three groups, index 2 steps back to
    // 0.
    if (groups.size() < 2) return;
    AudioManager::PlayShared(&UiAudioClips::BUTTON_CLICK);
    ShowGroup((shown + 1) % static_cast<int>(groups.size()));
}

void StatsPanel::ShowGroup(int index) {
    shown = index;
    const HistoryStats* g = index < static_cast<int>(groups.size()) ? &groups[static_cast<size_t>(index)] : nullptr;
    std::vector<std::string> lines;
    if (g) {
        lines = StatsText::Lines(*g);
    } else {
        lines = {"Stats", "No finished match yet.", "Play a match to see how you play."};
    }
    if (titleText) titleText->text = lines.front();
    // The last line (the totals) is the chart.
    if (g) lines.pop_back();
    // The title took the first entry, so text i takes entry i + 1. Texts left over are blanked, or
    // the previous group's words would stay.
    for (size_t i = 0; i < lineTexts.size(); ++i)
        if (lineTexts[i]) lineTexts[i]->text = i + 1 < lines.size() ? lines[i + 1] : "";
    if (pageText)
        pageText->text = groups.size() > 1 ? std::to_string(index + 1) + " of " + std::to_string(groups.size()) : "";
    // Bars around a middle line, scaled to the largest total shown.
    const std::vector<float> totals = g ? g->lastTotals : std::vector<float>{};
    // Starting at 1 keeps the division below defined when every total is zero.
    float largest = 1;
    for (float t : totals) largest = std::max(largest, std::abs(t));
    for (size_t i = 0; i < bars.size(); ++i) {
        Image* bar = bars[i];
        if (!bar) continue;
        const bool used = i < totals.size();
        bar->gameObject()->SetActive(used);
        if (!used) continue;
        const float t = totals[i];
        // The tallest bar is 220 / 2 - 10 = 100: totals 10 and -5 give heights 100 and 50, placed
        // at +50 and -25. The minimum of 4 keeps a zero total visible, drawn as a gain.
        const float h = std::max(4.0f, std::abs(t) / largest * (ChartHeight / 2 - 10));
        auto* rect = bar->gameObject()->GetComponent<RectTransform>();
        rect->sizeDelta = {rect->sizeDelta.x, h};
        rect->anchoredPosition = {rect->anchoredPosition.x, t >= 0 ? h / 2 : -h / 2};
        bar->color = t >= 0 ? kGain : kLoss;
    }
}
