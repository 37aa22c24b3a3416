#pragma once
#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

// The app's state outside the engine's world: the preferences, the device, the
// configuration, the data folder and its claim, the installed service clients, the
// kept shell objects and the runner's settings. Each part is made on first use and
// lives as long as its context. A host builds one and installs it; a test or a
// headless run installs a fresh one, so nothing carries over from before, and the
// previous context comes back when it is done (AppContextScope).
class AppContext {
public:
    AppContext() = default;
    ~AppContext();
    AppContext(const AppContext&) = delete;
    AppContext& operator=(const AppContext&) = delete;

    // The installed context (a default one until a host installs its own).
    static AppContext& Current();
    // Installs context (null: a fresh one); returns the one it replaces, which goes
    // when the caller drops it (its parts then already see the new context).
    static std::shared_ptr<AppContext> Install(std::shared_ptr<AppContext> context);
    // Installs a fresh context: the app's state starts anew.
    static void InstallFresh() { Install(nullptr); }

    // The part of type T (value-initialised on first use). A part's reference stays
    // valid for the context's life; any thread may ask. Each thread remembers the
    // last context's part of each type, so the frequent asks take no lock.
    template <class T>
    T& Part() {
        thread_local Remembered remembered;
        const uint64_t id = generation.load(std::memory_order_acquire);
        if (remembered.generation != id) remembered = {id, &Part<T>(KeyOf<T>())};
        return *static_cast<T*>(remembered.part);
    }
    // The part of type T under key, which tells apart several parts of one type.
    template <class T>
    T& Part(const void* key) {
        const std::lock_guard<std::recursive_mutex> lock(mutex);
        if (auto at = index.find(key); at != index.end()) return *static_cast<T*>(at->second);
        auto part = std::make_shared<T>();  // its making may ask for other parts
        T* made = part.get();
        index.emplace(key, made);
        parts.emplace_back(key, std::move(part));
        return *made;
    }

    // Whether writes wait for the disk (SafeFile); read from the writers' threads too.
    std::atomic<bool> durableWrites{true};

private:
    template <class T>
    static const void* KeyOf() {
        static const char key = 0;
        return &key;
    }
    struct Remembered {
        uint64_t generation = 0;
        void* part = nullptr;
    };
    // Unique among every context ever made (0 is none); renewed while parts go, so
    // no thread keeps a part that went.
    static uint64_t NextGeneration();
    std::atomic<uint64_t> generation{NextGeneration()};
    std::recursive_mutex mutex;
    std::map<const void*, void*> index;
    std::vector<std::pair<const void*, std::shared_ptr<void>>> parts;  // in the order they were made
};

// Installs a context for a scope and puts the previous one back at its end.
class AppContextScope {
public:
    explicit AppContextScope(std::shared_ptr<AppContext> context) : previous(AppContext::Install(std::move(context))) {}
    ~AppContextScope() { AppContext::Install(previous); }
    AppContextScope(const AppContextScope&) = delete;
    AppContextScope& operator=(const AppContextScope&) = delete;

private:
    std::shared_ptr<AppContext> previous;
};
