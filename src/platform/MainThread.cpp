/*
 * Keeps a mutex-guarded queue of callbacks that other threads can fill and Drain empties.
 */
#include "MainThread.h"

#include <vector>
#include <mutex>

namespace {
std::mutex queueMutex;
std::vector<std::function<void()>> queue;
}  // namespace

void MainThread::Post(std::function<void()> work) {
    std::lock_guard lock(queueMutex);
    queue.push_back(std::move(work));
}

int MainThread::Drain() {
    std::vector<std::function<void()>> batch;
    {
        std::lock_guard lock(queueMutex);
        if (queue.empty()) return 0;
        // Swapping lets the work run unlocked: it may call Post, and what it posts waits for the
        // next Drain.
        batch.swap(queue);
    }
    for (auto& work : batch) work();
    return static_cast<int>(batch.size());
}

bool MainThread::HasPending() {
    std::lock_guard lock(queueMutex);
    return !queue.empty();
}

void MainThread::Clear() {
    std::lock_guard lock(queueMutex);
    queue.clear();
}
