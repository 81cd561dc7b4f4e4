// PSTContact.h: a contact of a PST file: names, e-mail addresses, postal addresses, telephone
// numbers, dates, photo, notes and categories, with the keys of the contact list (sort name,
// index letter), the page the viewer and printing show, and what the vCard export reads.
//
// A contact keeps its message record (with the core's contact record) and a reference to the
// open core file for its whole life. The names and e-mail addresses are taken at creation; every
// other field of the record on the first call of any of their getters (loadRest), all at once.
// The note, the notes body and the categories are read from the file on first use and kept, so
// that listing and sorting contacts reads nothing more from the file; the photo is read at each
// ask and not kept (see contactPhoto).
//
// Texts are never null: a field the file does not have is "". Dates are invalid when absent.
//
// Names. The display name of the list and the card (fullNameForView) is made of prefix, first,
// middle and last name and suffix, with the nickname; a contact that has none of them (some
// writers store only the display name) shows its stored display name instead, and then also
// sorts and indexes by it, rather than as a nameless contact under "#".
//
// Threads: made on the loading queues; every getter may be called from any thread (the lazily
// read fields are read once, under the contact's own lock).
#pragma once

#include "AttributedString.h"
#include "CoreRecords.h"
#include "PSTItem.h"

#include <QDateTime>
#include <QImage>
#include <QString>
#include <QStringList>

#include <memory>
#include <mutex>
#include <optional>

struct pst_contact_email;
struct pst_folder_handler;
struct pst_handler;

class PSTContact : public PSTItem
{
public:
    using Ptr = std::shared_ptr<PSTContact>;

    // Row `item` of a folder record loaded with its rows, when the row is a contact (kind 1);
    // null without a file or record, for a row past the end or of another kind, or when
    // initWithHandle gives nothing.
    static Ptr contactFromFolderHandler(const pst_folder_handler *folderHandler,
                                        const std::shared_ptr<pst_handler> &pstFileHandle, uint32_t item);
    // The contact of message `nid`: its envelope and attachment table with the contact record.
    // Null when the message cannot be read or has no contact record. *otherKind (when given) tells
    // whether the message was read and is no contact (kind 1).
    static Ptr initWithHandle(const std::shared_ptr<pst_handler> &pst, uint32_t nid,
                              bool *otherKind = nullptr);

    // ---- fields read at creation ----
    QString firstName() const { return m_firstName; }
    QString middleName() const { return m_middleName; }
    QString lastName() const { return m_lastName; }
    QString email1() const { return m_email1; }
    QString email2() const { return m_email2; }
    QString email3() const { return m_email3; }
    // The message's subject; "" when it has none.
    QString subject() const;
    // The e-mail text of one set: its address, else its display name, else its original display
    // name, else "".
    static QString emailStringFrom(const pst_contact_email *email);

