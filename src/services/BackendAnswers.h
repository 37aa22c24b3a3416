/*
 * Wraps a callback and its answer in a task for the main thread, so a request's caller hears back
 * from the queue and not from inside its own call. Both are moved into the task, which needs
 * nothing from the caller's stack.
 */
#pragma once
#include <utility>

#include "BackendClient.h"
#include "platform/MainThread.h"

// Delivers a request's answer on the main thread at the next drain, exactly once.
class BackendAnswers {
public:
    template <class T>
    static void PostResult(ResultCallback<T> onResult, T value) {
        MainThread::Post([onResult = std::move(onResult), value = std::move(value)] {
            if (onResult) onResult(value);
        });
    }
    static void PostError(ErrorCallback onError, BackendError error) {
        MainThread::Post([onError = std::move(onError), error = std::move(error)] {
            if (onError) onError(error);
        });
    }
    static BackendError NotLoggedInError(const std::string& request) {
        return {BackendError::NotLoggedIn, "Must be logged in to call this method", {{"request", request}}};
    }
};
