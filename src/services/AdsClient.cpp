/*
 * Keeps the app's ads client in a function-local static slot, set up on first use with a factory
 * for HouseAdsClient.
 */
#include "AdsClient.h"

#include "HouseAdsClient.h"
#include "platform/ServiceSlot.h"

namespace {
ServiceSlot<AdsClient>& Slot() {
    static ServiceSlot<AdsClient> slot([]() -> std::shared_ptr<AdsClient> { return std::make_shared<HouseAdsClient>(); });
    return slot;
}
}  // namespace

AdsClient* AdsClient::Current() { return Slot().Current(); }

void AdsClient::Install(std::shared_ptr<AdsClient> client) { Slot().Install(std::move(client)); }
