#pragma once

// A small scene of the window backend's own: a table felt, the 52 cards turning
// over in a grid, a panel with text and a button. Registered as "SelfTestScene".
void RegisterSelfTestScene();
