#pragma once
#include "platform/AppContext.h"
#include "platform/Component.h"
#include "platform/MathTypes.h"
#include "platform/Object.h"

class SceneObject;

// Tints one card's rendered colour through its renderer's property block, leaving
// the shared card material untouched.
class PlayingCardMechanics : public Component {
public:
    // The live tint service; a later one replaces an earlier one.
    static Ref<PlayingCardMechanics>& Instance() { return AppContext::Current().Part<Ref<PlayingCardMechanics>>(); }
    // The shader property identifier of "_Color".
    static int NameId();

    void Awake() override;
    // Sets the card's "_Color" override; logs "No Card Renderer found" without a renderer.
    void ColorCard(SceneObject* card, Color color);
};
