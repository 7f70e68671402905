/*
 * Checks how a model's download address is built and which redirects are followed, by comparing
 * the returned strings; no server takes part.
 */
#include "plugin/engine/ModelFetch.h"

#include <gtest/gtest.h>

namespace
{

TEST(ModelFetch, AddressesEscapeTheNameAndDropTrailingSlashes)
{
    // The digest is a path part of its own before the name. The é is two bytes in UTF-8 and so
    // becomes %C3%A9, while brackets stay as they are.
    const nurvo::engine::ModelFile model{"x", "a b+(c)é.onnx", 1, std::string(64, 'a')};
    EXPECT_EQ(nurvo::engine::modelAddress("https://host/nurvo-models///", model),
              "https://host/nurvo-models/" + model.sha256 + "/a%20b%2B(c)%C3%A9.onnx");
    EXPECT_EQ(nurvo::engine::modelAddress("https://host/nurvo-models", model),
              nurvo::engine::modelAddress("https://host/nurvo-models/", model));
}

TEST(ModelFetch, RedirectRules)
{
    struct Case
    {
        const char* current;
        const char* location;
        int followed;
        const char* expected; // empty: not followed
    };
    // Five redirects are the limit: after 4 the next is still taken, after 5 it is not. A location
    // that starts with a slash keeps scheme, host and port of the current address.
    const Case cases[] = {
        {"http://a/x", "https://b/y", 0, "https://b/y"},
        {"https://a/x", "https://b/y", 4, "https://b/y"},
        {"https://a/x", "https://b/y", 5, ""},
        {"https://a/x", "http://b/y", 0, ""},
        {"https://a:8443/x/y", "/z", 0, "https://a:8443/z"},
        {"http://a", "/z", 0, "http://a/z"},
        {"http://a/x", "relative/z", 0, ""},
        {"http://a/x", "", 0, ""},
        {"http://a/x", "ftp://b/y", 0, ""},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(std::string(c.current) + " -> " + c.location);
        const auto next = nurvo::engine::redirectAddress(c.current, c.location, c.followed);
        EXPECT_EQ(next.value_or(""), c.expected);
    }
}

} // namespace
