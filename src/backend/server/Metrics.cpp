/*
 * Keeps the server's counters in memory and renders them as text when asked. The counting methods
 * take the one mutex for a short update, and Text holds the same mutex while it reads everything,
 * so a page shows a single moment: a histogram's buckets, sum and count agree with each other.
 */
#include "Metrics.h"

#include <sstream>

std::string Metrics::MethodLabel(const std::string& method) {
    static const char* const kKnown[] = {"GET", "HEAD", "POST", "PUT", "DELETE", "OPTIONS", "PATCH"};
    // The match is case-sensitive, so "get" becomes "other". Whatever clients send, at most eight
    // different labels come back.
    for (const char* known : kKnown)
        if (method == known) return method;
    return "other";
}

void Metrics::CountRequest(const std::string& route, const std::string& method, int status) {
    std::lock_guard lock(mutex);
    ++requests[{route, method, status}];
}

void Metrics::ObserveLatency(const std::string& route, double seconds) {
    std::lock_guard lock(mutex);
    Histogram& h = latency[route];
    // Buckets are cumulative: a value counts in every bucket whose bound it does not exceed. 0.003
    // s adds one to the nine buckets from 0.005 up and none to the first three; 10 s adds to no
    // bucket, only to total, which Text writes as the "+Inf" bucket.
    for (size_t i = 0; i < kBuckets.size(); ++i)
        if (seconds <= kBuckets[i]) ++h.counts[i];
    ++h.total;
    h.sum += seconds;
}

void Metrics::CountStoreError(const std::string& kind) {
    std::lock_guard lock(mutex);
    ++storeErrors[kind];
}

void Metrics::CountLimitedLogin() {
    std::lock_guard lock(mutex);
    ++limitedLogins;
}

void Metrics::CallInFlight(int change) {
    std::lock_guard lock(mutex);
    callsInFlight += change;
}

std::string Metrics::Text() const {
    std::lock_guard lock(mutex);
    std::ostringstream out;
    out << "# HELP callbreak_http_requests_total Requests answered, by route, method and status.\n"
        << "# TYPE callbreak_http_requests_total counter\n";
    // Label values are written unescaped, so the names given to the counting methods must hold no
    // quote, backslash or line break.
    for (const auto& [key, count] : requests)
        out << "callbreak_http_requests_total{route=\"" << std::get<0>(key) << "\",method=\"" << std::get<1>(key)
            << "\",status=\"" << std::get<2>(key) << "\"} " << count << "\n";
    out << "# HELP callbreak_http_request_duration_seconds Time from routing to the answer, by route.\n"
        << "# TYPE callbreak_http_request_duration_seconds histogram\n";
    for (const auto& [route, h] : latency) {
        for (size_t i = 0; i < kBuckets.size(); ++i)
            out << "callbreak_http_request_duration_seconds_bucket{route=\"" << route << "\",le=\"" << kBuckets[i]
                << "\"} " << h.counts[i] << "\n";
        out << "callbreak_http_request_duration_seconds_bucket{route=\"" << route << "\",le=\"+Inf\"} " << h.total
            << "\n"
            << "callbreak_http_request_duration_seconds_sum{route=\"" << route << "\"} " << h.sum << "\n"
            << "callbreak_http_request_duration_seconds_count{route=\"" << route << "\"} " << h.total << "\n";
    }
    out << "# HELP callbreak_store_errors_total Store calls that failed, by kind.\n"
        << "# TYPE callbreak_store_errors_total counter\n";
    // A zero line stands in until the first failure, so the metric has a sample from the start.
    if (storeErrors.empty()) out << "callbreak_store_errors_total{kind=\"unavailable\"} 0\n";
    for (const auto& [kind, count] : storeErrors)
        out << "callbreak_store_errors_total{kind=\"" << kind << "\"} " << count << "\n";
    out << "# HELP callbreak_logins_limited_total Logins refused by the per-address limit.\n"
        << "# TYPE callbreak_logins_limited_total counter\n"
        << "callbreak_logins_limited_total " << limitedLogins << "\n"
        << "# HELP callbreak_api_calls_in_flight Authenticated API calls being handled now.\n"
        << "# TYPE callbreak_api_calls_in_flight gauge\n"
        << "callbreak_api_calls_in_flight " << callsInFlight << "\n";
    return out.str();
}
