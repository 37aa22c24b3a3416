#pragma once

// Registers "CallbreakScene": the camera over the felt, the card template and the
// catalogue, the four seats with holders and table spots, the match flow with its
// rules and animations, the bid panel, the scoreboard, the profiles and the quit panel.
void RegisterCallbreakScene();

// Builds the table's objects into the current scene (what the registered builder runs).
void BuildCallbreakScene();
