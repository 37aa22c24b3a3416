#pragma once
#include "platform/Component.h"

// At the table: the device vibrates briefly when the player is asked to call or to play
// (TurnVibration decides whether it may).
class TurnBuzz : public Component {
public:
    void OnEnable() override;
    void OnDisable() override;
};
