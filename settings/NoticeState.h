#pragma once

#include <juce_core/juce_core.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace zv::updatenotice
{

struct News
{
    std::string id;
    std::string text;  // cleaned for one menu line
    std::string until; // YYYY-MM-DD, empty for no end

    bool operator==(const News&) const = default;
};

// The persisted state of one product's notices.
struct NoticeState
{
    bool enabled = true;
    std::int64_t lastCheckUtc = 0; // milliseconds since the epoch, 0 = never
    std::string stable;            // newest stable version seen, empty = none
    std::vector<News> news;        // at most maxNews
    std::vector<std::string> dismissed;

    bool operator==(const NoticeState&) const = default;
};

// What a valid update feed says about one product.
struct Feed
{
    std::string stable; // empty when the feed has no valid stable version for the product
    std::vector<News> news;
};

inline constexpr std::size_t maxNews = 8;
inline constexpr std::size_t maxDismissed = 64;
inline constexpr std::size_t maxFeedBytes = 16384;
inline constexpr std::int64_t maxStateFileBytes = 65536;

// None when the file is missing, too large, not UTF-8, not a JSON object, of another format version
// or of another product. Values that break their rule read as their defaults.
std::optional<NoticeState> readStateFile(const juce::File& file, const std::string& productId);

// Through a temporary file in the same folder that then replaces the state file in one step, so
// another process never reads a half-written file. False when anything failed; the old file stays.
bool writeStateFile(const juce::File& file, const std::string& productId, const NoticeState& state);

// None for an empty or malformed feed or one of another format version.
std::optional<Feed> parseFeed(const std::string& body, const std::string& productId);

} // namespace zv::updatenotice
