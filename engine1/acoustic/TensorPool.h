#pragma once

#include <onnxruntime_cxx_api.h>

#include <cstddef>
#include <cstdint>
#include <map>
#include <mutex>
#include <span>

namespace nurvo::engine1
{

// Large blocks mapped from the system, kept when freed and handed out again for the next request of about
// the same size. The runtime allocates and frees the same few tens-of-megabytes tensors for every tile;
// in the malloc heap the threads' tiles leave holes between them that the heap keeps, so a run held far
// more than it ever used at once. Here a freed block waits for the next tile, and a request that finds no
// block of its size first returns free blocks to the system, so that what the pool holds never exceeds the
// most that was in use at once. Thread-safe.
class BlockPool
{
  public:
    struct Figures
    {
        std::size_t usedBytes = 0;     // in blocks handed out and not yet given back
        std::size_t heldBytes = 0;     // mapped: used and free
        std::size_t mostUsedBytes = 0; // the most in use at once since the last trim
        std::uint64_t reused = 0;
        std::uint64_t mapped = 0;
        std::size_t movedBytes = 0; // pages of free blocks that went into newly mapped ones
    };

    BlockPool() = default;
    ~BlockPool();
    BlockPool(const BlockPool&) = delete;
    BlockPool& operator=(const BlockPool&) = delete;

    // A block of at least `size` bytes, page-aligned, its contents undefined; null when the system refuses.
    void* take(std::size_t size);
    // Gives back a block from take().
    void giveBack(void* block);
    // Returns every free block to the system and starts the count of the most used afresh.
    void trim();
    // The most that the free blocks may add up to (SIZE_MAX, the default: no limit but the most in use at
    // once); a block given back beyond it goes back to the system at once.
    void limitFree(std::size_t bytes);

    Figures figures() const;

  private:
    // How much larger than asked a free block may be and still be handed out.
    static bool fits(std::size_t blockSize, std::size_t wanted) { return blockSize <= wanted + wanted / 4; }
    // Moves up to `bytes` of the free blocks' pages into the start of `block`, newly mapped with blockSize
    // bytes, and counts them as moved and no longer held by the free blocks; false when part of the block
    // is left without pages (the system refused both the move and fresh ones), and the block must go.
    bool movePagesInto(void* block, std::size_t bytes, std::size_t blockSize);
    void releaseFreeUntil(std::size_t allowedFree);

    mutable std::mutex lock;
    std::multimap<std::size_t, void*> freeBlocks; // by size
    std::map<void*, std::size_t> usedBlocks;
    std::size_t freeBytes = 0;
    std::size_t freeLimit = SIZE_MAX;
    Figures counts;
};

// The pool behind the runtime's CPU tensors of every session that uses it; lives as long as the program.
BlockPool& tensorBlocks();

// Floats in a block of tensorBlocks(), their values undefined, for a buffer that each tile writes whole:
// a vector would zero it first, and the system zero its fresh pages again as they are first written,
// where a block given back serves the next tile's buffer with its pages in memory.
class PooledFloats
{
  public:
    // std::bad_alloc when the system refuses the block.
    explicit PooledFloats(std::size_t count);
    ~PooledFloats() { release(); }
    PooledFloats(const PooledFloats&) = delete;
    PooledFloats& operator=(const PooledFloats&) = delete;

    std::span<float> values() const { return {data, count}; }
    // Gives the block back at once; the values are empty after.
    void release();

  private:
    float* data = nullptr;
    std::size_t count = 0;
};

// Allocations from this size up go to tensorBlocks(); smaller ones to malloc.
inline constexpr std::size_t pooledTensorBytes = std::size_t{1} << 20;

// Makes the sessions opened with `options` take their CPU tensors from the shared pool, registered with
// `environment`'s runtime environment if it is not yet. Where the runtime refuses the registration, the
// sessions keep their own allocator.
void useTensorPool(Ort::Env& environment, Ort::SessionOptions& options);

} // namespace nurvo::engine1
