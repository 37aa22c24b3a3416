#pragma once

class Transform;

// The lobby's "How to play" button and its panel: the rules of both variants
// in a few short paragraphs.
void BuildHowToPlay(Transform* lobbyCanvas);
