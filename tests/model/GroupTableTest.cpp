// GroupTableTest.cpp: the group table both list engines share, in the cases neither engine's
// tests reach: values whose hashes collide (few hashes for many values), a table grown one group
// at a time and emptied for reuse after few and after many groups.
#include "GroupTable.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

TEST(GroupTable, CollidingHashesGrowthAndReuse)
{
    for (const int groups : {3, 1000}) {
        SCOPED_TRACE("groups=" + std::to_string(groups));
        GroupTable table;
        for (int round = 0; round < 2; ++round) { // the second round in the emptied table
            std::vector<int> values;              // group -> value
            const auto find = [&](int value) {
                const auto hash = uint32_t(value % 7); // many values share a hash
                return table.slotFor(hash, [&](uint32_t g) { return values[g] == value; });
            };
            // Each value twice: made the first time, found the second.
            for (int pass = 0; pass < 2; ++pass) {
                for (int v = 0; v < groups; ++v) {
                    table.reserve(values.size() + 1);
                    const size_t slot = find(v * 3);
                    if (pass == 0) {
                        ASSERT_EQ(table.groupIn(slot), GroupTable::None) << v;
                        table.fill(slot, uint32_t(v * 3 % 7), uint32_t(values.size()));
                        values.push_back(v * 3);
                    }
                    ASSERT_EQ(table.groupIn(slot), uint32_t(v)) << v;
                }
            }
            EXPECT_EQ(table.groupIn(find(1)), GroupTable::None); // never made
            table.clear();
            for (int v = 0; v < groups; ++v)
                ASSERT_EQ(table.groupIn(find(v * 3)), GroupTable::None) << v;
        }
    }
}

TEST(GroupTable, ItemsDealtIntoGroupsInTheirOrder)
{
    // Items 0..4 in the order 3, 1, 4, 0, 2: item 0 in groups 1 and 0, 1 in 2, 2 in 0, 3 in 1 and
    // 2, 4 in 1. Groups in the order 2, 0, 1.
    const std::vector<uint32_t> order = {3, 1, 4, 0, 2};
    const std::vector<uint32_t> groupsFirst = {0, 2, 3, 4, 6, 7};
    const std::vector<uint32_t> groupsOf = {1, 0, 2, 0, 1, 2, 1};
    std::vector<uint32_t> items, begin, end;
    dealIntoGroups(order, groupsFirst, groupsOf, {2, 0, 1}, items, begin, end);
    EXPECT_EQ(items, (std::vector<uint32_t>{3, 1, 0, 2, 3, 4, 0}));
    EXPECT_EQ(begin, (std::vector<uint32_t>{2, 4, 0}));
    EXPECT_EQ(end, (std::vector<uint32_t>{4, 7, 2}));
    // One group each: item i's group is groupsOf[i].
    dealIntoGroups(order, {}, {1, 0, 1, 0, 1}, {1, 0}, items, begin, end);
    EXPECT_EQ(items, (std::vector<uint32_t>{4, 0, 2, 3, 1}));
    EXPECT_EQ(begin, (std::vector<uint32_t>{3, 0}));
    EXPECT_EQ(end, (std::vector<uint32_t>{5, 3}));
}
