// Match records as `callbreak sim --check` and `callbreak verify` read them.
#include <sstream>

#include "FuzzSupport.h"
#include "app/DealVerifier.h"
#include "app/RecordValidator.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    std::istringstream in(text);
    RecordValidator strict;
    (void)strict.Validate(in);
    in.clear();
    in.seekg(0);
    RecordValidator lenient;
    lenient.allowAbandoned = true;
    (void)lenient.Validate(in);
    for (const MatchVerdict& verdict : DealVerifier::Verify(text)) (void)verdict.Describe();
    // Fed in two pieces, a line may be cut anywhere.
    DealVerifier pieces;
    pieces.Feed(std::string_view(text).substr(0, size / 2));
    pieces.Feed(std::string_view(text).substr(size / 2));
    (void)pieces.Finish();
    return 0;
}
