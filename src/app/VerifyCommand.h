#pragma once

// `callbreak verify FILE`: says for each match of a record whether its deals are
// the ones its seed makes and its commitment fits. Returns the exit code: 0 when no
// match differs, 1 when one does (or the file holds no match), 2 when it cannot be read.
int RunVerifyCommand(int argc, char** argv);
