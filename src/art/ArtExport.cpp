#include "ArtExport.h"

#include <fstream>
#include <system_error>

#include "AssetFactory.h"
#include "PngWriter.h"
#include "SoundSynth.h"

int ExportArt(GlyphSource& glyphs, const std::filesystem::path& outDir) {
    std::error_code ec;
    std::filesystem::create_directories(outDir, ec);
    AssetFactory factory(glyphs);
    int failures = 0;
    auto names = AssetFactory::Names();
    names.emplace_back("app_icon");
    for (const auto& name : names) {
        const auto canvas = factory.Make(name);
        if (!canvas || !PngWriter::Write(outDir / (name + ".png"), canvas->Width(), canvas->Height(), canvas->Bytes(),
                                         canvas->Width() * 4))
            ++failures;
    }
    for (const auto& clip : SoundSynth::Names()) {
        const auto wav = SoundSynth::ToWav(SoundSynth::Make(clip));
        std::ofstream f(outDir / (clip + ".wav"), std::ios::binary);
        f.write(reinterpret_cast<const char*>(wav.data()), static_cast<std::streamsize>(wav.size()));
        if (!f) ++failures;
    }
    return failures;
}
