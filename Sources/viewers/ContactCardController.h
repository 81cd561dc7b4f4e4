// ContactCardController.h: the card of a person of the user's address book (a vCard file of
// veltrane::addressBook()), shown in a popover: view, edit and save the person, cancel an edit,
// or open the card with the desktop's contacts program.
//
// The card reads the person again from an address book of its own; a save writes only the fields
// the card shows and keeps every other property of the vCard. A save that fails is reported and
// the card stays in edit mode with the edits.
#pragma once

#include "AddressBook.h"

#include <QWidget>
#include <memory>

class QLineEdit;
class QPlainTextEdit;
class QPushButton;

namespace itemviewers
{

class ContactCardController : public QWidget
{
    Q_OBJECT

public:
    // The card of `person` as read from a book over `folder` (the user's address book folder when
    // empty).
    explicit ContactCardController(const platform::ABPerson &person, QWidget *parent = nullptr,
                                   const QString &folder = QString());

    // Installs the card as the factory of veltrane::showInPopoverFromView.
    static void install();

    bool isEditing() const { return m_editing; }
    const platform::ABPerson &person() const { return m_person; }

    // The three buttons' actions.
    void turnEdit();
    void cancelEdit();
    void openInContacts();

    QPushButton *editButton() const { return m_edit; }
    QPushButton *cancelButton() const { return m_cancel; }
    QPushButton *openInContactsButton() const { return m_open; }
    QLineEdit *nameField() const { return m_name; }
    QLineEdit *organizationField() const { return m_org; }
    QLineEdit *titleField() const { return m_title; }
    QLineEdit *emailField() const { return m_email; }
    QLineEdit *phoneField() const { return m_phone; }
    QPlainTextEdit *noteField() const { return m_note; }

private:
    void reread();
    void showPerson();
    void setEditing(bool editing);

    std::unique_ptr<platform::AddressBook> m_book;
    platform::ABPerson m_person;
    QLineEdit *m_name, *m_org, *m_title, *m_email, *m_phone;
    QPlainTextEdit *m_note;
    QPushButton *m_edit, *m_cancel, *m_open;
    bool m_editing = false;
};

} // namespace itemviewers
