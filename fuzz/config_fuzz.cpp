// config.json: loaded over the defaults, then every key read as text and number.
#include "FuzzSupport.h"
#include "platform/Config.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const std::filesystem::path dir = [] {
        fuzz::QuietLog();
        return fuzz::ScratchDir("config");
    }();
    const auto file = dir / "config.json";
    fuzz::WriteFile(file, data, size);
    Config::Load(file);
    for (const auto& [key, value] : Config::Defaults()) {
        (void)Config::GetString(key);
        (void)Config::GetInt(key);
    }
    Config::Reset();
    fuzz::ClearDir(dir);
    return 0;
}
