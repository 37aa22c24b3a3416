#pragma once
#include "platform/Prefs.h"

// The variant the player chose last, kept in the preference "IsCallBreak". Its
// value reads the other way round from its name: 0 is Call Break, 1 is Call
// Bridge. The key keeps its text (stored preference files hold it); read and
// write it only through these.
namespace VariantPref {
inline constexpr const char* Key = "IsCallBreak";

// True when a variant was chosen at all.
inline bool IsSet() { return Prefs::HasKey(Key); }
// True for Call Bridge; Call Break when nothing was chosen.
inline bool IsCallBridge() { return Prefs::GetInt(Key, 0) != 0; }
inline void Set(bool callBridge) { Prefs::SetInt(Key, callBridge ? 1 : 0); }
}  // namespace VariantPref
