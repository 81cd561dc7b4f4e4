// SMTPHeaderWindowController.cpp: the transport-header window. See SMTPHeaderWindowController.h.
#include "SMTPHeaderWindowController.h"

#include "LocalizedStrings.h"
#include "PSTClass.h"
#include "StringHelpers.h"

#include "pst_message.h"

#include <QDialogButtonBox>
#include <QFontDatabase>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

// Returns at once, with the text already loaded by the constructor. The pointer is good only while
// the window is open, because closing it deletes the dialog; a caller that keeps it longer should
// hold a QPointer.
SMTPHeaderWindowController *SMTPHeaderWindowController::showForMessage(const PSTMessageFull::Ptr &message,
                                                                       QWidget *parent)
{
    auto *w = new SMTPHeaderWindowController(message, parent);
    w->show();
    w->raise();
    return w;
}

SMTPHeaderWindowController::SMTPHeaderWindowController(const PSTMessageFull::Ptr &message, QWidget *parent)
    : QDialog(parent), m_message(message)
{
    setObjectName(QStringLiteral("smtpHeaderWindow"));
    setAttribute(Qt::WA_DeleteOnClose);
    resize(700, 500);
    auto *layout = new QVBoxLayout(this);
    m_text = new QPlainTextEdit(this);
    m_text->setReadOnly(true);
    m_text->setLineWrapMode(QPlainTextEdit::NoWrap);
    QFont mono(QStringLiteral("Courier New"), 14);
    // A QFont keeps the requested family name even when that font is not installed, so QFontInfo
    // is asked what was really matched.
    if (!QFontInfo(mono).exactMatch())
        mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    m_text->setFont(mono);
    layout->addWidget(m_text);
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
    // The Close button has the reject role, so a click on it arrives as rejected; close() then
    // triggers the deletion set by WA_DeleteOnClose.
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::close);
    layout->addWidget(buttons);
    // Must follow the creation of m_text, which it fills.
    loadHeader();
}

void SMTPHeaderWindowController::loadHeader()
{
    // A null message or handler leaves the title "Message" and shows the no-headers text.
    pst_msg_handler *msg = m_message ? m_message->msgHandler() : nullptr;
    setWindowTitle(platform::localizedString(QStringLiteral("Message")));
    if (msg && msg->subject && *msg->subject)
        setWindowTitle(
            QStringLiteral("SMTP Header: %1").arg(helpers::stringOnOneLine(QString::fromUtf8(msg->subject))));
    const PstCStringPtr header = msg ? PSTClass::smtpHeaderForMessage(msg) : PstCStringPtr();
    // A null header and an empty one are treated alike.
    if (header && *header)
        m_text->setPlainText(QString::fromUtf8(header.get()));
    else
        m_text->setPlainText(platform::localizedString(QStringLiteral("No smtp headers for this message")));
}

QString SMTPHeaderWindowController::headerText() const
{
    // Without headers this is the localized notice, so a non-empty result does not prove that the
    // message has any.
    return m_text->toPlainText();
}
