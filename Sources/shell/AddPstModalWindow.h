// AddPstModalWindow.h: the window shown, modally, while a batch of PST files is added: what is
// being done ("Adding pst files..."), the path of the file being added, a progress bar (0 to 100),
// a spinning wheel and a Cancel button.
//
// The application delegate runs it with exec() while the batch thread works, updates it through
// the GUI thread, and closes it with done() when the thread ends. Cancel emits cancelRequested;
// the delegate sets the batch's cancel flag and disables the button. Escape and the window's close
// button count as Cancel, never as closing the window under a running batch. GUI thread only.
#pragma once

#include <QDialog>

class PercentagePie;
class QLabel;
class QProgressBar;
class QPushButton;

class AddPstModalWindow : public QDialog
{
    Q_OBJECT

public:
    explicit AddPstModalWindow(QWidget *parent = nullptr);

    QProgressBar *addPstProgress() const { return m_progress; }
    PercentagePie *addPstWorkingWheel() const { return m_wheel; }
    QLabel *addPstPathText() const { return m_path; }
    QLabel *addPstCurrentWork() const { return m_currentWork; }
    QPushButton *addPstCancelButton() const { return m_cancel; }

    // The path of the file being added (plain text, elided in the middle).
    void setPath(const QString &path);
    QString path() const { return m_fullPath; }

Q_SIGNALS:
    void cancelRequested();

protected:
    void reject() override;

private:
    QLabel *m_currentWork;
    QLabel *m_path;
    QProgressBar *m_progress;
    PercentagePie *m_wheel;
    QPushButton *m_cancel;
    QString m_fullPath;
};
