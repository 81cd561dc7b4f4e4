// TaskViewController.h: the viewer of a task: subject, progress, dates and the table of its fields.
// How the item viewers load, print and follow the appearance: ItemViewerBase.h.
#pragma once

#include "ItemViewerBase.h"

namespace itemviewers
{

class TaskViewController : public ItemViewerBase
{
    Q_OBJECT

public:
    explicit TaskViewController(QWidget *parent = nullptr);

    void loadTask(const PSTTask::Ptr &task) { loadTask(task, true); }
    void loadTask(const PSTTask::Ptr &task, bool cancelPrevious);
    PSTTask::Ptr loadedTask() const { return m_task; }
    void printTask();

    QLabel *subjectField() const { return m_subject; }
    QLabel *checkImage() const { return m_check; }
    PercentagePie *pie() const { return m_pie; }
    MultiUseScrollTable *dataTable() const { return m_table; }

private:
    void applyFont();
    QLabel *m_subject, *m_check;
    PercentagePie *m_pie;
    MultiUseScrollTable *m_table;
    PSTTask::Ptr m_task;
};

} // namespace itemviewers
