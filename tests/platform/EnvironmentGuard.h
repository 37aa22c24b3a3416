/*
 * Changes process-wide environment variables through setenv and unsetenv, and remembers what each
 * name held before so that the destructor can put it back.
 */
#pragma once
#include <cstdlib>
#include <map>
#include <optional>
#include <string>

// Sets environment variables for a test and restores them afterwards.
class EnvironmentGuard {
public:
    ~EnvironmentGuard() {
        for (const auto& [name, value] : saved) {
            if (value)
                ::setenv(name.c_str(), value->c_str(), 1);
            else
                ::unsetenv(name.c_str());
        }
    }
    // nullopt unsets the variable.
    void Set(const std::string& name, const std::optional<std::string>& value) {
        // Just the first Set of a name saves the old value; saving again would record the test's
        // own value as the one to restore.
        if (!saved.count(name)) {
            const char* old = std::getenv(name.c_str());
            saved[name] = old ? std::optional<std::string>(old) : std::nullopt;
        }
        if (value)
            ::setenv(name.c_str(), value->c_str(), 1);
        else
            ::unsetenv(name.c_str());
    }

private:
    std::map<std::string, std::optional<std::string>> saved;
};
