#pragma once

#include <stdexcept>
#include <string>

namespace nurvo
{

// Base of the analysis code's exceptions. Messages are either "nurvo::function: statement" for a broken
// precondition, or "nurvo: statement" followed by the path or library text it concerns.
class Error : public std::runtime_error
{
public:
    explicit Error(const char* message) : std::runtime_error(message) {}
    explicit Error(const std::string& message) : std::runtime_error(message) {}
};

// A missing, unreadable or malformed model, operating-point or engine file, or a failed model run.
class ModelError : public Error
{
public:
    using Error::Error;
};

// An analysis file that cannot be opened or is malformed.
class FormatError : public Error
{
public:
    using Error::Error;
};

// A run stopped because its cancel flag was raised.
class Cancelled : public Error
{
public:
    Cancelled() : Error("nurvo: cancelled") {}
};

namespace engine1
{
// A failure in Engine 1.0's GPU path. Deliberately not a nurvo::Error: it must pass the model code's
// handlers and reach the driver that restarts the run on the CPU.
class ProviderError : public std::runtime_error
{
public:
    explicit ProviderError(const char* message) : std::runtime_error(message) {}
    explicit ProviderError(const std::string& message) : std::runtime_error(message) {}
};
} // namespace engine1

} // namespace nurvo
