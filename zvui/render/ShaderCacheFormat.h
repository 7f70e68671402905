#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace zvui::detail
{

// The revision of the GPU library this build compiles its shaders with; entries of another build never match.
inline constexpr std::string_view shaderCompilerRevision = "bee4c917220040e147f14964635ff92ce6c5a3f6";

inline constexpr std::uint32_t shaderCacheEntryVersion = 1;
inline constexpr std::uint64_t shaderCacheEntryHeaderSize = 32;
inline constexpr std::uint64_t shaderCacheMaximumDataSize = 4194304;
inline constexpr std::uint64_t shaderCacheMemoryBudget = 33554432;
inline constexpr std::uint64_t shaderCacheMaximumFileCount = 4096;
inline constexpr const char* shaderCacheIdentityFileName = "identity.txt";

// The one 64-bit hash behind every cache name and check value.
std::uint64_t shaderCacheHashStart();
std::uint64_t shaderCacheHashBytes(std::uint64_t state, std::string_view bytes);
std::uint64_t shaderCacheHashFinish(std::uint64_t state);
// finish(F(start, bytes)).
std::uint64_t shaderCacheHash(std::string_view bytes);
// 16 lower-case hexadecimal digits.
std::string shaderCacheHashText(std::uint64_t hash);

// backend "|" adapter "|skia=" revision.
std::string shaderCacheIdentityText(std::string_view backendName, std::string_view adapterIdentity);
// The adapter identity of the Direct3D 12 back end.
std::string direct3DAdapterIdentity(std::uint32_t vendorId, std::uint32_t deviceId, std::uint32_t subsystemId,
                                    std::uint32_t revision, std::uint64_t userModeDriverVersion);

// "<name hash>.bin" for a key.
std::string shaderCacheEntryFileName(std::string_view key);
std::uint64_t shaderCacheCheckValue(std::string_view key, std::string_view data);

// The whole entry file for a key and its data; the caller keeps data within 1 .. maximum bytes.
std::string encodeShaderCacheEntry(std::string_view key, std::string_view data);
// The data of an entry file when it is a sound entry for exactly this key; nothing otherwise.
std::optional<std::string_view> decodeShaderCacheEntry(std::string_view file, std::string_view key);

} // namespace zvui::detail
