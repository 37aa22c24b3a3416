/*
 * Supplies what back-end clients have in common: the slot for the installed client, the error
 * report, and defaults a subclass may override. The default currency change picks the Add or
 * Subtract call and leaves the key behind, so a client that can honour keys has to override it.
 * The default daily request posts an error and never touches its result callback.
 */
#include "BackendClient.h"

#include "BackendAnswers.h"
#include "OfflineBackendClient.h"

#include <cstdio>
#include <random>
#include "platform/ServiceSlot.h"

namespace {
ServiceSlot<BackendClient>& Slot() {
    static ServiceSlot<BackendClient> slot([]() -> std::shared_ptr<BackendClient> { return std::make_shared<OfflineBackendClient>(); });
    return slot;
}
}  // namespace

std::string BackendError::ErrorReport() const {
    std::string report = message;
    // The details follow in the map's key order, one "key: value" on each line.
    for (const auto& [key, value] : details) report += "\n" + key + ": " + value;
    return report;
}

void BackendClient::ChangeUserVirtualCurrency(const CurrencyChangeRequest& change,
                                              ResultCallback<ModifyCurrencyResult> onResult, ErrorCallback onError) {
    if (change.add)
        AddUserVirtualCurrency(change.currency, change.amount, std::move(onResult), std::move(onError));
    else
        SubtractUserVirtualCurrency(change.currency, change.amount, std::move(onResult), std::move(onError));
}

// The callbacks stay by value across the family: the overrides keep them for the answer.
void BackendClient::DailyRequest(const DailyCall& call, ResultCallback<std::string>,  // NOLINT(performance-unnecessary-value-param)
                                 ErrorCallback onError) {
    BackendAnswers::PostError(std::move(onError), {BackendError::ServiceUnavailable,
                                                   "This back-end keeps no daily leaderboard",
                                                   {{"request", "Daily"}, {"path", call.path}}});
}

bool BackendClient::IsDailyPath(const std::string& path) {
    // Searching backwards from position 0 can match only at the start, so this is a prefix test.
    if (path.rfind("/v1/daily/", 0) != 0) return false;
    // With this alphabet "/v1/daily/top-10" passes, while a dot, a percent sign, a query or an
    // upper-case letter is refused.
    for (char c : path)
        if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '/' || c == '-')) return false;
    return true;
}

std::string BackendClient::NewChangeKey() {
    static std::random_device device;  // the system's random source; 128 bits make a clash beyond belief
    // Four groups of eight hex digits take 32 characters, and the terminating zero is the 33rd.
    char key[33];
    std::snprintf(key, sizeof key, "%08x%08x%08x%08x", static_cast<unsigned>(device()), static_cast<unsigned>(device()),
                  static_cast<unsigned>(device()), static_cast<unsigned>(device()));
    return key;
}

BackendClient* BackendClient::Current() { return Slot().Current(); }

void BackendClient::Install(std::shared_ptr<BackendClient> client) { Slot().Install(std::move(client)); }
