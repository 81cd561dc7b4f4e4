// ItemSortDescriptor.h: how a list orders items (or groups) by one key: the key path, the
// direction and the comparison of the values.
//
// Values compare by kind first: none (no value) before numbers (numbers, flags and dates, dates
// by their moment) before texts. Texts compare by the descriptor's comparison:
//   Plain                     code unit by code unit, case matters ("B" < "a")
//   CaseInsensitive           the same on the texts' case-folded forms
//   LocalizedCaseInsensitive  the user's language's collation, ignoring case ("é" next to "e")
// A descending descriptor reverses the order of values, none included (none comes last).
#pragma once

#include "ItemKey.h"

#include <QStringView>

struct ItemSortDescriptor {
    enum class Comparison { Plain, CaseInsensitive, LocalizedCaseInsensitive };

    ItemKeyPath key;
    bool ascending = true;
    Comparison comparison = Comparison::Plain;

    static ItemSortDescriptor named(QStringView keyPath, bool ascending = true,
                                    Comparison comparison = Comparison::Plain)
    {
        return {ItemKeyPath::named(keyPath), ascending, comparison};
    }
    bool operator==(const ItemSortDescriptor &o) const
    {
        return key == o.key && ascending == o.ascending && comparison == o.comparison;
    }
};
