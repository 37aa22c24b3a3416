// The preference file: loaded, then written back through whatever it kept.
#include "FuzzSupport.h"
#include "platform/Prefs.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const std::filesystem::path dir = [] {
        fuzz::QuietLog();
        return fuzz::ScratchDir("prefs");
    }();
    const auto file = dir / "prefs.json";
    fuzz::WriteFile(file, data, size);
    Prefs::Open(file);
    (void)Prefs::GetInt("coins");
    Prefs::SetInt("fuzz", 1);
    Prefs::Close();
    fuzz::ClearDir(dir);
    return 0;
}
