// PstNoLongerAccessibleWindow.h: the window that lists the registered PST files that could not be
// reopened at launch (moved, deleted, unreadable, damaged) and asks whether to keep or remove
// their entries, with a "Don't ask again" check box that makes the answer stick.
//
// The paths come from the settings file and are shown as plain text. The window is application
// modal but shown without a nested event loop (show()); it emits answered when the user chose.
// Closing it otherwise counts as Keep (nothing is lost). GUI thread only.
#pragma once

#include <QDialog>

class QCheckBox;
class QPlainTextEdit;
class QPushButton;

class PstNoLongerAccessibleWindow : public QDialog
{
    Q_OBJECT

public:
    explicit PstNoLongerAccessibleWindow(QWidget *parent = nullptr);

    QPlainTextEdit *pstNoLongerAccessibleTextView() const { return m_text; }
    QCheckBox *dontAskAgain() const { return m_dontAskAgain; }
    QPushButton *keepButton() const { return m_keep; }
    QPushButton *removeButton() const { return m_remove; }

    void setListText(const QString &text);

Q_SIGNALS:
    // The user chose: Keep (remove false) or Remove (true), with the state of the check box.
    void answered(bool remove, bool dontAskAgain);

protected:
    void reject() override;

private:
    QPlainTextEdit *m_text;
    QCheckBox *m_dontAskAgain;
    QPushButton *m_keep;
    QPushButton *m_remove;
};
