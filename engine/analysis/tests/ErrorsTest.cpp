/*
 * Checks which handlers catch the error types, and that what() returns the message with nothing
 * added.
 */
#include "engine/analysis/Errors.h"

#include <gtest/gtest.h>

namespace nurvo
{
namespace
{

// Throws a copy whose type is Thrown, so the language's own handler matching decides; the
// catch-all turns a mismatch into false instead of letting it escape.
template <typename Caught, typename Thrown> bool catches(const Thrown& thrown)
{
    try
    {
        throw thrown;
    }
    catch (const Caught&)
    {
        return true;
    }
    catch (...)
    {
        return false;
    }
}

TEST(Errors, FamilyHandlersCatchWhatTheyShould)
{
    EXPECT_TRUE(catches<Error>(ModelError("m")));
    EXPECT_TRUE(catches<Error>(FormatError("f")));
    EXPECT_TRUE(catches<Error>(Cancelled()));
    // ProviderError stands outside the Error family, so a handler for Error alone lets it through.
    EXPECT_FALSE(catches<Error>(engine1::ProviderError("gpu")));
    EXPECT_TRUE(catches<std::runtime_error>(engine1::ProviderError("gpu")));
    EXPECT_TRUE(catches<std::runtime_error>(Cancelled()));
}

TEST(Errors, MessagesAreKeptUnchanged)
{
    EXPECT_STREQ(Cancelled().what(), "nurvo: cancelled");
    EXPECT_STREQ(ModelError(std::string("nurvo: cannot read x")).what(), "nurvo: cannot read x");
    EXPECT_STREQ(engine1::ProviderError("boom").what(), "boom");
}

} // namespace
} // namespace nurvo
