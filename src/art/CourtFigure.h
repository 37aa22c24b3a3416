#pragma once
#include "PixelCanvas.h"

// The upper half of a court card's picture: a bust looking out of its frame, shoulders
// at the bottom edge (where the mirrored lower half joins). `rank` is 'J', 'Q' or 'K'; the
// robe takes the suit's colour. The canvas should be about 126 x 153 pixels.
void DrawCourtFigure(PixelCanvas& half, char rank, Color suitColor);
