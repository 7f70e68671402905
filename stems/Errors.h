#pragma once

#include <stdexcept>
#include <string>

namespace zv::stems
{

// Base of the separator's errors; thrown itself for bad arguments and failed inference.
class Error : public std::runtime_error
{
public:
    explicit Error(const std::string& message) : std::runtime_error(message) {}
};

// A missing or unusable stem model.
class ModelError : public Error
{
public:
    using Error::Error;
};

// separate() stopped because its cancel test answered true.
class Cancelled : public Error
{
public:
    Cancelled() : Error("zv::stems: separation cancelled") {}
};

} // namespace zv::stems
