#include "engine1/acoustic/TensorPool.h"

#include <algorithm>
#include <cstdlib>
#include <new>

#include <sys/mman.h>

namespace nurvo::engine1
{
namespace
{

constexpr std::size_t blockGrain = std::size_t{64} << 10;

std::size_t roundedUp(std::size_t size, std::size_t grain) { return (size + grain - 1) / grain * grain; }

void* mapBlock(std::size_t size)
{
    void* block = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (block == MAP_FAILED)
        return nullptr;
#ifdef MADV_HUGEPAGE
    // Faulted in 2 MB at a time rather than 4 KB: a new block is written whole by its first tensor.
    ::madvise(block, size, MADV_HUGEPAGE);
#endif
    return block;
}

} // namespace

BlockPool::~BlockPool()
{
    for (const auto& [size, block] : freeBlocks)
        ::munmap(block, size);
}

void* BlockPool::take(std::size_t size)
{
    const std::size_t wanted = roundedUp(size == 0 ? 1 : size, blockGrain);
    std::lock_guard guard(lock);
    std::size_t blockSize = 0;
    void* block = nullptr;
    if (const auto found = freeBlocks.lower_bound(wanted); found != freeBlocks.end() && fits(found->first, wanted))
    {
        blockSize = found->first;
        block = found->second;
        freeBlocks.erase(found);
        freeBytes -= blockSize;
        ++counts.reused;
    }
    else
    {
        // What stays mapped must not exceed the most in use at once, this block included. The free blocks
        // beyond that give the new block their pages, which are in memory already, where the system would
        // zero fresh ones as they are first written: a tile that needs blocks of other sizes at its busiest
        // moment than at the others would otherwise give some back and map them again on every tile.
        const std::size_t most = std::max(counts.mostUsedBytes, counts.usedBytes + wanted);
        const std::size_t allowedFree = most - counts.usedBytes - wanted;
        block = mapBlock(wanted);
        if (!block)
            return nullptr;
        if (freeBytes > allowedFree && !movePagesInto(block, std::min(freeBytes - allowedFree, wanted), wanted))
        {
            ::munmap(block, wanted);
            return nullptr;
        }
        releaseFreeUntil(allowedFree);
        blockSize = wanted;
        counts.heldBytes += blockSize;
        ++counts.mapped;
    }
    usedBlocks.emplace(block, blockSize);
    counts.usedBytes += blockSize;
    counts.mostUsedBytes = std::max(counts.mostUsedBytes, counts.usedBytes);
    return block;
}

void BlockPool::giveBack(void* block)
{
    std::size_t size = 0;
    {
        std::lock_guard guard(lock);
        const auto found = usedBlocks.find(block);
        if (found == usedBlocks.end())
            return;
        size = found->second;
        usedBlocks.erase(found);
        counts.usedBytes -= size;
        if (freeBytes + size <= freeLimit)
        {
            freeBlocks.emplace(size, block);
            freeBytes += size;
            return;
        }
        counts.heldBytes -= size;
    }
    ::munmap(block, size);
}

void BlockPool::limitFree(std::size_t bytes)
{
    std::lock_guard guard(lock);
    freeLimit = bytes;
    releaseFreeUntil(bytes);
}

bool BlockPool::movePagesInto(void* block, std::size_t bytes, std::size_t blockSize)
{
    // Largest first, as releaseFreeUntil; a free block larger than what is left gives its last pages and
    // stays a smaller free block.
#if defined(MREMAP_FIXED)
    auto* target = static_cast<char*>(block);
    std::size_t moved = 0;
    while (moved < bytes && !freeBlocks.empty())
    {
        const auto largest = std::prev(freeBlocks.end());
        const std::size_t size = largest->first;
        auto* source = static_cast<char*>(largest->second);
        const std::size_t part = std::min(size, bytes - moved);
        if (::mremap(source + size - part, part, part, MREMAP_MAYMOVE | MREMAP_FIXED, target + moved) == MAP_FAILED)
        {
            // The range may have lost its mapping: give it fresh pages, as the rest of the block has.
            if (::mmap(target + moved, blockSize - moved, PROT_READ | PROT_WRITE,
                       MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED, -1, 0) == MAP_FAILED)
                return false;
            break;
        }
        freeBlocks.erase(largest);
        freeBytes -= part;
        // The pages now belong to the new block, which counts them as held.
        counts.heldBytes -= part;
        counts.movedBytes += part;
        if (part < size)
            freeBlocks.emplace(size - part, source);
        moved += part;
    }
    return true;
#else
    (void)block, (void)bytes, (void)blockSize;
    return true;
#endif
}

void BlockPool::releaseFreeUntil(std::size_t allowedFree)
{
    // Largest first: they are the fewest calls and the likeliest to belong to a pass that has ended.
    while (freeBytes > allowedFree && !freeBlocks.empty())
    {
        const auto largest = std::prev(freeBlocks.end());
        ::munmap(largest->second, largest->first);
        freeBytes -= largest->first;
        counts.heldBytes -= largest->first;
        freeBlocks.erase(largest);
    }
}

void BlockPool::trim()
{
    std::lock_guard guard(lock);
    releaseFreeUntil(0);
    counts.mostUsedBytes = counts.usedBytes;
}

BlockPool::Figures BlockPool::figures() const
{
    std::lock_guard guard(lock);
    return counts;
}

PooledFloats::PooledFloats(std::size_t count) : count(count)
{
    if (count == 0)
        return;
    data = static_cast<float*>(tensorBlocks().take(count * sizeof(float)));
    if (!data)
        throw std::bad_alloc();
}

void PooledFloats::release()
{
    if (data)
        tensorBlocks().giveBack(data);
    data = nullptr;
    count = 0;
}

BlockPool& tensorBlocks()
{
    // Never destroyed: tensors may be freed by the runtime's teardown after static destructors have run.
    static BlockPool* const pool = new BlockPool;
    return *pool;
}

namespace
{

// Every allocation starts with this header, so that a free knows where the block came from without a
// lookup shared by the threads; its size keeps the tensor behind it 64-byte aligned.
struct alignas(64) BlockHeader
{
    bool pooled = false;
};

struct PoolAllocator : OrtAllocator
{
    PoolAllocator() : info(Ort::MemoryInfo::CreateCpu(OrtDeviceAllocator, OrtMemTypeDefault))
    {
        version = ORT_API_VERSION;
        Alloc = [](OrtAllocator*, std::size_t size) -> void*
        {
            const std::size_t total = sizeof(BlockHeader) + roundedUp(size, alignof(BlockHeader));
            const bool pooled = size >= pooledTensorBytes;
            void* block = pooled ? tensorBlocks().take(total) : std::aligned_alloc(alignof(BlockHeader), total);
            if (!block)
                return nullptr;
            auto* header = new (block) BlockHeader;
            header->pooled = pooled;
            return header + 1;
        };
        Free = [](OrtAllocator*, void* pointer)
        {
            if (!pointer)
                return;
            BlockHeader* header = static_cast<BlockHeader*>(pointer) - 1;
            if (header->pooled)
                tensorBlocks().giveBack(header);
            else
                std::free(header);
        };
        Info = [](const OrtAllocator* self) -> const OrtMemoryInfo*
        { return static_cast<const PoolAllocator*>(self)->info; };
        Reserve = nullptr;
    }

    Ort::MemoryInfo info;
};

PoolAllocator& poolAllocator()
{
    static PoolAllocator* const allocator = new PoolAllocator;
    return *allocator;
}

} // namespace

void useTensorPool(Ort::Env& environment, Ort::SessionOptions& options)
{
    // Registered once per runtime environment; a second registration is refused, as is one the runtime does
    // not support, and either way the sessions work, with the pool or with their own allocator.
    if (OrtStatus* status = Ort::GetApi().RegisterAllocator(environment, &poolAllocator()))
        Ort::GetApi().ReleaseStatus(status);
    options.AddConfigEntry("session.use_env_allocators", "1");
}

} // namespace nurvo::engine1
