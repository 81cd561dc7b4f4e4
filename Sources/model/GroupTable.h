// GroupTable.h: grouping values into ordered groups, the machinery both list engines share
// (GroupArray, the search results' grouped array, and ItemComplexArray, the folder list's
// arrangement). How a value is classified, and so which values share a group, stays with each
// engine: the table only finds groups by hash and an equality the caller gives.
//
// GroupTable: the groups by value, an open-addressed hash table of group numbers (0, 1, ... in
// order of making); the values themselves are kept by the caller.
//
//   table.reserve(groups + 1);                  // before a look-up that may add a group
//   const size_t slot = table.slotFor(hash, [&](uint32_t g) { return values[g] == value; });
//   if (table.groupIn(slot) == GroupTable::None)
//       table.fill(slot, hash, makeGroup(value));
//   const uint32_t group = table.groupIn(slot);
//
// dealIntoGroups: with each item's groups known and the groups in order, every group's items in
// one array, group after group, each group's in the items' order: counted first, then dealt
// straight into their ranges, so no group allocates anything.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

class GroupTable
{
public:
    static constexpr uint32_t None = UINT32_MAX;

    // Makes room for `groups` groups (the table is at most half full); slots found before are
    // no longer valid when it grows.
    void reserve(size_t groups);
    bool isEmpty() const { return m_size == 0; }
    // The slot of the group with this hash for which same(group) answers true, or the free slot
    // where such a group goes. The table must have room (reserve).
    template <typename Same> size_t slotFor(uint32_t hash, const Same &same) const
    {
        const size_t mask = m_size - 1;
        for (size_t at = hash & mask;; at = (at + 1) & mask) {
            const uint64_t entry = m_slots[at];
            if (entry == 0 || (uint32_t(entry >> 32) == hash && same(uint32_t(entry) - 1)))
                return at;
        }
    }
    // The group in a slot, None for a free one.
    uint32_t groupIn(size_t slot) const { return uint32_t(m_slots[slot]) - 1; }
    void fill(size_t slot, uint32_t hash, uint32_t group);
    // Where a hash's look-up starts (to prefetch).
    const uint64_t *firstSlot(uint32_t hash) const { return &m_slots[hash & (m_size - 1)]; }
    // Empties the table, keeping its memory: slot by slot when few were filled, else at once.
    void clear();

private:
    struct FreeDeleter {
        void operator()(uint64_t *p) const { std::free(p); }
    };
    // (hash << 32) | (group + 1), 0 for a free slot.
    std::unique_ptr<uint64_t[], FreeDeleter> m_slots;
    size_t m_size = 0;              // a power of two
    std::vector<uint32_t> m_filled; // the slots filled since the table was last emptied
};

// Deals items out to their groups. Item i belongs to groups groupsOf[groupsFirst[i]] up to
// groupsOf[groupsFirst[i + 1] - 1] (groupsFirst has one more entry than there are items), or,
// with groupsFirst empty, to the one group groupsOf[i]; `order` is the items in the order wanted
// in every group, `groupOrder` every group in order. Fills `items` with every group's items,
// group after group, and begin[g] / end[g] with group g's range of it.
void dealIntoGroups(const std::vector<uint32_t> &order, const std::vector<uint32_t> &groupsFirst,
                    const std::vector<uint32_t> &groupsOf, const std::vector<uint32_t> &groupOrder,
                    std::vector<uint32_t> &items, std::vector<uint32_t> &begin, std::vector<uint32_t> &end);
