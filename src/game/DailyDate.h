#pragma once
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <string>

// The date of a daily deal's day (days since 1970-01-01, UTC) as YYYY-MM-DD: the
// device's file and the server's leaderboard name the days alike.
inline std::string DateOfDay(int64_t day) {
    const std::chrono::year_month_day ymd{std::chrono::sys_days{std::chrono::days{day}}};
    char text[16];
    std::snprintf(text, sizeof text, "%04d-%02u-%02u", static_cast<int>(ymd.year()), static_cast<unsigned>(ymd.month()),
                  static_cast<unsigned>(ymd.day()));
    return text;
}
