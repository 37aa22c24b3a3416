#pragma once
#include "platform/Component.h"

// Forwards coin changes to the back-end when online and logged in. One live
// instance per run.
class PlayfabCoinSystem : public Component {
public:
    static inline Ref<PlayfabCoinSystem> instance;

    void Awake() override;
    // Adds coinAmount of "GD" on the back-end; the outcome is only logged.
    void AddCoinInServer(int coinAmount);
    // Subtracts coinAmount of "GD" on the back-end; the outcome is only logged.
    void DeductCoinInServer(int coinAmount);
};
