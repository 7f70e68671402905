#pragma once

#include <cstddef>
#include <cstdint>

// The block function behind nurvo::Sha256, exposed so that tests can hold the two implementations
// against each other.
namespace nurvo::sha256
{

using CompressFunction = void (*)(std::uint32_t* state, const std::uint8_t* blocks, std::size_t blockCount);

void compressPortable(std::uint32_t* state, const std::uint8_t* blocks, std::size_t blockCount);

// Uses the CPU's SHA instructions; only valid when hasHardwareSupport() is true.
void compressHardware(std::uint32_t* state, const std::uint8_t* blocks, std::size_t blockCount);

bool hasHardwareSupport();

// The fastest implementation this CPU runs, chosen once.
CompressFunction selectedCompress();

} // namespace nurvo::sha256
