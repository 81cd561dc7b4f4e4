// MessageWindowController.cpp: a message in a window of its own. See MessageWindowController.h.
#include "MessageWindowController.h"

#include "FullMessageView.h"
#include "HelperClass.h"
#include "ItemViewerSupport.h"
#include "LocalizedStrings.h"
#include "PSTMessage.h"
#include "PSTMessageFull.h"
#include "PSTPreferencesController.h"
#include "StringHelpers.h"
#include "SystemLook.h"

#include <QAction>
#include <QToolBar>

namespace
{

// Puts one message in a top-level window and lets toolbar buttons and application menu commands
// end in the same methods. The constructor builds the view and the toolbar, then starts the load.
// Reply, reply to all and forward meet in compose, which needs the message the view has opened;
// printing, finding and the body formats go straight to the view. The font-size control is brought
// up to date once at construction and again whenever the message font preference changes.
QString localized(const char *key)
{
    return platform::localizedString(QString::fromUtf8(key));
}

} // namespace

// The caller gets a pointer it doesn't own: closing the window deletes it, so a pointer kept
// beyond that dangles. The window is shown first because raising and activating act on a visible
// window.
MessageWindowController *MessageWindowController::initWindowWithMessage(const PSTItem::Ptr &message)
{
    auto *window = new MessageWindowController(message);
    window->show();
    window->raise();
    window->activateWindow();
    return window;
}

// A null item, or one whose messageItem() is null, leaves the subject empty and so gets the same
// "No subject" title as a message with an empty subject.
QString MessageWindowController::titleFor(const PSTItem::Ptr &message)
{
    QString subject;
    if (PSTMessage *m = message ? message->messageItem() : nullptr)
        subject = m->subject_string();
    if (subject.isEmpty())
        subject = localized("No subject");
    return itemviewers::itemWindowTitle("Message", subject);
}

MessageWindowController::MessageWindowController(const PSTItem::Ptr &message)
    : QMainWindow(nullptr), m_message(message)
{
    setAttribute(Qt::WA_DeleteOnClose); // the window alone decides the controller's life
    setObjectName(QStringLiteral("messageWindow"));
    m_messageView = new FullMessageView(this);
    setCentralWidget(m_messageView);

    QToolBar *toolbar = addToolBar(QStringLiteral("toolbar"));
    toolbar->setObjectName(QStringLiteral("toolbar"));
    toolbar->setMovable(false);
    helpers::nameOverflowButtons(toolbar);
    // The segment numbers must match the cases of messageActionClicked. "Forward" carries 3, for
    // example, so its click runs forwardMailMessage, which calls compose with
    // PSTMessageFull::Forward.
    const struct {
        const char *name, *title;
        int segment;
    } actions[] = {{"newMessage", "New Message", 0},
                   {"replyMessage", "Reply", 1},
                   {"replyAllMessage", "Reply All", 2},
                   {"forwardMailMessage", "Forward", 3}};
    for (const auto &a : actions) {
        QAction *action = toolbar->addAction(localized(a.title));
        action->setObjectName(QString::fromLatin1(a.name));
        // The lambda outlives both the loop and the local table, so it captures a copy of the
        // number; a reference to the table entry would dangle by the first click.
        const int segment = a.segment;
        connect(action, &QAction::triggered, this, [this, segment] { messageActionClicked(segment); });
    }
    toolbar->addSeparator();
    // No shortcuts here: the application's menu commands (Ctrl+P, Ctrl+F ...) reach this window
    // as its MenuActionProxy.
    QAction *print = toolbar->addAction(localized("Print"));
    print->setObjectName(QStringLiteral("printWindowItem"));
    connect(print, &QAction::triggered, this, [this] { printWindowItem(this); });
    QAction *find = toolbar->addAction(localized("Find"));
    find->setObjectName(QStringLiteral("findText"));
    connect(find, &QAction::triggered, this, &MessageWindowController::findText);
    m_fontIncreaseSegment = new FontChangeSegment(toolbar);
    m_fontIncreaseSegment->setObjectName(QStringLiteral("fontIncreaseSegment"));
    toolbar->addWidget(m_fontIncreaseSegment);
    // updateToolbar uses the font control without a null check, so the control is created before
    // this connection. With the window as context object, Qt drops the connection when the window
    // is destroyed.
    connect(PSTPreferencesController::sharedController(),
            &PSTPreferencesController::fontIncreaseForMessageChanged, this,
            &MessageWindowController::updateToolbar);

    setWindowTitle(titleFor(message));
    resize(760, 720);
    m_messageView->loadMessage(message);
    updateToolbar();
}

void MessageWindowController::updateToolbar()
{
    m_fontIncreaseSegment->updateAsApropriate();
}

void MessageWindowController::messageActionClicked(int segment)
{
    switch (segment) {
    case 0:
        HelperClass::openNewEmailWindow();
        break;
    case 1:
        replyMessage();
        break;
    case 2:
        replyAllMessage();
        break;
    case 3:
        forwardMailMessage();
        break;
    default:
        break;
    }
}

// Works on the view's opened message, not on m_message, which is only the item the window was made
// from. A click that comes before the message is open is dropped, not remembered for later.
void MessageWindowController::compose(int action)
{
    // Nothing while no message has been opened yet. The mail program starts off the GUI thread,
    // behind the launching window.
    if (const PSTMessageFull::Ptr full = m_messageView->fullMessage())
        full->openWithExternalMailerForAction(action);
}

void MessageWindowController::printWindowItem(QObject *)
{
    m_messageView->printMessage();
}

void MessageWindowController::replyMessage()
{
    compose(PSTMessageFull::Reply);
}

void MessageWindowController::replyAllMessage()
{
    compose(PSTMessageFull::ReplyToAll);
}

void MessageWindowController::forwardMailMessage()
{
    compose(PSTMessageFull::Forward);
}

void MessageWindowController::changeToHTML(QObject *)
{
    m_messageView->changeToHTML();
}

void MessageWindowController::changeToRTF(QObject *)
{
    m_messageView->changeToRTF();
}

void MessageWindowController::changeToPlainText(QObject *)
{
    m_messageView->changeToPlainText();
}

void MessageWindowController::showSMTPHeaders(QObject *)
{
    m_messageView->showSMTPHeaders();
}

void MessageWindowController::findText()
{
    m_messageView->findText();
}

void MessageWindowController::findNext()
{
    m_messageView->findNext();
}

void MessageWindowController::findPrev()
{
    m_messageView->findPrev();
}