    // ---- fields read on first use ----
    QString prefix() const { return rest().prefix; }
    QString suffix() const { return rest().suffix; }
    QString company() const { return rest().company; }
    QString department() const { return rest().department; }
    QString title() const { return rest().title; }
    QString nickname() const { return rest().nickname; }
    QString office_location() const { return rest().office_location; }
    QString manager() const { return rest().manager; }
    QString assistant() const { return rest().assistant; }
    QString profession() const { return rest().profession; }
    QString spouse() const { return rest().spouse; }
    QString hobbies() const { return rest().hobbies; }
    QString language() const { return rest().language; }
    QString location() const { return rest().location; }
    QString organizational_id() const { return rest().organizational_id; }
    QString customer_id() const { return rest().customer_id; }
    QString government_id() const { return rest().government_id; }
    QString account() const { return rest().account; }
    QString personalPage() const { return rest().personal_page; }
    QString business_page() const { return rest().business_page; }
    QString home_address_street() const { return rest().home.street; }
    QString home_address_city() const { return rest().home.city; }
    QString home_address_state() const { return rest().home.state; }
    QString home_address_postal_code() const { return rest().home.postal_code; }
    QString home_address_country() const { return rest().home.country; }
    QString work_address_street() const { return rest().work.street; }
    QString work_address_city() const { return rest().work.city; }
    QString work_address_state() const { return rest().work.state; }
    QString work_address_postal_code() const { return rest().work.postal_code; }
    QString work_address_country() const { return rest().work.country; }
    QString other_address_street() const { return rest().other.street; }
    QString other_address_city() const { return rest().other.city; }
    QString other_address_state() const { return rest().other.state; }
    QString other_address_postal_code() const { return rest().other.postal_code; }
    QString other_address_country() const { return rest().other.country; }
    QString mail_address_street() const { return rest().mail.street; }
    QString mail_address_city() const { return rest().mail.city; }
    QString mail_address_state() const { return rest().mail.state; }
    QString mail_address_postal_code() const { return rest().mail.postal_code; }
    QString mail_address_country() const { return rest().mail.country; }
    // The stored date and time taken as UTC; invalid when absent.
    QDateTime birthday() const { return rest().birthday; }
    QDateTime anniversary() const { return rest().anniversary; }
    // The days they name, the same in every zone: the local birthday (0x80DE) and local wedding
    // anniversary (0x80DF) where the file has them, else HelperClass::dayOfStoredDate of the
    // stored value. Invalid when absent.
    QDate birthdayDay() const { return rest().birthdayDay; }
    QDate anniversaryDay() const { return rest().anniversaryDay; }
    QString phone_pager() const { return rest().phone_pager; }
    QString phone_callback() const { return rest().phone_callback; }
    QString phone_business() const { return rest().phone_business; }
    QString phone_business2() const { return rest().phone_business2; }
    QString phone_home() const { return rest().phone_home; }
    QString phone_home2() const { return rest().phone_home2; }
    QString phone_primary() const { return rest().phone_primary; }
    QString phone_mobile() const { return rest().phone_mobile; }
    QString phone_radio() const { return rest().phone_radio; }
    QString phone_car() const { return rest().phone_car; }
    QString phone_other() const { return rest().phone_other; }
    QString phone_assistant() const { return rest().phone_assistant; }
    QString phone_ttyttd() const { return rest().phone_ttyttd; }
    QString phone_company() const { return rest().phone_company; }
    QString phone_telex() const { return rest().phone_telex; }
    QString phone_isdn() const { return rest().phone_isdn; }
    QString fax_primary() const { return rest().fax_primary; }
    QString fax_home() const { return rest().fax_home; }
    QString fax_business() const { return rest().fax_business; }
    // The best body as plain text (PSTClass::noteFromBody); "" without one. Read once (a read
    // refused or failed part way is not kept: PSTReadWatch.h).
    QString note() const;

    // ---- computed ----

    // See "Names" above; " (a.k.a. <nickname>)" follows the name when there is a nickname.
    QString fullNameForView() const;
    // Title and department joined by a blank.
    QString companyPosition() const;
    // The non-empty e-mails joined by "; ".
    QString allEmails() const;
    // The name in the order of the "contactsFormat" preference (0 first middle last, 1 last first
    // middle, 2 "last, first middle", other values empty), the sorted-by name in bold as the
    // preferences say; runs in the system font of 13 points.
    AttributedString fullName() const;
    bool boldFirstname() const;
    bool boldMiddlename() const;
    bool boldLastname() const;
    // One line per non-empty name part ("Prefix: ...", "Firstname: ...", "Middlename: ...",
    // "Lastname: ...", "Generation: ...", "Nickname: ..."); nullopt when all are empty.
    std::optional<QString> fullNameForTooltip() const;
    // The days in the long date style, the same in every zone (with the preference
    // "contactsDebugBirthdayDate" set: the stored instants with the long time style, in the
    // program's default time zone); "" when absent.
    QString birthdayString() const;
    QString anniversaryString() const;
    // The first attachment named "ContactPicture.jpg" or "ContactPhoto" whose bytes are an image,
    // with corners rounded at radius 25; else the application image "people_user". Read and
    // decoded at each call, never kept: a list of thousands of contacts would otherwise hold each
    // whole decoded photo for as long as the list lives (the viewer and printing ask once per
    // contact shown).
    QImage contactPhoto() const;
    // The same photo scaled down to fit `pixels` (decoded at that size where the format allows),
    // its corners rounded in proportion; premultiplied ARGB. Null when the contact has no photo of
    // its own (the caller shows genericPersonImage()). Not kept either.
    QImage contactPhotoScaled(const QSize &pixels) const;
    // The bytes of the first attachment named "ContactPicture.jpg" or "ContactPhoto" that has
    // any, as stored (the export writes them unchanged); empty when there is none. Not kept.
    QByteArray photoData() const;
    // The generic person image.
    static QImage genericPersonImage();
    // The best body as styled text; empty without one. Read once (kept from a sound read only).
    AttributedString attributedBody() const;
    // The "Keywords" strings; empty when none. Read once (kept from a sound read only).
    QStringList categories() const;
    // The contact page (HTML; every value escaped).
    QString html() const;

