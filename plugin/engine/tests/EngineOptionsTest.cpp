/*
 * Pins the values that default-constructed EngineOptions, LaneSettings and TimeAxis objects carry,
 * so a changed default fails here until the expected number is changed with it, and checks that
 * DownloadCancel turns a stream away once it has been cancelled.
 */
#include "plugin/engine/EngineOptions.h"
#include "plugin/engine/HttpStream.h"
#include "plugin/engine/LaneSettings.h"
#include "plugin/engine/TimeAxis.h"

#include <gtest/gtest.h>

namespace
{

TEST(EngineOptions, DefaultsAreTheShippedConfiguration)
{
    const nurvo::engine::EngineOptions options;
    EXPECT_EQ(options.engineFolder, juce::File());
    EXPECT_EQ(options.threads, 0);
    EXPECT_EQ(options.maxSeconds, 1200.0);
    EXPECT_EQ(options.cacheMaxBytes, 500000000u);
    EXPECT_EQ(options.cacheTargetBytes, 400000000u);
    EXPECT_EQ(options.linkIntervalMs, 20);
    EXPECT_FALSE(options.modelPlaces.has_value());
    EXPECT_TRUE(options.modelBaseUrl.startsWith("https://"));
    EXPECT_TRUE(options.modelBaseUrl.endsWith("/nurvo-models"));
    EXPECT_EQ(options.download.connectTimeoutMs, 20000);
    EXPECT_EQ(options.download.chunkBytes, 65536);
    EXPECT_FALSE(options.download.freeSpace);
    EXPECT_FALSE(options.onDecoded.has_value());

    const nurvo::engine::LaneSettings settings;
    EXPECT_FLOAT_EQ(settings.sensitivity, 0.6f);
    EXPECT_FLOAT_EQ(settings.minLength, 50.0f);
    EXPECT_EQ(settings.quantize, 3);
    EXPECT_EQ(nurvo::tempo::TimeAxis{}.tempo, 120.0);
}

TEST(DownloadCancel, RefusesToRegisterAStreamOnceCancelled)
{
    nurvo::engine::DownloadCancel cancel;
    // Registration succeeds before the cancel, so the false at the end comes from the cancelled
    // state: a stream that arrives late is refused.
    EXPECT_TRUE(cancel.setActive(nullptr));
    cancel.cancel();
    EXPECT_TRUE(cancel.isCancelled());
    // The test calls nothing on this stream; it only needs an object to offer.
    nurvo::engine::HttpStream stream("http://127.0.0.1:9/", {});
    EXPECT_FALSE(cancel.setActive(&stream));
}

} // namespace
