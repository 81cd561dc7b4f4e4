// ContactCardController.h: the card of a person of the user's address book (a vCard file of
// helpers::addressBook()), shown in a popover: view, edit and save the person, cancel an edit,
// or open the card with the desktop's contacts program.
//
// The card shows the person's photo, name, nickname, job title, organization and department,
// every e-mail address, telephone number, web page and postal address (each labelled by its
// type), the birthday, the anniversary and the note; fields without a value are hidden until the
// card is edited, when an empty field of each list takes a new value. Editing also shows the
// parts of the name (prefix, first, middle and last name, suffix; the shown name follows them
// unless it is edited itself) and lets the user choose or remove the photo (scaled to at most
// kPhotoSize pixels and stored in the card). It reads the person again from an address book of
// its own; a save writes only the fields the card shows, and only those that changed of the
// name parts, the anniversary and the photo, and keeps every other property of the vCard (the
// categories among them, and the types of the values it keeps). A save that fails is reported
// and the card stays in edit mode with the edits.
#pragma once

#include "AddressBook.h"

#include <QWidget>
#include <functional>
#include <memory>
#include <optional>
#include <utility>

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
    // The longest side of a chosen photo, in pixels; a picture file larger than kMaxPhotoFileBytes
    // is refused.
    static constexpr int kPhotoSize = 512;
    static constexpr qint64 kMaxPhotoFileBytes = 64 * 1024 * 1024;

    // The card of `person` as read from a book over `folder` (the user's address book folder when
    // empty).
    explicit ContactCardController(const platform::ABPerson &person, QWidget *parent = nullptr,
                                   const QString &folder = QString());

    // Installs the card as the factory of helpers::showInPopoverFromView.
    static void install();

    bool isEditing() const { return m_editing; }
    const platform::ABPerson &person() const { return m_person; }

    // The three buttons' actions. openInContacts closes the popover and opens the card's file with
    // the desktop's program for vCards; an alert says so when none opened it.
    void turnEdit();
    void cancelEdit();
    void openInContacts();
    // In edit mode: a picture file chosen in a file dialog, or the picture of `path` (false, with
    // an alert, when it is no readable picture); removePhoto drops the photo. Saved with the card.
    void choosePhoto();
    bool takePhotoFromFile(const QString &path);
    void removePhoto();

    QPushButton *editButton() const { return m_edit; }
    QPushButton *cancelButton() const { return m_cancel; }
    QPushButton *openInContactsButton() const { return m_open; }
    QLineEdit *nameField() const { return m_name; }
    QLineEdit *nicknameField() const { return m_nickname; }
    QLineEdit *organizationField() const { return m_org; }
    QLineEdit *departmentField() const { return m_department; }
    QLineEdit *titleField() const { return m_title; }
    QLineEdit *birthdayField() const { return m_birthday; }
    QLineEdit *anniversaryField() const { return m_anniversary; }
    // The name's parts: prefix, first, middle and last name, suffix (shown while editing).
    QList<QLineEdit *> namePartFields() const { return m_nameParts; }
    QPushButton *choosePhotoButton() const { return m_choosePhoto; }
    QPushButton *removePhotoButton() const { return m_removePhoto; }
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
    platform::VCardName editedName() const;
    void showPhoto(const QByteArray &bytes);
    // Runs `modal` (a dialog, an alert) while keeping the card's pop-up open.
    void whileModal(const std::function<void()> &modal);

    std::unique_ptr<platform::AddressBook> m_book;
    platform::ABPerson m_person;
    QLabel *m_photo;
    QLineEdit *m_name, *m_nickname, *m_title, *m_org, *m_department, *m_birthday, *m_anniversary;
    QList<QLineEdit *> m_nameParts;
    QPushButton *m_choosePhoto, *m_removePhoto;
    // A photo chosen or removed in this edit (empty bytes: removed), saved with the card.
    std::optional<std::pair<QByteArray, QString>> m_editedPhoto;
    QPlainTextEdit *m_note;
    QWidget *m_fields = nullptr;
    QFormLayout *m_form = nullptr;
    QList<ValueRow> m_emails, m_phones, m_urls;
    QList<AddressRow> m_addresses;
    QPushButton *m_edit, *m_cancel, *m_open;
    bool m_editing = false;
};

} // namespace itemviewers
