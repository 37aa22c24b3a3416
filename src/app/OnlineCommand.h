#pragma once
#include <nlohmann/json.hpp>
#include <optional>

#include "game/Match.h"

// `callbreak online`: one online match headless, through the app's table socket.
int RunOnlineCommand(int argc, char** argv);

// A seat's view as the server sent it ({"type":"view", ...}) made into the bots'
// SeatView; nullopt when the message is not a readable view.
std::optional<SeatView> SeatViewOfMessage(const nlohmann::json& view);
