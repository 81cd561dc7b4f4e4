// GroupTable.cpp: the group table and the dealing of items into groups. See GroupTable.h.
#include "GroupTable.h"

#include <algorithm>
#include <new>
#include <utility>

void GroupTable::reserve(size_t groups)
{
    if (2 * groups <= m_size)
        return;
    size_t size = 16;
    while (size < 2 * groups)
        size *= 2;
    // calloc: fresh memory is zero already, and a large table is only touched where it is used.
    std::unique_ptr<uint64_t[], FreeDeleter> slots(
        static_cast<uint64_t *>(std::calloc(size, sizeof(uint64_t))));
    if (!slots)
        throw std::bad_alloc();
    m_filled.clear();
    for (size_t k = 0; k < m_size; ++k) {
        if (const uint64_t entry = m_slots[k]) {
            size_t at = size_t(entry >> 32) & (size - 1);
            while (slots[at])
                at = (at + 1) & (size - 1);
            slots[at] = entry;
            m_filled.push_back(uint32_t(at));
        }
    }
    m_slots = std::move(slots);
    m_size = size;
}

void GroupTable::fill(size_t slot, uint32_t hash, uint32_t group)
{
    m_slots[slot] = (uint64_t(hash) << 32) | (uint64_t(group) + 1);
    m_filled.push_back(uint32_t(slot));
}

void GroupTable::clear()
{
    if (m_filled.size() * 16 < m_size) {
        for (uint32_t at : m_filled)
            m_slots[at] = 0;
    } else if (m_size > 0) {
        std::fill_n(m_slots.get(), m_size, 0);
    }
    m_filled.clear();
}

void dealIntoGroups(const std::vector<uint32_t> &order, const std::vector<uint32_t> &groupsFirst,
                    const std::vector<uint32_t> &groupsOf, const std::vector<uint32_t> &groupOrder,
                    std::vector<uint32_t> &items, std::vector<uint32_t> &begin, std::vector<uint32_t> &end)
{
    // Each group's range: its items counted, the ranges laid out in group order.
    end.assign(groupOrder.size(), 0);
    for (const uint32_t g : groupsOf)
        ++end[g];
    begin.resize(groupOrder.size());
    uint32_t at = 0;
    const auto groups = groupOrder.size();
    for (size_t j = 0; j < groups; ++j) {
        const uint32_t g = groupOrder[j];
        begin[g] = at;
        at += std::exchange(end[g], at);
    }
    // Dealt out in the items' order, every group comes out in that order.
    items.resize(groupsOf.size());
    if (groupsFirst.empty()) {
        for (const uint32_t i : order)
            items[end[groupsOf[i]]++] = i;
    } else {
        for (const uint32_t i : order) {
            for (uint32_t k = groupsFirst[i]; k < groupsFirst[i + 1]; ++k)
                items[end[groupsOf[k]]++] = i;
        }
    }
}
