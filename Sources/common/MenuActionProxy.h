// MenuActionProxy.h: the commands of the application's menus that act on the item shown in the
// active window (print, reply, body format, find ...). The application delegate forwards each to
// the active window's controller: the main content controller while the main window is active,
// else the nearest object, from the active window up its parents, that implements this interface
// (the controller of a message or item window).
//
// Every command is optional: the defaults do nothing, so a controller overrides only what its
// window offers, and a command its window does not offer is simply not carried out. The find
// commands are sent only while the active item is a message. GUI thread only.
#pragma once

class QObject;

class MenuActionProxy
{
public:
    virtual ~MenuActionProxy() = default;

    virtual void printWindowItem(QObject * /*sender*/) {}
    virtual void replyMessage() {}
    virtual void replyAllMessage() {}
    virtual void forwardMailMessage() {}
    virtual void changeToHTML(QObject * /*sender*/) {}
    virtual void changeToRTF(QObject * /*sender*/) {}
    virtual void changeToPlainText(QObject * /*sender*/) {}
    virtual void showSMTPHeaders(QObject * /*sender*/) {}
    virtual void findText() {}
    virtual void findNext() {}
    virtual void findPrev() {}
};
