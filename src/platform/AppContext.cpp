#include "AppContext.h"

namespace {
// The owner of the installed context, and a pointer to it that the writers'
// threads may read while the main thread installs another.
std::shared_ptr<AppContext>& Owner() {
    static std::shared_ptr<AppContext> owner = std::make_shared<AppContext>();
    return owner;
}
std::atomic<AppContext*>& Installed() {
    static std::atomic<AppContext*> installed{Owner().get()};
    return installed;
}
}  // namespace

AppContext::~AppContext() {
    // Parts go in the reverse order of their making, so a part may rely on an
    // earlier one while it goes; one made while others go goes too.
    const std::lock_guard<std::recursive_mutex> lock(mutex);
    while (!parts.empty()) {
        auto [key, part] = std::move(parts.back());
        parts.pop_back();
        index.erase(key);
        generation = NextGeneration();
        part.reset();
    }
}

uint64_t AppContext::NextGeneration() {
    static std::atomic<uint64_t> last{0};
    return ++last;
}

AppContext& AppContext::Current() { return *Installed().load(); }

std::shared_ptr<AppContext> AppContext::Install(std::shared_ptr<AppContext> context) {
    if (!context) context = std::make_shared<AppContext>();
    Installed().store(context.get());
    return std::exchange(Owner(), std::move(context));
}
