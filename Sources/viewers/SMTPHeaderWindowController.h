// SMTPHeaderWindowController.h: a window with a message's transport headers as plain text
// ("SMTP Header: <subject>"), or the localized "No smtp headers for this message". Any number may
// be open; each deletes itself when closed. GUI thread.
#pragma once

#include "PSTMessageFull.h"

#include <QDialog>

class QPlainTextEdit;

class SMTPHeaderWindowController : public QDialog
{
    Q_OBJECT

public:
    // Makes and shows the window of `message` (owned by itself).
    static SMTPHeaderWindowController *showForMessage(const PSTMessageFull::Ptr &message, QWidget *parent);

    QString headerText() const;

private:
    SMTPHeaderWindowController(const PSTMessageFull::Ptr &message, QWidget *parent);
    void loadHeader();

    PSTMessageFull::Ptr m_message;
    QPlainTextEdit *m_text = nullptr;
};
