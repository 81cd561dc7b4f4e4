// TaskCell.h: the cell of a task list: a pie of the task's completion, its subject with a check
// mark when completed, a line with its start and completion dates, and a line with its due date
// (red once overdue).
//
// Inputs are plain values (TaskCell::Task), so the task list fills the cell from whatever object
// holds the task. populateTask() sets the texts and their colours; setBackgroundStyle() recolours
// the three lines for the row's background (all in the highlighted-text colour on a selected,
// emphasized row; the colours of populateTask otherwise). The texts and colour roles are computed
// by taskLines(), which the tests call directly. Dates are shown as long dates without a time, in
// the display time zone (HelperClass::formatDate). Texts are plain text. GUI thread only, except
// taskLines (any thread).
#pragma once

#include <QDateTime>
#include <QWidget>

class PercentagePie;
class QLabel;

class TaskCell : public QWidget
{
    Q_OBJECT

public:
    // What the cell shows of a task. An invalid date means the task has none.
    struct Task {
        QString subject;
        double percentComplete = 0; // 0 ... 1
        int status = 0;             // 2: completed
        QDateTime startDate;
        QDateTime completionDate;
        QDateTime dueDate;
    };
    // How a line is coloured in the normal background style.
    enum class LineColor { Label, Secondary, Overdue };
    struct Lines {
        QString dateLine;
        LineColor dateColor = LineColor::Label;
        QString dueLine;
        LineColor dueColor = LineColor::Label;
    };

    explicit TaskCell(QWidget *parent = nullptr);

    QLabel *subjectField() const { return m_subjectField; }
    QLabel *dateField() const { return m_dateField; }
    QLabel *dueDateField() const { return m_dueDateField; }
    QLabel *checkImg() const { return m_checkImg; }
    PercentagePie *pieView() const { return m_pieView; }

    // The date and due lines of `task` as of `now`.
    static Lines taskLines(const Task &task, const QDateTime &now);
    // The colour of a line colour role in `palette`.
    static QColor colorFor(LineColor role, const QPalette &palette);

    // Shows `task` (as of now) in the normal background style.
    void populateTask(const Task &task);
    // Colours the lines for `style`: all in the highlighted-text colour for the emphasized style
    // (a selected row), else the subject in the label colour and the two date lines in the colours
    // populateTask chose.
    void updateColorsForBackgroundStyle(int style);
    int backgroundStyle() const { return m_backgroundStyle; }
    void setBackgroundStyle(int style);

protected:
    void changeEvent(QEvent *event) override; // colours follow the palette, light or dark

private:
    QLabel *m_subjectField;
    QLabel *m_dateField;
    QLabel *m_dueDateField;
    QLabel *m_checkImg;
    PercentagePie *m_pieView;
    LineColor m_dateFieldColor = LineColor::Label;
    LineColor m_dueDateFieldColor = LineColor::Label;
    int m_backgroundStyle = 0;
    bool m_completed = false; // shows the check mark
};
