#pragma once
#include <array>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <tuple>

// Request counts by route, method and status, a latency histogram by route, and
// store errors, written in the Prometheus text format. Labels come from fixed sets
// only (the API's routes or "unmatched", known methods or "other"), never from
// the request as sent.
class Metrics {
public:
    // A request method as a label: the known ones as they are, anything else "other".
    static std::string MethodLabel(const std::string& method);
    void CountRequest(const std::string& route, const std::string& method, int status);
    void ObserveLatency(const std::string& route, double seconds);
    void CountStoreError(const std::string& kind);
    void CountLimitedLogin();
    // An authenticated API call began (+1) or ended (-1).
    void CallInFlight(int change);
    std::string Text() const;

private:
    static constexpr std::array<double, 12> kBuckets = {0.0005, 0.001, 0.0025, 0.005, 0.01, 0.02,
                                                        0.05,   0.1,   0.25,   0.5,   1.0,  5.0};
    struct Histogram {
        std::array<uint64_t, kBuckets.size()> counts{};
        uint64_t total = 0;
        double sum = 0;
    };
    mutable std::mutex mutex;
    std::map<std::tuple<std::string, std::string, int>, uint64_t> requests;
    std::map<std::string, Histogram> latency;
    std::map<std::string, uint64_t> storeErrors;
    uint64_t limitedLogins = 0;
    int64_t callsInFlight = 0;
};
