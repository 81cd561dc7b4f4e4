// LargestFolder.h: the folder of an open file that holds the most messages, for the benchmarks
// that list one large folder through the shell (bench_browsing, bench_quit).
#pragma once

#include "TreeNode.h"

// The folder below `node` with the most messages; `best` when none has more than it.
inline TreeNode::Ptr largestFolder(const TreeNode::Ptr &node, TreeNode::Ptr best = nullptr)
{
    for (int i = 0; i < node->subfolderCount(); ++i) {
        const TreeNode::Ptr child = node->subfolderAt(i);
        const auto folder = child ? child->backFolder() : nullptr;
        if (folder && (!best || folder->msgs_count() > best->backFolder()->msgs_count()))
            best = child;
        if (child)
            best = largestFolder(child, best);
    }
    return best;
}
