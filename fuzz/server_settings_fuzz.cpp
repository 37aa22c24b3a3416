// The server's settings file (--config).
#include "FuzzSupport.h"
#include "backend/server/ServerSettings.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // Static, so the folder is set up once per process and each run writes its input to the same
    // server.json path.
    static const std::filesystem::path dir = fuzz::ScratchDir("server-settings");
    const auto file = dir / "server.json";
    fuzz::WriteFile(file, data, size);
    ServerSettings settings;
    std::string why;
    (void)settings.LoadFile(file, why);
    return 0;
}
