#pragma once
#include <memory>
#include <string>

#include "ServerStore.h"

// Opens the store a --db address names: "sqlite:PATH" or "postgresql://..."
// ("postgres://" too). Null with why set when the address is not understood or
// the store cannot be opened.
std::unique_ptr<ServerStore> OpenServerStore(const std::string& address, const BackendStoreSettings& settings,
                                             std::string& why, int connections = 16);

// "sqlite" or "postgresql" for an address OpenServerStore takes; empty otherwise.
std::string StoreKind(const std::string& address);
