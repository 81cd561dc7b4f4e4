// TaskViewController.cpp: the viewer of tasks. See TaskViewController.h.
#include "TaskViewController.h"
#include "ItemViewerSupport.h"

#include "AddressBookPerson.h"
#include "AttachmentsButton.h"
#include "FolderTreeContent.h"
#include "HelperClass.h"
#include "ItemImages.h"
#include "ItemPrinting.h"
#include "ItemTableRows.h"
#include "LocalizedStrings.h"
#include "MultiUseScrollTable.h"
#include "TextViewLayout.h"
#include "NotificationCenter.h"
#include "PSTFileHandle.h"
#include "PSTMessageFull.h"
#include "PSTPreferencesController.h"
#include "PercentagePie.h"

#include <QApplication>
#include <QEnterEvent>
#include <QFrame>
#include <QGuiApplication>
#include <QScreen>
#include <QScrollBar>
#include <QStyle>
#include <QToolButton>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTextBrowser>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <algorithm>

namespace itemviewers
{

TaskViewController::TaskViewController(QWidget *parent) : ItemViewerBase(parent)
{
    setObjectName(QStringLiteral("TaskViewController"));
    m_subject = headingLabel(this);
    m_check = plainLabel(this);
    m_pie = new PercentagePie(this);
    m_pie->setFixedSize(32, 32);
    m_table = new MultiUseScrollTable(this);
    auto *header = new QHBoxLayout;
    header->addWidget(m_check);
    header->addWidget(m_subject, 1);
    header->addWidget(m_pie);
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(header);
    layout->addWidget(m_table, 1);
    // Needs m_subject and m_table, so it comes after both are made.
    applyFont();
    connect(prefs(), &PSTPreferencesController::fontIncreaseForTaskChanged, this,
            &TaskViewController::applyFont);
    // The rows are built at load time, so a new time zone setting shows only once the current task
    // is loaded again. Passing false asks queueLoad not to cancel earlier loads.
    connect(prefs(), &PSTPreferencesController::timezone_conversionChanged, this, [this] {
        if (m_task)
            loadTask(m_task, false);
    });
}

void TaskViewController::applyFont()
{
    // The preference is an increment, not a size: 2 makes the subject 16.
    const double a = prefs()->fontIncreaseForTask();
    m_table->changeFontWithIncrement(a);
    setFontSize(m_subject, 14 + a, true);
}

// Works in two steps: the outer function reads the task into plain values and touches no widget,
// and the function it returns puts them into the widgets. Both hold the task by shared pointer,
// which keeps it alive until they are done.
void TaskViewController::loadTask(const PSTTask::Ptr &task, bool cancelPrevious)
{
    queueLoad(cancelPrevious, [this, task]() -> Apply {
        // A null task gives no rows, an empty subject, 0 percent and no check mark, which clears
        // the viewer.
        QList<MultiUseRow> rows = task ? taskTableRows(*task) : QList<MultiUseRow>();
        const QString subject = task ? task->subject() : QString();
        const double percentage = task ? task->percentage() : 0;
        // Only status 2 gives the check mark; a percentage of 100 with another status does not.
        const bool complete = task && task->status() == 2;
        // Captures by value, since the locals above are gone once the outer function has returned.
        return [=, this] {
            // Until this runs, loadedTask() and printTask() still use the previous task.
            m_task = task;
            m_subject->setText(subject);
            m_pie->setPercentage(percentage);
            m_check->setText(complete ? QStringLiteral("\u2713") : QString());
            m_table->setTableData(rows);
            applyFont();
        };
    });
}

void TaskViewController::printTask()
{
    // The local copy is captured for printing, so a later load that replaces m_task does not
    // change what is printed. Without a task nothing is printed.
    if (const PSTTask::Ptr task = m_task)
        startPrint(task->subject(), [task] { return task->html(); });
}

} // namespace itemviewers
