/*
 * Picks the store implementation from the prefix of an address and hands the store back only once
 * it reports itself open.
 */
#include "OpenServerStore.h"

#include "PostgresServerStore.h"
#include "SqliteServerStore.h"

std::string StoreKind(const std::string& address) {
    // The prefix is 7 characters long, so a bare "sqlite:" with no path is refused.
    if (address.rfind("sqlite:", 0) == 0 && address.size() > 7) return "sqlite";
    if (address.rfind("postgresql://", 0) == 0 || address.rfind("postgres://", 0) == 0) return "postgresql";
    return "";
}

std::unique_ptr<ServerStore> OpenServerStore(const std::string& address, const BackendStoreSettings& settings,
                                             std::string& why, int connections) {
    std::string kind = StoreKind(address);
    if (kind == "sqlite") {
        auto store = std::make_unique<SqliteServerStore>(address.substr(7), settings);
        if (store->IsOpen()) return store;
        why = store->OpenError();
        return nullptr;
    }
    if (kind == "postgresql") {
        // Unlike the SQLite path, the address goes in whole, scheme included.
        auto store = std::make_unique<PostgresServerStore>(address, settings, connections);
        if (store->IsOpen()) return store;
        // Read before returning, because the store is destroyed on the way out.
        why = store->OpenError();
        return nullptr;
    }
    why = "not a store address (sqlite:PATH or postgresql://...)";
    return nullptr;
}
