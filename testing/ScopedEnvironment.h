#pragma once

#include <cstdlib>
#include <optional>
#include <string>

namespace nurvo::testing
{

// Sets (or, with nullptr, unsets) an environment variable for the scope and puts the old value back.
struct ScopedEnvironment
{
    ScopedEnvironment(const char* variable, const char* value) : name(variable)
    {
        if (const char* old = std::getenv(variable))
            saved = old;
        if (value != nullptr)
            ::setenv(variable, value, 1);
        else
            ::unsetenv(variable);
    }
    ~ScopedEnvironment()
    {
        if (saved)
            ::setenv(name, saved->c_str(), 1);
        else
            ::unsetenv(name);
    }
    ScopedEnvironment(const ScopedEnvironment&) = delete;
    ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;

    const char* name;
    std::optional<std::string> saved;
};

} // namespace nurvo::testing
