#include "AdsClient.h"

#include "HouseAdsClient.h"

namespace {
std::shared_ptr<AdsClient>& Installed() {
    static std::shared_ptr<AdsClient> client = std::make_shared<HouseAdsClient>();
    return client;
}
}  // namespace

AdsClient* AdsClient::Current() { return Installed().get(); }

void AdsClient::Install(std::shared_ptr<AdsClient> client) {
    Installed() = client ? std::move(client) : std::make_shared<HouseAdsClient>();
}
