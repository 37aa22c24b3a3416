// The online tables' outside input: a kept table as the store holds it (first byte
// even), or the messages a seated player sends (first byte odd: one JSON message
// a line). A table that loads must save and load again.
#include <cstdlib>
#include <sstream>

#include "FuzzSupport.h"
#include "backend/online/OnlineTable.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const OnlineSettings settings;
    const std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
    const int64_t now = 1'000'000;
    if (data[0] % 2 == 0) {
        const auto saved = nlohmann::json::parse(text, nullptr, false);
        if (saved.is_discarded()) return 0;
        std::string why;
        auto table = OnlineTable::Load(saved, settings, now, why);
        if (!table) return 0;
        Outbox out;
        table->Tick(now, out);
        if (!OnlineTable::Load(table->Save(), settings, now, why)) std::abort();
        return 0;
    }
    OnlineTable table("ABC234", TableOptions{}, settings, now);
    Outbox out;
    table.Join({"p1", "Ann", 1}, now, out);
    table.Join({"p2", "Bob", 2}, now, out);
    std::istringstream lines(text);
    std::string line;
    int64_t clock = now;
    while (std::getline(lines, line)) {
        const auto message = nlohmann::json::parse(line, nullptr, false);
        if (message.is_discarded()) continue;
        table.Handle(clock % 2 ? "p2" : "p1", message, clock, out);
        clock += 500;
        table.Tick(clock, out);
        out.clear();
    }
    return 0;
}
