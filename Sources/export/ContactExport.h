// ContactExport.h: the contact export: every contact of the chosen PST files, in contact folders
// or elsewhere (files of other programs keep contacts in mail folders), as a vCard 3.0 file of
// its own (platform::VCard writes it).
//
// Layout under the destination D (names cleaned to one component each and made unique within the
// run, see ExportDestination and ExportFolderPlaces):
//
//     D/Exported Contacts/<file name without extension>/<store name>/Contacts/John Smith.vcf
//
// ("Exported Contacts" is localized.) A contact's file is named by its given name and surname
// joined by a blank, else the one it has, else its middle name, else the name the contact list
// shows (PSTContact::fullNameForView: a contact of some writers has only a display name), else
// "Unknown Name 001", "Unknown Name 002" ... counted per folder; equal names get "-1", "-2" ... A file never
// replaces one that is there: a run into the same destination writes its cards beside those of
// an earlier one, their names made unique the same way (ExportDestination::createNewFile).
//
// The card: N and FN, NICKNAME, ORG (company; department), TITLE, up to three EMAIL, the home,
// work, other and mailing addresses (ADR; CR LF in a street becomes a line break), BDAY and
// X-ANNIVERSARY (the stored day as it falls in the display zone), the telephone numbers (TEL with
// their types), the personal and business home pages (URL), NOTE (the body as plain text: RTF,
// else HTML, else plain; "N/A" is none), CATEGORIES and PHOTO (the bytes of the attachment
// "ContactPicture.jpg" or "ContactPhoto", base64). Values are escaped and lines folded by the
// writer, so no value can add a property.
//
// A file that cannot be made or written ends the run with that failure; contacts that cannot be
// read are passed over and counted.
#pragma once

#include "ExportFolderPlaces.h"
#include "FolderWalkExport.h"
#include "VCard.h"

#include <optional>

class PSTContact;

struct ContactExportOptions {
    QString destination;     // the folder the user chose; "Exported Contacts" goes inside it
    QList<PSTToExport> psts; // the exported entries are those with doExport and an open file
};

class ContactExport : public FolderWalkExport
{
public:
    explicit ContactExport(ContactExportOptions options);

    // The card of `contact`.
    static platform::VCard vCardFromContact(const PSTContact &contact);
    // The file name (without extension) of `contact`; empty when it has no name.
    static QString contactName(const PSTContact &contact);

protected:
    QList<FolderToExport> foldersOf(const PSTToExport &entry) const override
    {
        return entry.contactFolders();
    }
    void beginFile(const PSTToExport &entry) override;
    void beginFolder(const FolderToExport &folder) override;
    ItemOutcome exportItem(const PSTFileHandle &file, uint32_t nid, QString *subject) override;

private:
    ContactExportOptions m_options;
    std::optional<ExportFolderPlaces> m_places;
    QStringList m_folderPlace;
    int m_nameless = 0; // nameless contacts of the current folder
};
