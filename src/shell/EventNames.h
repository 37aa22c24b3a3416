/*
 * Names the analytics events for the start, end, win and loss of a match, with a separate set for
 * each of the two variants. Being inline, each string is one shared object however many source
 * files include it.
 */
#pragma once
#include <string>

// The analytics event names; each holds its own name.
class EventNames {
public:
    inline static const std::string CallbreakMatchStart = "CallbreakMatchStart";
    inline static const std::string CallbreakMatchEnd = "CallbreakMatchEnd";
    inline static const std::string CallbreakMatchWin = "CallbreakMatchWin";
    inline static const std::string CallbreakMatchLose = "CallbreakMatchLose";
    inline static const std::string CallbridgeMatchStart = "CallbridgeMatchStart";
    inline static const std::string CallbridgeMatchEnd = "CallbridgeMatchEnd";
    inline static const std::string CallbridgeMatchWin = "CallbridgeMatchWin";
    inline static const std::string CallbridgeMatchLose = "CallbridgeMatchLose";
};
