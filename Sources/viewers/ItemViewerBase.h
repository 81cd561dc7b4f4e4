// ItemViewerBase.h: what the viewers of contacts, distribution lists, tasks, notes and journal
// entries share.
//
// Each viewer shows one item at a time. A load reads the item on a loading thread of the viewer's
// own (a new load cancels the queued ones; a time-zone change reloads without cancelling) and
// hands the computed texts and rows to the GUI thread, which only swaps them in. Results for a
// viewer that has been destroyed, or for a load that a newer one replaced, are dropped.
//
// One instance of each lives in the main window's content tabs and one in each item window
// (ItemWindows.h). The print commands (printContact, printList, printTask, printNote,
// printJournalEntry) start an ItemPrintJob (ItemPrinting.h).
#pragma once

#include "ItemPrinting.h"
#include "OperationQueue.h"
#include "PSTContact.h"
#include "PSTDistList.h"
#include "PSTJournal.h"
#include "PSTNote.h"
#include "PSTTask.h"

#include <QPointer>
#include <QWidget>
#include <atomic>
#include <functional>
#include <memory>

class AttachmentsButton;
class MultiUseScrollTable;
class PercentagePie;
class QLabel;
class QTextBrowser;
class QToolButton;
class QTreeWidget;

namespace itemviewers
{

class ItemViewerBase : public QWidget
{
    Q_OBJECT

public:
    explicit ItemViewerBase(QWidget *parent = nullptr);
    ~ItemViewerBase() override;

    // Whether the viewer sits in the main window (not in an item window or a pop-over).
    bool attachedToMainWindow() const;
    // Loads queued or running (tests wait for 0 through loadShown).
    int pendingLoads() const { return m_queue->operationCount(); }

signals:
    // A load has been shown (the GUI thread has swapped in its result).
    void loadShown();
    // A print job was started (tests follow it).
    void printStarted(itemviewers::ItemPrintJob *job);

public:
    // Runs `work` on the viewer's loading thread; the function it returns runs on the GUI thread
    // while the viewer exists and the load is still current.
    using Apply = std::function<void()>;
    void queueLoad(bool cancelPrevious, std::function<Apply()> work);

protected:
    void startPrint(const QString &documentName, ItemPrintJob::PageBuilder build,
                    ItemPrintJob::PageDecorator decorate = {});

private:
    std::unique_ptr<platform::OperationQueue> m_queue;
};

} // namespace itemviewers
