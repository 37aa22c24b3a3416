// The match history file's text. What it accepts must write out and read back the same.
#include <cstdlib>

#include "FuzzSupport.h"
#include "shell/HistoryFile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    std::vector<HistoryMatch> matches;
    std::string error;
    if (!HistoryFile::FromJson(text, matches, error)) return 0;
    std::vector<HistoryMatch> again;
    if (!HistoryFile::FromJson(HistoryFile::ToJson(matches), again, error)) std::abort();
    if (HistoryFile::ToJson(again) != HistoryFile::ToJson(matches)) std::abort();
    (void)HistoryFile::Stats(matches);
    return 0;
}
