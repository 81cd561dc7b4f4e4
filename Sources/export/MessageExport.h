// MessageExport.h: the message export: the chosen folders of the chosen PST files, one mbox file
// per folder, keeping the folder hierarchy as folders.
//
// Layout under the destination D (names cleaned to one component each, made unique within the
// run, see ExportDestination):
//
//     D/Exported Emails/<file name without extension>/<store name>.mbox      the root folder
//     D/Exported Emails/<file name without extension>/<store name>/Inbox.mbox
//     D/Exported Emails/<file name without extension>/<store name>/Inbox/Work.mbox
//
// ("Exported Emails" is localized.) Every file is written beside and renamed into place, so a run
// into the same destination replaces the files of an earlier one. The root folder, which is
// walked whatever the user chose, gets its file only when it holds messages; a chosen folder
// that is empty gets an empty file.
//
// Each message is written as an mbox entry (MboxWriter) of the RFC 822 text the core assembles;
// signed and encrypted messages keep their MIME structure:
// - class IPM.Note.SMIME.MultipartSigned whose first attachment is "smime.p7m": the message's
//   own header fields, then the stored multipart/signed entity (whose header continues them);
// - class IPM.Note.SMIME with "smime.p7m": a multipart/mixed message holding the signed or
//   decrypted content as the attachment "message.eml";
// - other signed or PKCS #7 content: the full header, then the stored content;
// - everything else: the whole RFC 822 text.
// Contacts, distribution lists and appointments found in a mail folder are passed over; tasks,
// notes, journal entries and items of other kinds are written like messages.
//
// Counted in the summary: folders written, messages written (only those of files that were kept);
// folders that could not be read (with their messages, where the folder's count can still be read,
// see FolderNotRead), folders whose subfolders could not be reached, and messages that could not be
// read (also those a read of the disk failed for part of: their body, recipients or an attachment)
// or had no text, which are passed over. A folder or
// file that cannot be made, or a write that fails, ends the run with that failure (the file being written is
// dropped and counts neither as a folder nor for its messages; files written before stay). A cancel takes
// effect at the next message; the folder being written keeps the messages written so far.
//
// Speed: the messages are loaded and assembled by worker threads, each reading through a private
// handle of its own on the file (PSTPrivateHandle), while the run's thread writes them in folder
// order; at most a few dozen messages (and at most 64 MB of text) wait in memory at any time.
#pragma once

#include "ExportJob.h"
#include "PSTToExport.h"

#include <QList>
#include <QString>

struct MessageExportOptions {
    QString destination;     // the folder the user chose; "Exported Emails" goes inside it
    QList<PSTToExport> psts; // the exported entries are those with doExport and an open file
    int workers = 0;         // threads loading messages; 0 chooses from the processors
};

class MessageExport : public ExportJob
{
public:
    explicit MessageExport(MessageExportOptions options) : m_options(std::move(options)) {}
    ExportSummary run(ExportControl &control) override;

    // One fewer than the processors, at least 1 and at most 6.
    static int defaultWorkerCount();

private:
    MessageExportOptions m_options;
};
