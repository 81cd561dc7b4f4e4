#include "ContactCardController.h"

#include "ABPerson+veltrane.h"
#include "Alerts.h"
#include "HelperClass.h"
#include "LocalizedStrings.h"

#include <QFormLayout>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace itemviewers
{

namespace
{

QString loc(const char *key)
{
    return platform::localizedString(QString::fromUtf8(key));
}

// The first value of a list, replaced (or added, or removed when empty) by `value`.
QList<platform::VCardTypedValue> withFirst(QList<platform::VCardTypedValue> values, const QString &value,
                                           const QStringList &types)
{
    if (values.isEmpty()) {
        if (!value.isEmpty())
            values << platform::VCardTypedValue{value, types};
    } else if (value.isEmpty()) {
        values.removeFirst();
    } else {
        values.first().value = value;
    }
    return values;
}

} // namespace

ContactCardController::ContactCardController(const platform::ABPerson &person, QWidget *parent, const QString &folder)
    : QWidget(parent), m_person(person)
{
    setObjectName(QStringLiteral("ContactCardController"));
    setAutoFillBackground(true);
    QPalette white = palette();
    white.setColor(QPalette::Window, Qt::white);
    setPalette(white);
    const QString bookFolder = folder.isEmpty() ? HelperClass::contactsDirectory().toLocalFile() : folder;
    m_book = std::make_unique<platform::AddressBook>(bookFolder);

    auto *form = new QFormLayout;
    m_name = new QLineEdit(this);
    m_org = new QLineEdit(this);
    m_title = new QLineEdit(this);
    m_email = new QLineEdit(this);
    m_phone = new QLineEdit(this);
    m_note = new QPlainTextEdit(this);
    form->addRow(loc("Name"), m_name);
    form->addRow(loc("clabel_company"), m_org);
    form->addRow(loc("clabel_title"), m_title);
    form->addRow(loc("clabel_e-mail"), m_email);
    form->addRow(loc("clabel_business"), m_phone);
    form->addRow(loc("clabel_notes"), m_note);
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
    layout->addLayout(form);
    layout->addLayout(buttons);

    reread();
    setEditing(false);
}

void ContactCardController::install()
{
    veltrane::setContactCardFactory([](const platform::ABPerson &person, QWidget *popover) -> QWidget * {
        return new ContactCardController(person, popover);
    });
}

void ContactCardController::reread()
{
    // Read the person again, from the card's own book, so that edits start from the file.
    if (std::optional<platform::ABPerson> fresh = m_book->personWithUniqueId(m_person.uniqueId()))
        m_person = *fresh;
    showPerson();
}

void ContactCardController::showPerson()
{
    const platform::VCard &card = m_person.card;
    m_name->setText(card.formattedName());
    m_org->setText(card.organization());
    m_title->setText(card.title());
    const auto emails = card.emails();
    m_email->setText(emails.isEmpty() ? QString() : emails.first().value);
    const auto phones = card.phones();
    m_phone->setText(phones.isEmpty() ? QString() : phones.first().value);
    m_note->setPlainText(card.note());
}

void ContactCardController::setEditing(bool editing)
{
    m_editing = editing;
    for (QLineEdit *field : {m_name, m_org, m_title, m_email, m_phone})
        field->setReadOnly(!editing);
    m_note->setReadOnly(!editing);
    m_edit->setText(editing ? loc("Save") : loc("Edit"));
    m_cancel->setVisible(editing);
    m_open->setVisible(!editing);
}

void ContactCardController::turnEdit()
{
    if (!m_editing) {
        setEditing(true);
        return;
    }
    platform::ABPerson edited = m_person;
    platform::VCard &card = edited.card;
    card.setFormattedName(m_name->text());
    card.setOrganization(m_org->text(), card.department());
    card.setTitle(m_title->text());
    card.setEmails(withFirst(card.emails(), m_email->text().trimmed(), {QStringLiteral("INTERNET")}));
    card.setPhones(withFirst(card.phones(), m_phone->text().trimmed(), {QStringLiteral("WORK")}));
    card.setNote(m_note->toPlainText());
    QString error;
    if (!m_book->save(edited, &error)) {
        // The edits stay in the fields, and the card stays in edit mode.
        platform::Alert alert;
        alert.message = loc("The contact could not be saved.");
        alert.informativeText = error;
        platform::Alerts::run(alert);
        return;
    }
    m_person = edited;
    setEditing(false);
}

void ContactCardController::cancelEdit()
{
    // A new book drops whatever the edits changed.
    m_book = std::make_unique<platform::AddressBook>(m_book->folder());
    reread();
    setEditing(false);
}

void ContactCardController::openInContacts()
{
    veltrane::showInContactsApp(m_person);
    if (QWidget *popover = window(); popover && popover != this)
        popover->close();
}

} // namespace itemviewers
