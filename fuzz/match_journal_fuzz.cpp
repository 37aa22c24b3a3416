// The match journal's text. What it accepts must write out and read back the same.
#include <cstdlib>

#include "FuzzSupport.h"
#include "shell/MatchJournal.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool quiet = (fuzz::QuietLog(), true);
    (void)quiet;
    const std::string text(reinterpret_cast<const char*>(data), size);
    MatchJournalData journal;
    std::string why;
    if (!MatchJournal::FromJson(text, journal, why)) return 0;
    MatchJournalData again;
    if (!MatchJournal::FromJson(MatchJournal::ToJson(journal), again, why)) std::abort();
    if (MatchJournal::ToJson(again) != MatchJournal::ToJson(journal)) std::abort();
    return 0;
}
