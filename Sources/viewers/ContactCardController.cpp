/*
 * Shows one person of an address book as a card and edits it in place. The constructor builds the
 * fixed widgets, then reread() fetches the person from the card's own book and showPerson() makes
 * the form rows anew. setEditing() switches those same widgets between viewing and editing. Saving
 * goes through turnEdit(), which checks the dates, collects the fields with editedCard(), writes
 * to the book and shows the result again. A new or removed photo waits in m_editedPhoto until
 * then, and cancelling takes a new book and rereads. Dialogs opened during editing run inside
 * whileModal(), so that the surrounding pop-up survives them.
 */
#include "ContactCardController.h"

#include "AddressBookPerson.h"
#include "Alerts.h"
#include "HelperClass.h"
#include "LocalizedStrings.h"
#include "ImageHelpers.h"
#include "PlainTextEditor.h"
#include "SystemLook.h"

#include <QFileDialog>
#include <QFileInfo>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QImage>
#include <QImageReader>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

namespace itemviewers
{

namespace
{

// Keys are read as UTF-8 because some, such as "Choose Photo…", hold characters outside ASCII.
QString loc(const char *key)
{
    return platform::localizedString(QString::fromUtf8(key));
}

// Gives the top-level `window` the window type `type` (without a frame of the window manager),
// keeping its place on the screen and showing it again (a change of type hides a window).
void retypeWindow(QWidget *window, Qt::WindowType type)
{
    // Taken before the flags change, since setWindowFlags() may make the native window anew and
    // lose its position.
    const QRect place = window->geometry();
    // The old type bits must be cleared first: Qt::Tool is 0xb and Qt::Popup is 0x9, so adding
    // Popup to a Tool window would leave 0xb, still a Tool.
    window->setWindowFlags((window->windowFlags() & ~Qt::WindowType_Mask) | type | Qt::FramelessWindowHint);
    window->setGeometry(place);
    window->show();
}

// Compares whole entries without regard to case, so "WORK" from a card matches "work" here, while
// a longer word that contains it does not.
bool hasType(const QStringList &types, const char *type)
{
    return types.contains(QLatin1String(type), Qt::CaseInsensitive);
}

// "E-mail (Work)" and the like.
QString withPlace(const QString &label, const QStringList &types)
{
    // Work is tested first, so a value marked both work and home is labelled as work.
    if (hasType(types, "work"))
        return QStringLiteral("%1 (%2)").arg(label, loc("clabel_work"));
    if (hasType(types, "home"))
        return QStringLiteral("%1 (%2)").arg(label, loc("clabel_home"));
    return label;
}

QString emailLabel(const QStringList &types)
{
    return withPlace(loc("clabel_e-mail"), types);
}

// The kind of device is tested before the place, so a number typed WORK and CELL is labelled
// mobile, not business. Among fax numbers home wins over work; for plain numbers, further down,
// work wins over home.
QString phoneLabel(const QStringList &types)
{
    if (hasType(types, "cell"))
        return loc("clabel_mobile");
    if (hasType(types, "fax"))
        return loc(hasType(types, "home")   ? "clabel_fax home"
                   : hasType(types, "work") ? "clabel_fax business"
                                            : "clabel_fax primary");
    if (hasType(types, "pager"))
        return loc("clabel_pager");
    if (hasType(types, "car"))
        return loc("clabel_car");
    if (hasType(types, "isdn"))
        return loc("clabel_isdn");
    if (hasType(types, "work"))
        return loc("clabel_business");
    if (hasType(types, "home"))
        return loc("clabel_home");
    return loc("clabel_other");
}

QString urlLabel(const QStringList &types)
{
    return loc(hasType(types, "work") ? "clabel_business page" : "clabel_personal page");
}

QString addressLabel(const QStringList &types)
{
    return hasType(types, "work")   ? loc("clabel_work")
           : hasType(types, "home") ? loc("clabel_home")
                                    : loc("clabel_mail");
}

// Gives an invalid date for blank and for mistyped text alike; isDateOrEmpty() is what tells the
// two apart.
QDate dateOf(const QLineEdit *field)
{
    return QDate::fromString(field->text().trimmed(), Qt::ISODate);
}

// Must hold for a field before its date is saved, because dateOf() alone would pass a typing
// mistake on as if the field had been emptied.
bool isDateOrEmpty(const QLineEdit *field)
{
    return field->text().trimmed().isEmpty() || dateOf(field).isValid();
}

// The counterpart of dateOf(): 5 March 1980 becomes "1980-03-05", which dateOf() reads back, and
// an invalid date becomes an empty text.
QString dateText(const QDate &date)
{
    return date.isValid() ? date.toString(Qt::ISODate) : QString();
}

// The values of filled fields, each with the types it had.
template <class Row> QList<platform::VCardTypedValue> valuesOf(const QList<Row> &rows)
{
    QList<platform::VCardTypedValue> values;
    for (const Row &row : rows) {
        // A row left blank is skipped. This is how clearing a field deletes its value, and why the
        // spare empty row at the end of each list adds nothing to the card.
        const QString value = row.edit->text().trimmed();
        if (!value.isEmpty())
            values << platform::VCardTypedValue{value, row.types};
    }
    return values;
}

} // namespace

ContactCardController::ContactCardController(const platform::ABPerson &person, QWidget *parent,
                                             const QString &folder)
    : QWidget(parent), m_person(person)
{
    setObjectName(QStringLiteral("ContactCardController"));
    // A card: the text background (white in a light palette) under the text colour, in the
    // content appearance like the views it opens from.
    setBackgroundRole(QPalette::Base);
    // A child widget does not paint its background role by itself; without this the Base colour
    // would not show.
    setAutoFillBackground(true);
    helpers::followContentAppearance(this);
    // An empty `folder` means the user's contacts directory; another folder makes the card work on
    // the book kept there.
    const QString bookFolder = folder.isEmpty() ? HelperClass::contactsDirectory().toLocalFile() : folder;
    m_book = std::make_unique<platform::AddressBook>(bookFolder);

    m_photo = new QLabel(this);
    // The same 64 by 64 box that showPhoto() scales pictures into.
    m_photo->setFixedSize(64, 64);
    m_photo->setAlignment(Qt::AlignCenter);
    m_name = new QLineEdit(this);
    m_name->setObjectName(QStringLiteral("nameField"));
    QFont bold = m_name->font();
    bold.setBold(true);
    bold.setPointSizeF(bold.pointSizeF() + 3);
    m_name->setFont(bold);
    m_note = new PlainTextEditor(this);
    m_note->setObjectName(QStringLiteral("noteField"));
    m_note->setPlaceholderText(loc("clabel_notes"));
    m_choosePhoto = new QPushButton(loc("Choose Photo…"), this);
    m_choosePhoto->setObjectName(QStringLiteral("choosePhotoButton"));
    m_removePhoto = new QPushButton(loc("Remove Photo"), this);
    m_removePhoto->setObjectName(QStringLiteral("removePhotoButton"));
    connect(m_choosePhoto, &QPushButton::clicked, this, &ContactCardController::choosePhoto);
    connect(m_removePhoto, &QPushButton::clicked, this, &ContactCardController::removePhoto);
    auto *header = new QHBoxLayout;
    header->addWidget(m_photo);
    header->addWidget(m_name, 1);
    auto *photoButtons = new QHBoxLayout;
    photoButtons->addWidget(m_choosePhoto);
    photoButtons->addWidget(m_removePhoto);
    photoButtons->addStretch();
    m_edit = new QPushButton(loc("Edit"), this);
    m_edit->setObjectName(QStringLiteral("editButton"));
    m_cancel = new QPushButton(loc("Cancel"), this);
    m_cancel->setObjectName(QStringLiteral("cancelButton"));
    m_open = new QPushButton(loc("Open in Contacts"), this);
    m_open->setObjectName(QStringLiteral("openInContactsButton"));
    connect(m_edit, &QPushButton::clicked, this, &ContactCardController::turnEdit);
    connect(m_cancel, &QPushButton::clicked, this, &ContactCardController::cancelEdit);
    connect(m_open, &QPushButton::clicked, this, &ContactCardController::openInContacts);
    auto *buttons = new QHBoxLayout;
    buttons->addWidget(m_open);
    buttons->addStretch();
    buttons->addWidget(m_cancel);
    buttons->addWidget(m_edit);
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(header);
    layout->addLayout(photoButtons);
    m_fields = new QWidget(this);
    layout->addWidget(m_fields);
    layout->addWidget(m_note, 1);
    layout->addLayout(buttons);

    // Has to come last, because showPerson() and setEditing() touch the widgets and the layout
    // made above.
    reread();
}

void ContactCardController::install()
{
    // The factory lets the helpers make a card without knowing this class. The card becomes a
    // child of `popover`, which therefore owns it, and it uses the default contacts folder.
    helpers::setContactCardFactory([](const platform::ABPerson &person, QWidget *popover) -> QWidget * {
        return new ContactCardController(person, popover);
    });
}

// When the book has no person with this id, the person handed to the constructor, or saved last,
// stays and is shown.
void ContactCardController::reread()
{
    // Read the person again, from the card's own book, so that edits start from the file.
    if (std::optional<platform::ABPerson> fresh = m_book->personWithUniqueId(m_person.uniqueId()))
        m_person = *fresh;
    showPerson();
}

QLineEdit *ContactCardController::addField(const QString &label, const QString &value)
{
    // The field is a direct child of m_fields. It is deleted together with it, and setEditing()
    // recognises a form row of its own by that parent.
    auto *edit = new QLineEdit(value, m_fields);
    m_form->addRow(label, edit);
    return edit;
}

// Makes one row per value plus a spare one, so two phone numbers give three rows. Each row keeps
// its types, which have no field of their own, so that valuesOf() can write them back; a value
// typed into the spare row is saved with `newTypes`.
void ContactCardController::addValueRows(QList<ValueRow> &rows,
                                         const QList<platform::VCardTypedValue> &values,
                                         QString (*label)(const QStringList &types),
                                         const QStringList &newTypes)
{
    // The old rows point to fields that showPerson() has already deleted.
    rows.clear();
    for (const platform::VCardTypedValue &v : values)
        rows << ValueRow{addField(label(v.types), v.value), v.types};
    // The empty field a new value goes into.
    rows << ValueRow{addField(label(newTypes), QString()), newTypes};
}

// Changes the display alone; the scaled copy is never stored. Proportions are kept, so a 200 by
// 100 picture is shown 64 by 32. Empty or undecodable bytes give a null image, which hides the
// picture and disables the remove button.
void ContactCardController::showPhoto(const QByteArray &bytes)
{
    QImage photo;
    photo.loadFromData(bytes);
    m_photo->setPixmap(photo.isNull() ? QPixmap()
                                      : QPixmap::fromImage(photo.scaled(64, 64, Qt::KeepAspectRatio,
                                                                        Qt::SmoothTransformation)));
    m_photo->setVisible(!photo.isNull());
    m_removePhoto->setEnabled(!photo.isNull());
}

void ContactCardController::showPerson()
{
    const platform::VCard &card = m_person.card;
    // Forgets a photo that was chosen or removed but not saved; otherwise the next save would
    // apply it to the person now shown.
    m_editedPhoto.reset();
    showPhoto(card.photo());
    m_name->setText(card.formattedName());
    m_note->setPlainText(card.note());

    // The fields are made again for every person shown.
    QWidget *old = m_fields;
    // The new widget takes the old one's place in the layout before the old one is deleted.
    // Deleting it destroys the old form and its fields, so each stored field pointer must be set
    // again below before it is used.
    m_fields = new QWidget(this);
    layout()->replaceWidget(old, m_fields);
    delete old;
    m_form = new QFormLayout(m_fields);
    m_form->setContentsMargins(0, 0, 0, 0);
    const platform::VCardName name = card.name();
    // editedName() reads these by index: 0 prefix, 1 first name, 2 middle name, 3 last name, 4
    // suffix. A change of order here needs the same change there.
    m_nameParts = {addField(loc("Prefix"), name.prefix), addField(loc("clabel_firstname"), name.given),
                   addField(loc("clabel_middlename"), name.additional),
                   addField(loc("clabel_lastname"), name.family), addField(loc("Suffix"), name.suffix)};
    m_nickname = addField(loc("clabel_nickname"), card.nickname());
    m_title = addField(loc("clabel_title"), card.title());
    m_org = addField(loc("clabel_company"), card.organization());
    m_department = addField(loc("clabel_department"), card.department());
    // The last argument types the spare row: a new e-mail address gets the plain label, a new
    // phone number the business label, and a new web address, having no type, the personal page
    // label.
    addValueRows(m_emails, card.emails(), emailLabel, {QStringLiteral("INTERNET")});
    addValueRows(m_phones, card.phones(), phoneLabel, {QStringLiteral("WORK")});
    addValueRows(m_urls, card.urls(), urlLabel, {});
    m_addresses.clear();
    QList<platform::VCardAddress> addresses = card.addresses();
    // The blank address at the end is where a new one is typed; editedCard() drops it if it stays
    // empty.
    addresses << platform::VCardAddress{};
    // These placeholders, the `values` array below and the indexes 0 to 4 in editedCard() must
    // keep the same order.
    static const char *const kParts[] = {"Street", "City", "Region", "Postal code", "Country"};
    for (const platform::VCardAddress &a : addresses) {
        AddressRow row;
        // Kept whole, so that what the five lines do not show, such as the address types, survives
        // a save.
        row.original = a;
        auto *box = new QWidget(m_fields);
        auto *lines = new QVBoxLayout(box);
        lines->setContentsMargins(0, 0, 0, 0);
        lines->setSpacing(2);
        const QString values[] = {a.street, a.locality, a.region, a.postalCode, a.country};
        for (int i = 0; i < 5; ++i) {
            // The parent is the box, not m_fields, so setEditing() can hide a single empty line
            // while the rest of the address stays visible.
            auto *edit = new QLineEdit(values[i], box);
            edit->setPlaceholderText(loc(kParts[i]));
            lines->addWidget(edit);
            row.edits << edit;
        }
        m_form->addRow(addressLabel(a.types), box);
        m_addresses << row;
    }
    m_birthday = addField(loc("clabel_birthday"), dateText(card.birthday()));
    m_birthday->setPlaceholderText(QStringLiteral("YYYY-MM-DD"));
    m_anniversary = addField(loc("clabel_anniversary"), dateText(card.anniversary()));
    m_anniversary->setPlaceholderText(QStringLiteral("YYYY-MM-DD"));
    // New fields start out visible and editable; this puts them into the current mode. Callers
    // that leave edit mode must therefore clear m_editing before calling showPerson().
    setEditing(m_editing);
}

// Includes the spare empty field at the end. The pointers, like those of the three getters below,
// last until the next showPerson(), which deletes the fields.
QList<QLineEdit *> ContactCardController::emailFields() const
{
    QList<QLineEdit *> out;
    for (const ValueRow &r : m_emails)
        out << r.edit;
    return out;
}

QList<QLineEdit *> ContactCardController::phoneFields() const
{
    QList<QLineEdit *> out;
    for (const ValueRow &r : m_phones)
        out << r.edit;
    return out;
}

QList<QLineEdit *> ContactCardController::urlFields() const
{
    QList<QLineEdit *> out;
    for (const ValueRow &r : m_urls)
        out << r.edit;
    return out;
}

// One inner list per address, each in the order street, city, region, postal code, country.
QList<QList<QLineEdit *>> ContactCardController::addressFields() const
{
    QList<QList<QLineEdit *>> out;
    for (const AddressRow &r : m_addresses)
        out << r.edits;
    return out;
}

QString ContactCardController::labelOf(QWidget *field) const
{
    // Climbs from the field towards m_fields because an address line is not itself a form field;
    // its box is, and the box has the label. A widget outside the form, such as the name field,
    // ends with an empty text.
    for (QWidget *w = field; w && w != m_fields; w = w->parentWidget()) {
        if (auto *label = qobject_cast<QLabel *>(m_form->labelForField(w)))
            return label->text();
    }
    return QString();
}

// Changes how the widgets look and behave, never their text, so entering edit mode loses nothing.
// The general loop over the fields must run before the one for the name's parts, since it would
// show filled parts again while viewing.
void ContactCardController::setEditing(bool editing)
{
    m_editing = editing;
    m_name->setReadOnly(!editing);
    m_name->setFrame(editing);
    m_note->setReadOnly(!editing);
    m_note->setVisible(editing || !m_note->toPlainText().isEmpty());
    // Viewing shows the filled fields only; editing shows every field, the empty ones included.
    for (QLineEdit *edit : m_fields->findChildren<QLineEdit *>()) {
        edit->setReadOnly(!editing);
        edit->setFrame(editing);
        // A direct child of m_fields is hidden with its whole row, label included. An address line
        // is hidden alone; its row is decided further down, once per address.
        if (edit->parentWidget() == m_fields)
            m_form->setRowVisible(edit, editing || !edit->text().isEmpty());
        else
            edit->setVisible(editing || !edit->text().isEmpty());
    }
    // The name's parts are edited here; viewing shows the name they make.
    for (QLineEdit *part : m_nameParts)
        m_form->setRowVisible(part, editing);
    m_choosePhoto->setVisible(editing);
    m_removePhoto->setVisible(editing);
    for (const AddressRow &row : m_addresses) {
        // An address row is shown while viewing if at least one of its lines has text; otherwise
        // its label would stand beside an empty box.
        bool filled = false;
        for (QLineEdit *edit : row.edits)
            filled = filled || !edit->text().isEmpty();
        m_form->setRowVisible(row.edits.first()->parentWidget(), editing || filled);
    }
    m_edit->setText(editing ? loc("Save") : loc("Edit"));
    m_cancel->setVisible(editing);
    m_open->setVisible(!editing);
}

platform::VCardName ContactCardController::editedName() const
{
    // The structure takes family, given, additional, prefix and suffix in that order, while the
    // form shows the prefix first, hence the indexes 3, 1, 2, 0, 4.
    return platform::VCardName{m_nameParts[3]->text().trimmed(), m_nameParts[1]->text().trimmed(),
                               m_nameParts[2]->text().trimmed(), m_nameParts[0]->text().trimmed(),
                               m_nameParts[4]->text().trimmed()};
}

platform::VCard ContactCardController::editedCard() const
{
    // Starting from a copy of the current card keeps the properties that have no field here.
    platform::VCard card = m_person.card;
    // The name's parts are written only when they changed (N may hold more than the card shows),
    // and the shown name follows them unless it was edited itself.
    QString formattedName = m_name->text().trimmed();
    const platform::VCardName name = editedName();
    // If the card shows "Ann Lee" and just the last name is changed to "Ray", the shown name is
    // untouched and is joined anew from the parts. If the shown name was edited too, that text is
    // kept, and it is also kept when the parts were all cleared.
    if (name != card.name()) {
        card.setName(name);
        if (formattedName == card.formattedName() && !name.isEmpty())
            formattedName = name.joined();
    }
    card.setFormattedName(formattedName);
    card.setNickname(m_nickname->text().trimmed());
    card.setTitle(m_title->text().trimmed());
    card.setOrganization(m_org->text().trimmed(), m_department->text().trimmed());
    card.setEmails(valuesOf(m_emails));
    card.setPhones(valuesOf(m_phones));
    card.setUrls(valuesOf(m_urls));
    QList<platform::VCardAddress> addresses;
    for (const AddressRow &row : m_addresses) {
        platform::VCardAddress a = row.original;
        a.street = row.edits[0]->text().trimmed();
        a.locality = row.edits[1]->text().trimmed();
        a.region = row.edits[2]->text().trimmed();
        a.postalCode = row.edits[3]->text().trimmed();
        a.country = row.edits[4]->text().trimmed();
        if (!a.isEmpty())
            addresses << a;
    }
    card.setAddresses(addresses);
    card.setBirthday(dateOf(m_birthday));
    // Written only when the text differs from what was shown; `card` still holds the old
    // anniversary at this point.
    if (m_anniversary->text().trimmed() != dateText(card.anniversary()))
        card.setAnniversary(dateOf(m_anniversary));
    // Unset means that the photo was not touched. Set with empty bytes, it carries the removal
    // asked for in removePhoto().
    if (m_editedPhoto)
        card.setPhoto(m_editedPhoto->first, m_editedPhoto->second);
    card.setNote(m_note->toPlainText());
    return card;
}

// One button serves for both Edit and Save; m_editing decides which of them a press means.
void ContactCardController::turnEdit()
{
    if (!m_editing) {
        setEditing(true);
        return;
    }
    QString error;
    if (!isDateOrEmpty(m_birthday)) {
        error = loc("The birthday is not a date of the form YYYY-MM-DD.");
    } else if (!isDateOrEmpty(m_anniversary)) {
        error = loc("The anniversary is not a date of the form YYYY-MM-DD.");
    } else {
        // The edits go into a copy, so m_person still matches the last good state if the save
        // fails.
        platform::ABPerson edited = m_person;
        edited.card = editedCard();
        if (m_book->save(edited, &error)) {
            m_person = edited;
            // Cleared before showPerson(), which ends by applying m_editing to the new fields.
            m_editing = false;
            // Shown again as saved: new values get their place in the lists.
            showPerson();
            return;
        }
    }
    // The edits stay in the fields, and the card stays in edit mode.
    platform::Alert alert;
    alert.message = loc("The contact could not be saved.");
    alert.informativeText = error;
    whileModal([&alert] { platform::Alerts::run(alert); });
}

void ContactCardController::whileModal(const std::function<void()> &modal)
{
    // A pop-up closes as soon as another window takes the input, and the card (with its edits)
    // goes with it: while a dialog or an alert is up, the card's pop-up is an ordinary tool window.
    const QPointer<QWidget> popover =
        window() != this && window()->windowType() == Qt::Popup ? window() : nullptr;
    if (popover)
        retypeWindow(popover, Qt::Tool);
    // The dialog runs its own event loop, in which the pop-up and this card may be deleted. After
    // it, only the local guarded pointer is used, no member.
    modal();
    if (popover)
        retypeWindow(popover, Qt::Popup);
}

void ContactCardController::cancelEdit()
{
    // A new book drops whatever the edits changed.
    m_book = std::make_unique<platform::AddressBook>(m_book->folder());
    // Must precede reread(), which would otherwise bring the new fields up in edit mode.
    m_editing = false;
    reread();
}

void ContactCardController::choosePhoto()
{
    if (!m_editing)
        return;
    // Builds a list such as " *.png *.jpg"; the leading space is trimmed below, giving a filter of
    // the form "Pictures (*.png *.jpg)".
    QString filter;
    for (const QByteArray &format : QImageReader::supportedImageFormats())
        filter += QStringLiteral(" *.") + QString::fromLatin1(format);
    // The card may be gone when the dialog returns, so it is tested before takePhotoFromFile() is
    // called. The path is empty when the dialog was cancelled.
    const QPointer<ContactCardController> self(this);
    QString path;
    whileModal([&] {
        path = QFileDialog::getOpenFileName(this, loc("Choose Photo…"), QString(),
                                            QStringLiteral("%1 (%2)").arg(loc("Pictures"), filter.trimmed()));
    });
    if (self && !path.isEmpty())
        takePhotoFromFile(path);
}

// Returns true once the picture is held for the next save. Outside edit mode it returns false
// without a message; a picture that gives no data also brings up an alert.
bool ContactCardController::takePhotoFromFile(const QString &path)
{
    if (!m_editing)
        return false;
    QImage image;
    // The size is checked before decoding. A file over the limit leaves the image null and ends in
    // the same alert as an unreadable one.
    if (QFileInfo(path).size() <= kMaxPhotoFileBytes) {
        QImageReader reader(path);
        // Turns the picture the way its metadata says, and must be set before read(). The image is
        // encoded anew below, so the rotation has to be in its pixels.
        reader.setAutoTransform(true);
        // Large pictures are shrunk in proportion: one twice kPhotoSize wide and exactly
        // kPhotoSize high ends up kPhotoSize wide and half as high. Smaller ones are never
        // enlarged.
        if (reader.read(&image) && !image.isNull())
            image = image.width() > kPhotoSize || image.height() > kPhotoSize
                        ? image.scaled(kPhotoSize, kPhotoSize, Qt::KeepAspectRatio, Qt::SmoothTransformation)
                        : image;
    }
    // A picture with transparency stays a PNG; any other becomes a JPEG, as address books keep them.
    const bool png = image.hasAlphaChannel();
    const QByteArray bytes = helpers::fileDataForFormat(image, png ? helpers::PNG : helpers::JPEG);
    // The single test for failure: neither the size limit nor a failed read returns earlier.
    if (bytes.isEmpty()) {
        platform::Alert alert;
        alert.message = loc("The picture could not be read.");
        alert.informativeText = QFileInfo(path).fileName();
        whileModal([&alert] { platform::Alerts::run(alert); });
        return false;
    }
    m_editedPhoto = std::make_pair(bytes, png ? QStringLiteral("PNG") : QStringLiteral("JPEG"));
    showPhoto(bytes);
    return true;
}

void ContactCardController::removePhoto()
{
    if (!m_editing)
        return;
    // A pair with empty bytes, not an unset value: unset would tell editedCard() to leave the old
    // photo in place.
    m_editedPhoto = std::make_pair(QByteArray(), QString());
    showPhoto(QByteArray());
}

void ContactCardController::openInContacts()
{
    // Done before the pop-up closes, because it needs m_person and closing may delete the card.
    // From there on no member is used, and the alert needs no whileModal() since the pop-up is
    // already closed. A card that is its own window stays open.
    const bool opened = helpers::showInContactsApp(m_person);
    if (QWidget *popover = window(); popover && popover != this)
        popover->close();
    if (opened)
        return;
    // Nothing opened the card (no program is set for vCards, or it did not start): say so.
    platform::Alert alert;
    alert.style = platform::Alert::Informational;
    alert.message = loc("Contacts application not available");
    alert.informativeText = loc("No program is set to open address cards (vCard files), or it could not be "
                                "started. Choose one in your desktop's settings of default applications.");
    alert.buttons = {loc("OK")};
    platform::Alerts::run(alert);
}

} // namespace itemviewers
