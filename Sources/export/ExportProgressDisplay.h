// ExportProgressDisplay.h: what the wizard's three progress rows show, computed from the
// reports of an export (the computing half of the progress step; the wizard only paints it).
//
// The bars show nested progress in percent: the item bar the position within the folder, the
// folder bar the position within the file (the current folder counting by the item bar), the file
// bar the position within the whole run. Each bar keeps its highest value while its row's text
// is given, so it never moves backwards within a level; a report without a row's text starts
// that row's maximum again from 0.
//
// Labels: "File 2 of 3: <path>", "Folder 1 of 12: <name>", "<item word> 5 of 80: <subject>"
// (localized; the count part is left out when the count is 0).
#pragma once

#include "ExportProgressInfo.h"

#include <QString>

#include <array>
#include <optional>

class ExportProgressDisplay
{
public:
    struct Row {
        std::optional<double> bar;    // new bar value (0-100); absent: leave the bar as it is
        std::optional<QString> label; // new label text; absent: leave the label as it is
    };

    // `itemWord` is the localized word of the third row ("Message", "Contact" ...).
    explicit ExportProgressDisplay(const QString &itemWord = QString()) : m_itemWord(itemWord) {}
    void setItemWord(const QString &itemWord) { m_itemWord = itemWord; }

    // Forgets the maxima (a new run).
    void reset() { m_max = {0, 0, 0}; }
    // The rows' changes for one report.
    std::array<Row, 3> update(const ExportProgressInfo &info);

    // The label of `row` (0 file, 1 folder, 2 item) for item `number` of `total`; empty for
    // another row.
    QString labelText(const QString &text, unsigned number, unsigned total, int row) const;

private:
    QString m_itemWord;
    std::array<double, 3> m_max{0, 0, 0}; // file, folder, item
};
