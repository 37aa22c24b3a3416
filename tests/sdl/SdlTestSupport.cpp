#include "SdlTestSupport.h"

std::filesystem::path SourceFontsDir() {
    // tests/sdl/ -> the source tree
    return std::filesystem::path(__FILE__).parent_path().parent_path().parent_path() / "assets" / "fonts";
}
