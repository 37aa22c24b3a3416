/*
 * Writes the generated art and sounds to a folder, going on after a failure and returning how many
 * files failed. An AssetFactory paints each picture in memory, PngWriter stores it, and the sounds
 * are written as raw bytes.
 */
#include "ArtExport.h"

#include <fstream>
#include <system_error>

#include "AssetFactory.h"
#include "PngWriter.h"
#include "SoundSynth.h"

int ExportArt(GlyphSource& glyphs, const std::filesystem::path& outDir) {
    // With an error code passed, creating the folder does not throw. If it fails, the writes below
    // fail and are counted.
    std::error_code ec;
    std::filesystem::create_directories(outDir, ec);
    AssetFactory factory(glyphs);
    int failures = 0;
    auto names = AssetFactory::Names();
    // Names() leaves the app icon out, though Make can paint it.
    names.emplace_back("app_icon");
    for (const auto& name : names) {
        const auto canvas = factory.Make(name);
        // The last argument is the row length in bytes, four per pixel: 1024 for a canvas 256
        // wide.
        if (!canvas || !PngWriter::Write(outDir / (name + ".png"), canvas->Width(), canvas->Height(), canvas->Bytes(),
                                         canvas->Width() * 4))
            ++failures;
    }
    for (const auto& clip : SoundSynth::Names()) {
        const auto wav = SoundSynth::ToWav(SoundSynth::Make(clip));
        std::ofstream f(outDir / (clip + ".wav"), std::ios::binary);
        f.write(reinterpret_cast<const char*>(wav.data()), static_cast<std::streamsize>(wav.size()));
        // A stream that failed to open stays failed through write, so one test covers both.
        if (!f) ++failures;
    }
    return failures;
}

int ExportWebIcons(GlyphSource& glyphs, const std::filesystem::path& outDir) {
    std::error_code ec;
    std::filesystem::create_directories(outDir, ec);
    AssetFactory factory(glyphs);
    struct Icon {
        const char* file;
        int size;
        bool fullBleed;
    };
    int failures = 0;
    for (const Icon& icon : {Icon{"icon-192.png", 192, false}, Icon{"icon-512.png", 512, false},
                             Icon{"icon-maskable-512.png", 512, true}, Icon{"apple-touch-icon.png", 180, true},
                             Icon{"favicon.png", 32, false}}) {
        const PixelCanvas c = factory.AppIconAt(icon.size, icon.fullBleed);
        if (!PngWriter::Write(outDir / icon.file, c.Width(), c.Height(), c.Bytes(), c.Width() * 4)) ++failures;
    }
    return failures;
}
