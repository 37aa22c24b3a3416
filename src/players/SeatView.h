#pragma once
// The seat's view moved to the match library; kept for existing includes.
#include "game/SeatView.h"
