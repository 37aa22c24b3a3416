// callbreak-web-icons <folder>: writes the browser page's icons (see ExportWebIcons),
// their captions drawn with the shipped fonts.
#include <iostream>

#include "hosts/sdl/AssetExport.h"
#include "hosts/sdl/AssetPaths.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::cerr << "usage: callbreak-web-icons <folder>\n";
        return 2;
    }
    if (!AssetPaths::Find(AssetPaths::ExecutableDir())) {
        std::cerr << "callbreak-web-icons: the assets folder (fonts) was not found\n";
        return 1;
    }
    const int failures = ExportPageIcons(AssetPaths::Root() / "fonts", argv[1]);
    if (failures) std::cerr << "callbreak-web-icons: " << failures << " icons could not be written to " << argv[1] << "\n";
    return failures ? 1 : 0;
}
