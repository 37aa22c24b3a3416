#pragma once
#include <string>

#include "platform/MathTypes.h"

class SceneObject;
class Transform;

// A small scene of the window backend's own: a table felt, the 52 cards turning
// over in a grid, a panel with text and a button. Registered as "SelfTestScene".
void RegisterSelfTestScene();

// A quad of the given size showing the named texture (through its property block),
// on one shared material, under parent (or at the root).
SceneObject* BuildTexturedQuad(const std::string& name, const std::string& texture, Vec2 size, Transform* parent);
