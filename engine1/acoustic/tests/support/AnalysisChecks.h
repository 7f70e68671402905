/*
 * Gives acoustic tests shared helpers that turn an observation, a thrown error or a run of
 * progress calls into plain values to compare. The checks report through GoogleTest, so they
 * belong inside a running test.
 */
#pragma once

#include "engine1/acoustic/Acoustic.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <exception>
#include <functional>
#include <set>
#include <string>
#include <vector>

namespace nurvo::engine1::fakes
{

inline std::set<std::string> namesOf(const Observation& observation)
{
    std::set<std::string> names;
    for (const auto& [name, maps] : observation.maps)
        names.insert(name);
    return names;
}

// The message of what run throws, or "no error".
inline std::string errorOf(const std::function<void()>& run)
{
    try
    {
        run();
    }
    catch (const std::exception& error)
    {
        return error.what();
    }
    return "no error";
}

// Every progress value reported, in order.
struct ProgressLog
{
    std::vector<float> values;
    // The callback keeps a pointer to this log, so the log must outlive it and stay where it is.
    ProgressFunction function()
    {
        return [this](float value) { values.push_back(value); };
    }
    // Equal neighbours pass, and so does an empty log.
    bool rising() const { return std::is_sorted(values.begin(), values.end()); }
};

inline void expectSameMaps(const Observation& actual, const Observation& expected)
{
    // A mismatch leaves this helper, not the calling test, and keeps at(name) below from throwing.
    ASSERT_EQ(namesOf(actual), namesOf(expected));
    for (const auto& [name, maps] : expected.maps)
    {
        SCOPED_TRACE(name);
        const C11Maps& other = actual.maps.at(name);
        EXPECT_EQ(other.frames, maps.frames);
        EXPECT_EQ(other.samples, maps.samples);
        EXPECT_EQ(other.attack, maps.attack);
        EXPECT_EQ(other.held, maps.held);
        EXPECT_EQ(other.end, maps.end);
        EXPECT_EQ(other.offset, maps.offset);
        EXPECT_EQ(other.attackLogit, maps.attackLogit);
    }
}

} // namespace nurvo::engine1::fakes
