/*
 * Checks the glibc tunables text that heapTunables builds from the current setting, whether that
 * is unset, empty, partly set or complete.
 */
#include "worker/HeapPages.h"

#include <gtest/gtest.h>

namespace nurvo
{
namespace
{

TEST(HeapPages, HugePagesAndOneHeapAreAddedUnlessTheEnvironmentDecidesThem)
{
    struct Case
    {
        const char* current;
        const char* expected;
    };
    // Settings already given come first and keep their values, a missing one is appended after a
    // colon, and with both given the result is empty.
    for (const Case& c : {Case{nullptr, "glibc.malloc.hugetlb=1:glibc.malloc.arena_max=1"},
                          Case{"", "glibc.malloc.hugetlb=1:glibc.malloc.arena_max=1"},
                          Case{"glibc.malloc.arena_max=2", "glibc.malloc.arena_max=2:glibc.malloc.hugetlb=1"},
                          Case{"glibc.malloc.hugetlb=0", "glibc.malloc.hugetlb=0:glibc.malloc.arena_max=1"},
                          Case{"glibc.malloc.arena_max=2:glibc.malloc.hugetlb=2", ""}})
    {
        SCOPED_TRACE(c.current ? c.current : "(unset)");
        EXPECT_EQ(heapTunables(c.current), c.expected);
    }
}

} // namespace
} // namespace nurvo
