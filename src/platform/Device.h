#pragma once
#include <chrono>
#include <optional>
#include <string>

enum class NetworkReachability { NotReachable, ReachableViaCarrierDataNetwork, ReachableViaLocalAreaNetwork };

struct LocalDateTime {
    int year = 1970, month = 1, day = 1, hour = 0, minute = 0, second = 0;
};

// The device: its identifier, network state, web addresses, quitting and the clock.
class Device {
public:
    // A unique identifier made once and kept in the data folder ("device_id").
    static std::string UniqueIdentifier();
    // Reachable by default; after UseMachineNetworkState, what the machine's
    // interfaces say. A state set with SetInternetReachability wins over both.
    static NetworkReachability InternetReachability();
    static void SetInternetReachability(NetworkReachability state);
    // From now on reachability follows the machine: reachable while an interface
    // that is up and running has an address (a loopback one only when
    // loopbackCounts, for a back-end on this machine), else not reachable.
    static void UseMachineNetworkState(bool loopbackCounts);
    // Opens an http(s) address in the user's browser (without a shell); returns
    // false for any other address or when no opener runs. Tests can turn off the
    // launch and only record the address.
    static bool OpenUrl(const std::string& url);
    static std::string LastOpenedUrl();
    static void SetLaunchBrowser(bool launch);
    // A short buzz where the device has a vibrator (the page: the browser's vibration),
    // else nothing. Every call is counted for tests; SetVibratorForTests makes
    // CanVibrate true off the page.
    static bool CanVibrate();
    static void Vibrate(int milliseconds);
    static int VibrationCount();
    static void SetVibratorForTests(bool present);
    // Asks the host to quit at the end of the frame.
    static void Quit();
    static std::chrono::system_clock::time_point Now();
    static LocalDateTime LocalNow();
    // Now() in UTC to the millisecond, as "2026-12-23T21:05:09.042Z".
    static std::string UtcTimestamp();
    // Fixes the clock (tests); nullopt gives the real clock back.
    static void SetNowForTests(std::optional<std::chrono::system_clock::time_point> now);
    // Back to the defaults (real clock, reachable, no recorded address, no vibrator
    // for tests and none counted, the identifier re-read); the launch switch keeps its setting.
    static void Reset();
};
