/*
 * An open-addressed hash table from a token, hash and key to a weak reference. Both lookup and
 * insertion walk from the hash's home slot one step at a time, round the end, until a match or an
 * empty slot. A filled slot is refilled but never emptied, since a gap would hide entries further
 * along. Nothing here locks, so an instance must stay with one thread.
 */
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace zvui
{

// A per-thread table of weak references in front of a locked shared map: a hit costs no lock and never keeps
// an evicted result alive. Tagging with the owner's token keeps two owners used on one thread apart.
template <typename Key, typename Value> class ThreadFrontTable
{
  public:
    static constexpr std::size_t slotCount = 8192;

    std::shared_ptr<const Value> find(uint64_t token, uint64_t hash, const Key& key)
    {
        ensure();
        for (std::size_t step = 0, i = hash & (slotCount - 1); step < slotCount;
             ++step, i = (i + 1) & (slotCount - 1))
        {
            Slot& slot = slots[i];
            if (!slot.key)
                return {};
            // A match whose value has expired gives null, just like a miss; its slot stays for
            // insert to refill.
            if (slot.token == token && slot.hash == hash && *slot.key == key)
                return slot.value.lock();
        }
        return {};
    }

    void insert(uint64_t token, uint64_t hash, const Key& key, const std::shared_ptr<const Value>& value)
    {
        ensure();
        std::optional<std::size_t> firstExpired;
        const std::size_t home = hash & (slotCount - 1);
        for (std::size_t step = 0, i = home; step < slotCount; ++step, i = (i + 1) & (slotCount - 1))
        {
            Slot& slot = slots[i];
            if (slot.key && slot.token == token && slot.hash == hash && *slot.key == key)
                return fill(slot, token, hash, key, value);
            // An expired slot is reused only once the walk has met a gap, which proves the key is
            // not stored further on; filling it sooner could leave two slots for one key.
            if (!slot.key)
                return fill(firstExpired ? slots[*firstExpired] : slot, token, hash, key, value);
            if (!firstExpired && slot.value.expired())
                firstExpired = i;
        }
        // With no gap left and nothing expired, the entry in the home slot is overwritten.
        fill(firstExpired ? slots[*firstExpired] : slots[home], token, hash, key, value);
    }

  private:
    struct Slot
    {
        uint64_t token = 0;
        uint64_t hash = 0;
        std::unique_ptr<Key> key;
        std::weak_ptr<const Value> value;
    };

    void ensure()
    {
        if (slots.empty())
            slots.resize(slotCount);
    }

    static void fill(Slot& slot, uint64_t token, uint64_t hash, const Key& key,
                     const std::shared_ptr<const Value>& value)
    {
        slot.token = token;
        slot.hash = hash;
        slot.key = std::make_unique<Key>(key);
        slot.value = value;
    }

    std::vector<Slot> slots;
};

inline uint64_t combineHash(uint64_t seed, uint64_t value)
{
    value *= 0x9e3779b97f4a7c15ull;
    value ^= value >> 32;
    return (seed ^ value) * 0x100000001b3ull + 0x632be59bd9b4e019ull;
}

} // namespace zvui
