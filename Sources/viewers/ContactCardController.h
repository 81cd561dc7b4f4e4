// ContactCardController.h: the card of a person of the user's address book (a vCard file of
// veltrane::addressBook()), shown in a popover: view, edit and save the person, cancel an edit,
// or open the card with the desktop's contacts program.
//
// The card shows the person's photo, name, nickname, job title, organization and department,
// every e-mail address, telephone number, web page and postal address (each labelled by its
// type), the birthday and the note; fields without a value are hidden until the card is edited,
// when an empty field of each list takes a new value. It reads the person again from an address
// book of its own; a save writes only the fields the card shows and keeps every other property of
// the vCard (and the types of the values it keeps). A save that fails is reported and the card
// stays in edit mode with the edits.
#pragma once

#include "AddressBook.h"

#include <QWidget>
#include <memory>

class QFormLayout;
class QLabel;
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
    QLineEdit *nicknameField() const { return m_nickname; }
    QLineEdit *organizationField() const { return m_org; }
    QLineEdit *departmentField() const { return m_department; }
    QLineEdit *titleField() const { return m_title; }
    QLineEdit *birthdayField() const { return m_birthday; }
    QPlainTextEdit *noteField() const { return m_note; }
    QLabel *photoView() const { return m_photo; }
    // The fields of the lists, in the card's order; the last of each is the empty one for a new
    // value. An address's fields are its street, city, region, postal code and country.
    QList<QLineEdit *> emailFields() const;
    QList<QLineEdit *> phoneFields() const;
    QList<QLineEdit *> urlFields() const;
    QList<QList<QLineEdit *>> addressFields() const;
    // The first e-mail address and telephone number (the new one's field when there is none).
    QLineEdit *emailField() const { return emailFields().value(0); }
    QLineEdit *phoneField() const { return phoneFields().value(0); }
    // The label of a field (the value's type: "Home", "Mobile"...).
    QString labelOf(QWidget *field) const;

private:
    struct ValueRow {
        QLineEdit *edit = nullptr;
        QStringList types;
    };
    struct AddressRow {
        QList<QLineEdit *> edits; // street, city, region, postal code, country
        platform::VCardAddress original;
    };

    void reread();
    void showPerson();
    void setEditing(bool editing);
    QLineEdit *addField(const QString &label, const QString &value);
    void addValueRows(QList<ValueRow> &rows, const QList<platform::VCardTypedValue> &values,
                      QString (*label)(const QStringList &types), const QStringList &newTypes);
    platform::VCard editedCard() const;

    std::unique_ptr<platform::AddressBook> m_book;
    platform::ABPerson m_person;
    QLabel *m_photo;
    QLineEdit *m_name, *m_nickname, *m_title, *m_org, *m_department, *m_birthday;
    QPlainTextEdit *m_note;
    QWidget *m_fields = nullptr;
    QFormLayout *m_form = nullptr;
    QList<ValueRow> m_emails, m_phones, m_urls;
    QList<AddressRow> m_addresses;
    QPushButton *m_edit, *m_cancel, *m_open;
    bool m_editing = false;
};

} // namespace itemviewers
