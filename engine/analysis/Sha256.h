#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

namespace nurvo
{

// Streaming SHA-256 (FIPS 180-4). One thread at a time per object; separate objects are independent.
class Sha256
{
public:
    Sha256() { reset(); }

    void reset();

    // Any number of calls with any sizes, including 0 bytes.
    void update(const void* data, std::size_t byteCount);

    // The digest as 64 lowercase hex characters; the object is reset afterwards.
    std::string finish();

private:
    std::array<std::uint32_t, 8> hashWords{};
    std::array<std::uint8_t, 64> block{};
    std::uint64_t buffered = 0;
    std::uint64_t total = 0;
};

} // namespace nurvo
