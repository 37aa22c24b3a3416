/*
 * Overrides the colour of a single card, looking the shader property up once and keeping its
 * identifier.
 */
#include "presentation/PlayingCardMechanics.h"

#include "platform/Log.h"
#include "platform/Renderer.h"
#include "platform/SceneObject.h"

int PlayingCardMechanics::NameId() {
    static const int id = Shader::PropertyToID("_Color");
    return id;
}

void PlayingCardMechanics::Awake() { Instance() = this; }

void PlayingCardMechanics::ColorCard(SceneObject* card, Color color) {
    MeshRenderer* renderer = card ? card->GetComponent<MeshRenderer>() : nullptr;
    MaterialPropertyBlock block;
    if (!renderer) {
        Log::Info("No Card Renderer found");
        return;
    }
    // The current block is read first, so that overrides of other properties survive when it is
    // written back.
    renderer->GetPropertyBlock(block);
    block.SetColor(NameId(), color);
    renderer->SetPropertyBlock(block);
}
