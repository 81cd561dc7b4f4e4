/*
 * Registers a maker for the mail tab, whose viewer passes each loaded item and each menu command
 * it handles straight to a FullMessageView. It keeps the base's false for
 * reportsFinishedLoading(), so it does not announce when a message is on screen.
 */
#include "ItemViewers.h"

#include "FullMessageView.h"
#include "ItemViewerFactory.h"
#include "MenuActionProxy.h"
#include "PSTMessageFull.h"

#include <memory>

namespace
{

// The mail tab: a FullMessageView, with the message commands of the menus.
class MailViewer : public ItemViewer, public MenuActionProxy
{
public:
    explicit MailViewer(QWidget *parent) : m_view(new FullMessageView(parent)) {}

    QWidget *widget() override { return m_view; }
    void loadItem(const PSTItem::Ptr &item) override { m_view->loadMessage(item); }

    void printWindowItem(QObject *) override { m_view->printMessage(); }
    void replyMessage() override { compose(PSTMessageFull::Reply); }
    void replyAllMessage() override { compose(PSTMessageFull::ReplyToAll); }
    void forwardMailMessage() override { compose(PSTMessageFull::Forward); }
    void changeToHTML(QObject *) override { m_view->changeToHTML(); }
    void changeToRTF(QObject *) override { m_view->changeToRTF(); }
    void changeToPlainText(QObject *) override { m_view->changeToPlainText(); }
    void showSMTPHeaders(QObject *) override { m_view->showSMTPHeaders(); }

private:
    // Shared by the reply, reply-all and forward commands, which differ only in the action.
    void compose(PSTMessageFull::MailAction action)
    {
        // Null when the view has no full message to give; the command then does nothing.
        if (const PSTMessageFull::Ptr message = m_view->fullMessage())
            message->composeForAction(action);
    }

    FullMessageView *m_view;
};

} // namespace

namespace itemviewers
{

void registerItemViewers()
{
    // The viewer and its widget are made only when the factory runs this maker.
    ItemViewerFactory::registerViewer(ItemViewerFactory::Tab::Mail,
                                      [](QWidget *parent) { return std::make_unique<MailViewer>(parent); });
}

} // namespace itemviewers
