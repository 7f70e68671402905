#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace zv::preset::json
{

// Appends one canonical layout to a string: one member or element per line, two spaces of indent
// per open container, ": " after a key. A key outside an object and an end without an open container
// are refused in every build: they append nothing and mark the writer failed, so its text must not be used.
class Writer
{
  public:
    explicit Writer(std::string& out) : out_(out) {}

    Writer& beginObject();
    Writer& endObject();
    Writer& beginArray();
    Writer& endArray();
    Writer& key(std::string_view name);
    Writer& string(std::string_view text);
    Writer& number(double value);
    Writer& integer(std::int64_t value);
    Writer& boolean(bool value);
    void finish();
    bool failed() const { return failed_; }

  private:
    struct Container
    {
        bool isArray = false;
        bool empty = true;
    };

    void valuePrefix();
    void newLine();
    void quoted(std::string_view text);
    Writer& begin(bool isArray);
    Writer& end();

    std::string& out_;
    std::vector<Container> open_;
    bool afterKey_ = false;
    bool failed_ = false;
};

} // namespace zv::preset::json
