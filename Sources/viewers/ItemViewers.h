// ItemViewers.h: the viewers of contacts, distribution lists, tasks, notes and journal entries.
//
// Each viewer shows one item at a time. A load reads the item on a loading thread of the viewer's
// own (a new load cancels the queued ones; a time-zone change reloads without cancelling) and
// hands the computed texts and rows to the GUI thread, which only swaps them in. Results for a
// viewer that has been destroyed, or for a load that a newer one replaced, are dropped.
//
// One instance of each lives in the main window's content tabs and one in each item window
// (ItemWindows.h). The print commands (printContact, printList, printTask, printNote,
// printJournalEntry) start an ItemPrintJob (ItemPrinting.h).
//
// This header includes every viewer; each class has a header and a source file of its own.
#pragma once

#include "ItemViewerBase.h"
#include "ContactViewController.h"
#include "DistListViewController.h"
#include "JournalViewController.h"
#include "NoteViewController.h"
#include "TaskViewController.h"
