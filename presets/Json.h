#pragma once

#include "platform/TextCodes.h"
#include "presets/Status.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The preset library's own small JSON layer: a strict reader bounded by caller limits that reports
// failures as statuses (it never throws for bad input and never repairs it), typed getters and a
// writer with one canonical layout.
namespace zv::preset::json
{

enum class Type : std::int32_t
{
    Object = 0,
    Array = 1,
    String = 2,
    Number = 3,
    Bool = 4,
    Null = 5,
};

struct Value;

struct Member
{
    std::string key;
    std::unique_ptr<Value> value;
};

struct Value
{
    Type type = Type::Null;
    std::string text; // a String's decoded text, or a Number's characters as written
    bool boolean = false;
    std::vector<Member> members; // in input order
    std::vector<std::unique_ptr<Value>> items;

    // The first member with this key, byte for byte; null when absent or not an Object.
    const Value* find(std::string_view key) const;

    // The getters write out only on success.
    Status getBool(bool& out) const;
    Status getNumber(double& out, double min, double max) const;
    Status getString(std::string& out, std::size_t maxBytes, bool allowEmpty) const;

    // All required names are checked before any unknown member is reported.
    Status checkKeys(const std::vector<std::string_view>& required,
                     const std::vector<std::string_view>& optional) const;
};

struct Limits
{
    std::uint64_t maxBytes = 0;
    std::uint64_t maxDepth = 0;       // the top-level value has depth 1
    std::uint64_t maxValues = 0;      // containers and their contents, not the keys
    std::uint64_t maxNumberChars = 0; // sign included
};

// Null on failure; status always holds the first failure recorded, or ok.
std::unique_ptr<Value> parse(std::string_view text, const Limits& limits, Status& status);

using nurvo::platform::isValidUtf8;

// A Number's text as a finite double; none for other types or unreadable texts.
std::optional<double> toNumber(const Value& value);

} // namespace zv::preset::json
