// MessageWindowController.h: a message in a window of its own (a double click on a message row).
//
// The window holds a FullMessageView of its own (which loads on its own queue, so the window and
// the main window never cancel each other's loads) under a toolbar: new message, reply, reply to
// all, forward, print, find and the font-size control. It is titled "Message - <subject>" ("No
// subject" when the subject is empty) and deletes itself, with its view, when it closes; several
// message windows, for the same or different messages, can be open at once.
//
// While it is the active window the application's message commands (print, reply, body format,
// SMTP headers, find, find next and previous) reach it as its MenuActionProxy, and the font
// commands see it as a message window (FontChangeItemWindow kind 0).
//
//   auto *w = MessageWindowController::initWindowWithMessage(message);   // shown and active
//
// GUI thread only.
#pragma once

#include "FontChangeSegment.h"
#include "MenuActionProxy.h"
#include "PSTItem.h"

#include <QMainWindow>

class FullMessageView;
class QAction;

class MessageWindowController : public QMainWindow, public FontChangeItemWindow, public MenuActionProxy
{
    Q_OBJECT

public:
    // A new window showing `message` (a message row's item), brought to the front.
    static MessageWindowController *initWindowWithMessage(const PSTItem::Ptr &message);

    // "Message - <subject>", or the localized "No subject" for an empty one.
    static QString titleFor(const PSTItem::Ptr &message);

    FullMessageView *messageView() const { return m_messageView; }
    FontChangeSegment *fontIncreaseSegment() const { return m_fontIncreaseSegment; }
    PSTItem::Ptr message() const { return m_message; }

    // Enables the font-size segments by the message font increase (-6 to 24).
    void updateToolbar();
    // The toolbar's message actions: 0 a new message, 1 reply, 2 reply to all, 3 forward.
    void messageActionClicked(int segment);

    int fontChangeItemKind() const override { return FontChangeSegment::Message; }

    // ---- MenuActionProxy ----
    void printWindowItem(QObject *sender) override;
    void replyMessage() override;
    void replyAllMessage() override;
    void forwardMailMessage() override;
    void changeToHTML(QObject *sender) override;
    void changeToRTF(QObject *sender) override;
    void changeToPlainText(QObject *sender) override;
    void showSMTPHeaders(QObject *sender) override;
    void findText() override;
    void findNext() override;
    void findPrev() override;

private:
    explicit MessageWindowController(const PSTItem::Ptr &message);
    void compose(int action);

    PSTItem::Ptr m_message;
    FullMessageView *m_messageView = nullptr;
    FontChangeSegment *m_fontIncreaseSegment = nullptr;
};
