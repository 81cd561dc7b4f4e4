// ContactViewController.h: the viewer of a contact: photo, name, company and the table of its fields.
// How the item viewers load, print and follow the appearance: ItemViewerBase.h.
#pragma once

#include "ItemViewerBase.h"

#include <QUrl>

namespace itemviewers
{

class ContactViewController : public ItemViewerBase
{
    Q_OBJECT

public:
    explicit ContactViewController(QWidget *parent = nullptr);

    void loadNewContact(const PSTContact::Ptr &contact) { loadNewContact(contact, true); }
    void loadNewContact(const PSTContact::Ptr &contact, bool cancelingPrevious);
    PSTContact::Ptr loadedContact() const { return m_contact; }
    void printContact();
    void adjustFontSize();

    QLabel *nameField() const { return m_name; }
    QLabel *company1Field() const { return m_company1; }
    QLabel *company2Field() const { return m_company2; }
    QLabel *photoView() const { return m_photo; }
    MultiUseScrollTable *dataTable() const { return m_table; }
    // A clicked web page of the contact: opened in the desktop's browser when it is an http or
    // https address; anything else is not opened.
    static void openWebPage(const QUrl &url);

private:
    QLabel *m_photo, *m_name, *m_company1, *m_company2;
    MultiUseScrollTable *m_table;
    PSTContact::Ptr m_contact;
};

} // namespace itemviewers
