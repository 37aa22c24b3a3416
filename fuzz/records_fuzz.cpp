// Match records as `callbreak sim --check` reads them.
#include <sstream>

#include "FuzzSupport.h"
#include "app/RecordValidator.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::istringstream in(std::string(reinterpret_cast<const char*>(data), size));
    RecordValidator strict;
    (void)strict.Validate(in);
    in.clear();
    in.seekg(0);
    RecordValidator lenient;
    lenient.allowAbandoned = true;
    (void)lenient.Validate(in);
    return 0;
}
