/*
 * Pins down the shader cache's file format and the choice of its folder with literal values.
 * Hashes, entry bytes and folder names are written out here because files on disk outlive the
 * process: a changed result means that existing entries no longer match. The later tests cover the
 * on switch and the base folder, which depend on environment values.
 */
#include "zvui/render/ShaderCacheFormat.h"
#include "zvui/render/ShaderCacheLocation.h"

#include "testing/ScopedEnvironment.h"

#include <gtest/gtest.h>

#include <functional>

namespace zvui::detail
{
namespace
{

using nurvo::testing::ScopedEnvironment;

TEST(ShaderCacheFormat, HashMatchesItsDefinitionOnKnownValues)
{
    EXPECT_EQ(shaderCacheHash("abc"), 0xf120aee01df30dabULL);
    EXPECT_EQ(shaderCacheHash(""), 0xecba3df2c3383c52ULL);
    EXPECT_EQ(shaderCacheCheckValue("key", std::string("\x01\x02\x03", 3)), 0xee7b90a05a4bee3eULL);
    // Padded with zeros to 16 digits, which gives entry files names of equal length.
    EXPECT_EQ(shaderCacheHashText(0xabcULL), "0000000000000abc");
    EXPECT_EQ(shaderCacheEntryFileName("abc"), "f120aee01df30dab.bin");
}

TEST(ShaderCacheFormat, EntryIsLaidOutByteForByte)
{
    const std::string data("\x01\x02\x03", 3);
    // The header is 32 bytes with little-endian numbers: 4 of magic, 4 of version, then 8 each for
    // key length, data length and check value. The key and data follow without padding. The check
    // value is the one from the test above, 0xee7b90a05a4bee3e, lowest byte first.
    const std::string expected = std::string("ZVSC") + std::string("\x01\x00\x00\x00", 4) +
                                 std::string("\x03\x00\x00\x00\x00\x00\x00\x00", 8) +
                                 std::string("\x03\x00\x00\x00\x00\x00\x00\x00", 8) +
                                 std::string("\x3e\xee\x4b\x5a\xa0\x90\x7b\xee", 8) + "key" + data;
    const std::string file = encodeShaderCacheEntry("key", data);
    EXPECT_EQ(file, expected);
    const auto decoded = decodeShaderCacheEntry(file, "key");
    ASSERT_TRUE(decoded.has_value());
    EXPECT_EQ(*decoded, data);
}

TEST(ShaderCacheFormat, DamagedOrForeignEntriesAreRefused)
{
    const std::string good = encodeShaderCacheEntry("key", "program");
    // Changes one byte of a copy, so each damaged case differs from a valid entry in a single
    // place.
    const auto withByte = [&](std::size_t offset, char value) {
        std::string file = good;
        file[offset] = value;
        return file;
    };
    struct Case
    {
        const char* what;
        std::string file;
        std::string key;
    };
    // Offsets follow the header: 4 is the version, 16 the data length, 24 the check value and 32
    // the key, so 33 is the key's second letter. Setting byte 18 to 0x41 turns the data length 7
    // into 65 * 65536 + 7 = 4259847.
    const Case cases[] = {
        {"31 bytes", good.substr(0, 31), "key"},
        {"one byte short", good.substr(0, good.size() - 1), "key"},
        {"one byte extra", good + "x", "key"},
        {"wrong magic", withByte(0, 'X'), "key"},
        {"version 2", withByte(4, 2), "key"},
        {"key length differs", good, "keys"},
        {"other key of the same length", good, "kex"},
        {"stored key byte changed", withByte(33, 'X'), "key"},
        {"data byte changed", withByte(good.size() - 1, 'X'), "key"},
        {"check value changed", withByte(24, static_cast<char>(good[24] ^ 1)), "key"},
        {"data length zero", encodeShaderCacheEntry("key", "p").substr(0, 16) + std::string(16, '\0') + "key",
         "key"},
        {"data length above the limit", withByte(18, 0x41), "key"},
    };
    for (const auto& c : cases)
        EXPECT_FALSE(decodeShaderCacheEntry(c.file, c.key).has_value()) << c.what;
}

TEST(ShaderCacheFormat, IdentityTextAndFolderNameTheAdapterAndBuild)
{
    // The driver version packs four 16-bit parts, highest first, and is printed as 31.0.15.3623.
    const std::string adapter = direct3DAdapterIdentity(0x10de, 0x2204, 0x12345678, 0xa1,
                                                        (31ULL << 48) | (0ULL << 32) | (15ULL << 16) | 3623ULL);
    EXPECT_EQ(adapter, "vendor=10de device=2204 subsys=12345678 rev=a1 umd=31.0.15.3623");
    EXPECT_EQ(direct3DAdapterIdentity(1, 2, 3, 4, 0), "vendor=0001 device=0002 subsys=00000003 rev=04 umd=0.0.0.0");

    // The identity names the Skia revision, and the folder takes its first 12 digits, so both
    // literals must change together with that revision.
    const std::string identity = shaderCacheIdentityText("d3d12", adapter);
    EXPECT_EQ(identity, "d3d12|" + adapter + "|skia=bee4c917220040e147f14964635ff92ce6c5a3f6");
    EXPECT_EQ(shaderCacheFolder("/base", "d3d12", identity),
              std::filesystem::path("/base/v1-bee4c9172200") / ("d3d12-" + shaderCacheHashText(shaderCacheHash(identity))));
}

// The value is compared as a whole: "01", "1 " and "true" all leave the cache off, as does an
// unset variable.
TEST(ShaderCacheLocation, SwitchIsOnOnlyForExactlyOne)
{
    const struct
    {
        const char* value;
        ShaderCacheSwitch expected;
    } cases[] = {
        {nullptr, ShaderCacheSwitch::off}, {"0", ShaderCacheSwitch::off},   {"1", ShaderCacheSwitch::on},
        {"", ShaderCacheSwitch::off},      {"01", ShaderCacheSwitch::off},  {"1 ", ShaderCacheSwitch::off},
        {"true", ShaderCacheSwitch::off},  {"on", ShaderCacheSwitch::off},
    };
    for (const auto& c : cases)
        EXPECT_EQ(shaderCacheSwitchFromValue(c.value), c.expected) << (c.value ? c.value : "(unset)");
}

TEST(ShaderCacheLocation, BaseFolderComesFromTheVariableOrThePerUserDataFolder)
{
    const std::filesystem::path below = std::filesystem::path("Zorvane Sound") / "zv-ui" / "ShaderCache";
    const struct
    {
        const char* cacheDirectory;
        const char* dataHome;
        const char* home;
        // An empty override counts as unset, and a relative XDG_DATA_HOME is passed over for the
        // folder under HOME.
        std::filesystem::path expected;
    } cases[] = {
        {"/chosen/cache", "/data", "/home/u", "/chosen/cache"},
        {"", "/data", "/home/u", "/data" / below},
        {nullptr, "/data", "/home/u", "/data" / below},
        {nullptr, nullptr, "/home/u", "/home/u/.local/share" / below},
        {nullptr, "relative", "/home/u", "/home/u/.local/share" / below},
    };
    for (const auto& c : cases)
    {
        // All three variables are set in each round, so the environment of whoever runs the tests
        // cannot change the outcome.
        ScopedEnvironment cacheDirectory("ZVUI_SHADER_CACHE_DIR", c.cacheDirectory);
        ScopedEnvironment dataHome("XDG_DATA_HOME", c.dataHome);
        ScopedEnvironment home("HOME", c.home);
        const auto base = shaderCacheBaseFolder();
        ASSERT_TRUE(base.has_value());
        EXPECT_EQ(*base, c.expected) << (c.cacheDirectory ? c.cacheDirectory : "(unset)") << " / "
                                     << (c.dataHome ? c.dataHome : "(unset)");
    }
}

} // namespace
} // namespace zvui::detail
