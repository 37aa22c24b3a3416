#pragma once
// The back-end's tickets and ids take their random bytes and digests from the seal
// library (getrandom and OpenSSL's SHA-256).
#include "seal/Digest.h"
