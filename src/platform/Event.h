#pragma once
#include <algorithm>
#include <cstring>
#include <functional>
#include <memory>
#include <typeinfo>
#include <utility>
#include <vector>

#include "Object.h"
#include "WorldReset.h"

// A subscription that ends when it goes out of scope (or on Disconnect). Move-only;
// outliving its event is safe.
class Connection {
public:
    Connection() = default;
    explicit Connection(std::function<void()> disconnect) : disconnect(std::move(disconnect)) {}
    Connection(Connection&& other) noexcept : disconnect(std::exchange(other.disconnect, nullptr)) {}
    Connection& operator=(Connection&& other) noexcept {
        if (this != &other) {
            Disconnect();
            disconnect = std::exchange(other.disconnect, nullptr);
        }
        return *this;
    }
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;
    ~Connection() { Disconnect(); }
    void Disconnect() {
        if (auto fn = std::exchange(disconnect, nullptr)) fn();
    }
    bool IsConnected() const { return static_cast<bool>(disconnect); }

private:
    std::function<void()> disconnect;
};

// A multicast event of callbacks. Handlers are identified by (object, member) and
// raised in subscription order; a handler may unsubscribe itself or others while
// the event is being raised. Handlers of destroyed objects are skipped.
template <class... Args>
class Event {
public:
    Event() = default;
    // Connections refer to the event by address: it is neither copied nor moved.
    Event(const Event&) = delete;
    Event& operator=(const Event&) = delete;

    // Subscribes fn until the returned connection is dropped or disconnected.
    [[nodiscard]] Connection Connect(std::function<void(Args...)> fn) {
        auto entry = std::make_shared<Entry>();
        entry->call = std::move(fn);
        entries.push_back(entry);
        return Connection([self = std::weak_ptr<Event*>(self), weak = std::weak_ptr<Entry>(entry)] {
            const auto event = self.lock();
            const auto e = weak.lock();
            if (event && e) (*event)->Remove(e);
        });
    }
    // Subscribes obj->member; a second subscription of the same pair is kept too,
    // as a multicast delegate would.
    template <class T>
    void Subscribe(T* obj, void (T::*member)(Args...)) {
        auto entry = std::make_shared<Entry>();
        entry->owner = obj;
        entry->key = KeyOf(member);
        if constexpr (std::is_base_of_v<Object, T>) entry->life = obj->LifeToken(), entry->tracked = true;
        entry->call = [obj, member](Args... args) { (obj->*member)(args...); };
        entries.push_back(std::move(entry));
    }
    // Removes the last subscription of obj->member, if any.
    template <class T>
    void Unsubscribe(T* obj, void (T::*member)(Args...)) {
        const auto key = KeyOf(member);
        for (auto it = entries.rbegin(); it != entries.rend(); ++it) {
            if ((*it)->owner == obj && (*it)->key == key) {
                (*it)->removed = true;
                entries.erase(std::next(it).base());
                return;
            }
        }
    }
    // A free callback identified by a token chosen by the caller.
    void Subscribe(const void* token, std::function<void(Args...)> fn) {
        auto entry = std::make_shared<Entry>();
        entry->owner = token;
        entry->call = std::move(fn);
        entries.push_back(std::move(entry));
    }
    void Unsubscribe(const void* token) {
        for (auto it = entries.begin(); it != entries.end(); ++it) {
            if ((*it)->owner == token && (*it)->key.empty()) {
                (*it)->removed = true;
                entries.erase(it);
                return;
            }
        }
    }
    bool HasSubscribers() const { return !entries.empty(); }
    int SubscriberCount() const { return static_cast<int>(entries.size()); }
    void Clear() {
        for (auto& e : entries) e->removed = true;
        entries.clear();
    }
    void Raise(Args... args) {
        const auto snapshot = entries;
        for (const auto& e : snapshot) {
            if (e->removed) continue;
            if (e->tracked && e->life.expired()) continue;
            e->call(args...);
        }
    }

private:
    struct Entry;
    void Remove(const std::shared_ptr<Entry>& e) {
        e->removed = true;
        entries.erase(std::remove(entries.begin(), entries.end(), e), entries.end());
    }
    struct Entry {
        const void* owner = nullptr;
        std::vector<unsigned char> key;
        std::weak_ptr<const void> life;
        bool tracked = false;
        bool removed = false;
        std::function<void(Args...)> call;
    };
    template <class M>
    static std::vector<unsigned char> KeyOf(M member) {
        std::vector<unsigned char> key(sizeof(M) + sizeof(size_t));
        std::memcpy(key.data(), &member, sizeof(M));
        const size_t type = typeid(M).hash_code();
        std::memcpy(key.data() + sizeof(M), &type, sizeof(size_t));
        return key;
    }
    std::vector<std::shared_ptr<Entry>> entries;
    std::shared_ptr<Event*> self = std::make_shared<Event*>(this);
};

// An event that lives for the whole process (a static member): Engine::Reset
// clears its subscribers with the rest of the world.
template <class... Args>
class StaticEvent : public Event<Args...> {
public:
    StaticEvent() { WorldReset::Register(this, [this] { this->Clear(); }); }
    ~StaticEvent() { WorldReset::Unregister(this); }
};