    // ---- list keys ----

    // The name the contact sorts and indexes by: 1 last, 2 first, 3 middle (the
    // "contactsSortByFirstname" preference chooses which comes first).
    int sortBy() const;
    // The upper-cased first character of that name when it is a letter or digit, else "#".
    QString letterIndex() const;
    QString groupByString() const { return letterIndex(); }
    // The names without separators, first-middle-last or last-first-middle by the preference.
    QString sortByString() const;
    // The sort names compared ignoring case.
    int compareToContact(const PSTContact &other) const;
    int contactType() const { return 1; }
    uint32_t nid() const override;

    PSTContact *contactItem() override { return this; }
    QString sortBySubjectString() const override { return fullNameForView(); }
    QString sortByFromString() const override { return fullNameForView(); }
    QString filterString() const override { return fullNameForView(); }
    int64_t groupByImportanceNumber() const override;
    QString groupByImportanceDescription() const override;
    QStringList groupByCategoriesArray() const override { return categories(); }
    const ItemKeyTable &keyTable() const override;
    // "[last] [first] [middle]".
    QString description() const override;

    // ---- page builders ----

    // Appends `string` to `target`, after `separator` when the target is not empty; nothing for
    // an empty string.
    static void appendString(const QString &string, QString &target, const QString &separator);
    static void appendString(const QString &string, AttributedString &target, const QString &separator,
                             bool useBold);
    // "<city>, <postal code>", or the one present, or "".
    static QString composeCityZip(const QString &city, const QString &zip);
    // A label and value row; nothing for an empty value. The escaped form takes the value as
    // HTML already escaped.
    static void addLabelEscapedString(const QString &label, const QString &escapedValue, QString &html);
    static void addLabelString(const QString &label, const QString &value, QString &html);
    // One row per non-empty element, the label in the first.
    static void addLabelArray(const QString &label, const QStringList &values, QString &html);
    static void addEmptyRowToHTML(QString &html);

private:
    PSTContact() = default;

    struct Address {
        QString street, city, state, postal_code, country;
    };
    struct Rest {
        QString prefix, suffix, company, department, title, nickname, office_location, manager, assistant,
            profession, spouse, hobbies, language, location, organizational_id, customer_id, government_id,
            account, personal_page, business_page;
        Address home, work, other, mail;
        QDateTime birthday, anniversary;
        QDate birthdayDay, anniversaryDay;
        QString phone_pager, phone_callback, phone_business, phone_business2, phone_home, phone_home2,
            phone_primary, phone_mobile, phone_radio, phone_car, phone_other, phone_assistant, phone_ttyttd,
            phone_company, phone_telex, phone_isdn;
        QString fax_primary, fax_home, fax_business;
    };
    const Rest &rest() const;
    void loadRest() const;

    std::shared_ptr<pst_handler> m_pst; // keeps the core file open under m_msg (declared first)
    PstMsgPtr m_msg;
    QString m_firstName, m_middleName, m_lastName;
    QString m_email1, m_email2, m_email3;
    // The stored display name when the contact has no name parts and no nickname (it then
    // stands in for them); null otherwise.
    QString m_displayName;

    mutable std::once_flag m_restOnce;
    mutable Rest m_rest;        // all but the note
    mutable std::mutex m_mutex; // guards the three caches below
    mutable std::optional<QString> m_note;
    mutable std::optional<AttributedString> m_body;
    mutable std::optional<QStringList> m_categories;
};
