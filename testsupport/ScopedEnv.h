// Sets or unsets an environment variable for the life of the object.
#pragma once

#include <cstdlib>
#include <optional>
#include <string>

// The constructor records the variable's earlier value and the destructor puts it back, so objects
// for the same variable must end in reverse order.
class ScopedEnv {
public:
    ScopedEnv(const char* variable, std::optional<std::string> value) : name(variable) {
        // Copied before the change, which may invalidate getenv's pointer.
        if (const char* old = std::getenv(variable))
            saved = old;
        if (value)
            setenv(variable, value->c_str(), 1);
        else
            unsetenv(variable);
    }
    ~ScopedEnv() {
        if (saved)
            setenv(name.c_str(), saved->c_str(), 1);
        else
            unsetenv(name.c_str());
    }
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    std::string name;
    // No value means the variable was unset, unlike an empty text, which is restored as such.
    std::optional<std::string> saved;
};
