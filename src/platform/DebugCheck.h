#pragma once
#include <cstdio>
#include <cstdlib>

// A caller breaking a contract: a debug build prints the message and aborts; a
// release build compiles the check away and the caller's quiet fallback applies.
#ifndef NDEBUG
#define CB_DEBUG_CHECK(condition, message)                              \
    do {                                                                \
        if (!(condition)) {                                             \
            std::fprintf(stderr, "%s:%d: %s\n", __FILE__, __LINE__, message); \
            std::abort();                                               \
        }                                                               \
    } while (0)
#else
#define CB_DEBUG_CHECK(condition, message) ((void)0)
#endif
