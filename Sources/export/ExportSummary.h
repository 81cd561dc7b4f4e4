// ExportSummary.h: the outcome of one export run, as the wizard's summary step shows it and as
// pstexport prints it.
//
// Figures: the folders written (for the message export, mbox files made; for the calendar export,
// every calendar folder walked and any other folder an event came from; for the other exports,
// folders at least one exported item came from), the items exported, the items the export's options
// left out (tasks outside the date range), and what was passed over: folders that could not be
// read with the items they held (counted where the folder's item count could still be read, else
// the folder is counted as one whose items are unknown), folders whose subfolders could not be
// reached (their hierarchy table is damaged: how many there are and what they hold is not known),
// and items that could not be read or had nothing to write. A run that passed anything over is not
// complete. A run that stopped on a failure
// carries the alert to show (a file that could not be made or written); it then also counts as
// cancelled, and the files written before the failure stay.
#pragma once

#include <QMetaType>
#include <QString>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <optional>

struct ExportSummary {
    enum Result {
        Success,   // the run went through
        Fail,      // the run went through and exported nothing (kinds that say so)
        Cancelled, // stopped by the user or by a failure
    };

    Result result = Success;
    int folders = 0;               // folders written
    int items = 0;                 // items exported
    int itemsLeftOut = 0;          // items the options left out (not counted as passed over)
    int foldersSkipped = 0;        // folders that could not be read
    int itemsSkipped = 0;          // items that could not be read or had no text to write
    int itemsOfFoldersSkipped = 0; // items of the folders not read, where their counts are known
    int foldersUncounted = 0;      // folders not read whose item count is not known
    int foldersUnreached = 0;      // folders whose subfolders could not be reached
    uint32_t seconds = 0;          // wall-clock seconds of the run

    // The failure that ended the run; empty when none.
    QString failureMessage;     // what went wrong ("No space left on device")
    QString failureInformative; // where ("Failed to write file: <path>")

    bool failed() const { return !failureInformative.isEmpty(); }
    // Items not exported that can be counted: those passed over and those of the folders not read.
    int itemsNotExported() const
    {
        return int(
            std::min<qint64>(qint64(itemsSkipped) + itemsOfFoldersSkipped, std::numeric_limits<int>::max()));
    }
    // True when nothing was passed over: no folder went unread or unreached and no item unexported.
    bool complete() const
    {
        return foldersSkipped == 0 && itemsSkipped == 0 && itemsOfFoldersSkipped == 0 &&
               foldersUnreached == 0;
    }
    // Counts a folder that could not be read and held `items` items of the run's kind (nullopt:
    // not known).
    void addFolderNotRead(std::optional<uint32_t> items)
    {
        ++foldersSkipped;
        // A count no folder can hold is damage, not a count.
        if (items && *items <= uint32_t(std::numeric_limits<int>::max()))
            itemsOfFoldersSkipped = int(
                std::min<qint64>(qint64(itemsOfFoldersSkipped) + *items, std::numeric_limits<int>::max()));
        else
            ++foldersUncounted;
    }

    // "%li secs" up to 59 seconds, else "%li min, %li secs" (localized).
    static QString timeText(uint32_t seconds);
    // Items per minute as the summary shows it: "-" below 11 seconds, else the whole items per
    // second times 60 ("%i").
    static QString averageText(int items, uint32_t seconds);
};

Q_DECLARE_METATYPE(ExportSummary)
