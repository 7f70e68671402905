#pragma once

#include <juce_core/juce_core.h>

#include <cstdlib>
#include <optional>
#include <string>

namespace nurvo::testing
{

// A fresh folder removed at the end of the test.
struct TempFolder
{
    TempFolder() : folder(juce::File::createTempFile("nurvo-engine-test")) { folder.createDirectory(); }
    ~TempFolder() { folder.deleteRecursively(); }
    juce::File operator/(const char* name) const { return folder.getChildFile(name); }
    juce::File folder;
};

// Sets (or, with nullptr, unsets) an environment variable for the scope.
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
    const char* name;
    std::optional<std::string> saved;
};

} // namespace nurvo::testing
