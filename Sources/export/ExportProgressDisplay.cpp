// ExportProgressDisplay.cpp: nested progress bars and row labels. See ExportProgressDisplay.h.
#include "ExportProgressDisplay.h"

#include "LocalizedStrings.h"

#include <algorithm>

// Turns one report into bar values and labels, working from the item row outwards because each
// outer bar includes the inner one. The maxima in m_max carry over between calls, so reports must
// arrive in order, and reset() belongs before a new run.
std::array<ExportProgressDisplay::Row, 3> ExportProgressDisplay::update(const ExportProgressInfo &info)
{
    enum { File, Folder, Item };
    if (!info.fileText)
        m_max[File] = 0;
    if (!info.folderText)
        m_max[Folder] = 0;
    // Cleared before the bars are computed; without a report lacking item text between two
    // folders, the old item maximum would count towards the new folder.
    if (!info.itemText)
        m_max[Item] = 0;

    const double item = info.itemCount != 0 ? info.itemIndex / info.itemCount * 100 : 0;
    const double itemBar = std::max(m_max[Item], item);
    if (info.itemText)
        m_max[Item] = itemBar;
    // With folderIndex 2, folderCount 4 and itemBar 50 this gives (200 + 50) / 4 = 62.5.
    const double folder = info.folderCount != 0 ? (info.folderIndex * 100 + itemBar) / info.folderCount : 0;
    const double folderBar = std::max(m_max[Folder], folder);
    if (info.folderText)
        m_max[Folder] = folderBar;
    const double file = info.fileCount != 0 ? (info.fileIndex * 100 + folderBar) / info.fileCount : 0;
    const double fileBar = std::max(m_max[File], file);
    if (info.fileText)
        m_max[File] = fileBar;

    // Bar and label are set independently: a zero count leaves the bar absent, a missing text the
    // label.
    std::array<Row, 3> rows;
    if (info.fileCount != 0)
        rows[File].bar = fileBar;
    if (info.folderCount != 0)
        rows[Folder].bar = folderBar;
    if (info.itemCount != 0)
        rows[Item].bar = itemBar;
    if (info.fileText)
        rows[File].label =
            labelText(*info.fileText, unsigned(info.fileIndex + 1), unsigned(info.fileCount), File);
    if (info.folderText)
        rows[Folder].label =
            labelText(*info.folderText, unsigned(info.folderIndex + 1), unsigned(info.folderCount), Folder);
    if (info.itemText)
        rows[Item].label =
            labelText(*info.itemText, unsigned(info.itemIndex + 1), unsigned(info.itemCount), Item);
    return rows;
}

QString ExportProgressDisplay::labelText(const QString &text, unsigned number, unsigned total, int row) const
{
    // The count part brings its own leading space, so a total of 0 gives "File: x" without a gap.
    const QString count =
        total != 0 ? platform::format(platform::localizedString(QStringLiteral(" %i of %i")), {number, total})
                   : QString();
    switch (row) {
    case 0:
        return platform::format(platform::localizedString(QStringLiteral("File%@: %@")), {count, text});
    case 1:
        return platform::format(platform::localizedString(QStringLiteral("Folder%@: %@")), {count, text});
    case 2:
        return platform::format(QStringLiteral("%@%@: %@"), {m_itemWord, count, text});
    default:
        return QString();
    }
}
