#pragma once
#include <cstdint>
#include <memory>

// Base of everything the engine can destroy. References that may outlive their
// target hold a Ref, which reads as absent once the target is destroyed.
class Object {
public:
    Object();
    virtual ~Object();
    Object(const Object&) = delete;
    Object& operator=(const Object&) = delete;

    uint64_t InstanceId() const { return instanceId; }
    std::weak_ptr<const void> LifeToken() const { return life; }

private:
    std::shared_ptr<const void> life;
    uint64_t instanceId;
};

// A weak handle: get() is null once the target is destroyed.
template <class T>
class Ref {
public:
    Ref() = default;
    Ref(T* target) : ptr(target) {  // NOLINT: implicit by design, like a pointer
        if (target) life = target->LifeToken();
    }
    T* get() const { return life.expired() ? nullptr : ptr; }
    T* operator->() const { return get(); }
    explicit operator bool() const { return get() != nullptr; }
    bool operator==(const T* other) const { return get() == other; }
    void reset() { ptr = nullptr; life.reset(); }

private:
    T* ptr = nullptr;
    std::weak_ptr<const void> life;
};
