// PSTClass.h: the one gate through which everything above the core reads a PST file.
//
// The core has no locks. PSTClass holds the one process-wide core lock (a recursive mutex) and
// runs every core call that can read a file while holding it: at most one thread at a time is
// inside the core, for all open files together. Each wrapper takes the lock around exactly one
// core call and releases it on every exit; an operation made of several core calls (the NID walks,
// the best body) takes it once per call, so other threads get in between its steps. Freeing
// records, converting dates and decoding values already read need no lock. The non-blocking
// header-CRC read opens a stream of its own and never waits for the lock.
//
// Results are the core's own records in owning holders (CoreRecords.h); the failure values are
// the core's: a null holder, an empty PstData, 0, or -1 for an absent boolean. Nothing here logs,
// raises or alerts; callers decide.
//
// Private handles (PSTPrivateHandle.h): a handle that only the calling thread uses needs no
// lock. The non-cancelable wrappers that open messages, folders and attachments, fetch message
// text and look up a message's parent run their core call without the lock when given such a
// handle (or a record read through one); every other call takes it as always.
//
// Cancelling: the cancelable wrappers take a PSTCancelToken of the request (nullptr: not
// cancelable) and make it current for their one core call; see PSTCancelToken.h. A request
// cancelled while it waits for the lock stops waiting: a read that answers a record or a value
// gives its empty answer at once (and the token's wasCancelled() is true), so a cancelled request
// never waits for another thread's long read. Reads answering counts or flags, and closing a file,
// always wait for the lock.
//
// Lifetimes: a pst_handler passed here must stay open for the call. Callers above the model hold
// a PSTFileHandle reference (PSTFile::_file()) while they use its pst(), so a file closed by
// another thread is freed only after they let go.
//
// Threads: every member may be called from any thread. Never wait for the GUI thread while
// holding coreLock() (the GUI thread may be waiting for it).
#pragma once

#include "AttributedString.h"
#include "CoreRecords.h"
#include "PSTCancelToken.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QUrl>

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>

// One message row of a folder, reduced to what a search over a whole file needs.
struct PSTIndexProp {
    uint32_t nid = 0; // the message's NID
    QString folder;   // display name of the folder holding it ("Unknown" localized when none)
    QDateTime date;   // the row's last-modification time (UTC)

    // The row `item` of a folder record loaded with its item rows; nullopt when the record is
    // null, its rows were not loaded, or `item` is not below its message count.
    static std::optional<PSTIndexProp> initFromFolderHandler(const pst_folder_handler *folder, uint32_t item);
};

class PSTClass
{
public:
    PSTClass() = delete;

    // ---- the lock ----

    // Makes sure the core lock exists. The lock is made on first use anyway; the shell calls this
    // once at launch, before the thread that reopens the registered files starts.
    static void initLock();
    // The process-wide core lock (recursive). Hold it only around core calls.
    static std::recursive_timed_mutex &coreLock();
    // Holds the lock for `seconds` (diagnostics).
    static void lockForSeconds(int seconds);

    // Deepest folder nesting any walk over a file's folders follows; deeper folders are taken as
    // damage and left out. Folder NIDs come from the file, so every walk also skips a folder it
    // has already visited (a folder listed under itself).
    static constexpr int kMaxFolderDepth = 256;

    // ---- files ----

    // Resolves `bookmark` (PSTFileItems::urlFromBookmark), starts the bookmark's access and opens
    // the file read-only under the lock. Null (access stopped again) when the bookmark does not
    // resolve or the core cannot open the file. On success the access stays started until
    // closePst, and *openedUrl (when given) is the URL whose access was started.
    static pst_handler *openPstFromBookmark(const QByteArray &bookmark, QUrl *openedUrl = nullptr);
    // Closes *pst under the lock and clears it; then, when `bookmark` is not empty, stops its
    // access. A null *pst is accepted.
    static void closePst(pst_handler **pst, const QByteArray &bookmark);
    // What the file at a path is now: its size in bytes, -1 when it could not be opened.
    struct FileStamp {
        int64_t size = -1;
    };
    // The partial CRC of the file's header (the 32-bit value at offset 4). blocking: read through
    // the open file under the lock. Not blocking: the path is opened anew for reading, without the
    // lock and without touching the core's file, and *stamp (when given) gets what that opened
    // file is; 0 when pst is null, has no path, or the file cannot be opened or is shorter than 8
    // bytes.
    static uint32_t fileCRCForFile(pst_handler *pst, bool blocking, FileStamp *stamp = nullptr);

    // ---- locked wrappers (one core call each) ----

    static PstMsgPtr openMessageFromPst(pst_handler *pst, uint32_t nid, uint64_t bid, uint8_t flags);
    // The same, cancelable by `token` (nullptr: not cancelable). A cancelled load gives null.
    static PstMsgPtr openMessageFromPst(pst_handler *pst, uint32_t nid, uint64_t bid, uint8_t flags,
                                        PSTCancelToken *token);
    // Runs the attachment-table stage on an envelope-loaded record; takes the record over and
    // returns it (null, freed, when the stage fails).
    static PstMsgPtr openMessageAttachmentsFromPst(pst_handler *pst, uint32_t nid, uint64_t bid,
                                                   PstMsgPtr msg);
    static PstShortMsgPtr openMessageShortFromPst(pst_handler *pst, uint32_t nid, uint64_t bid);

    // Folders: flags 0 (no rows); subfolder rows and/or item rows; with the contents-table type
    // (PST_TABLE_CONTENTS or PST_TABLE_ASSOC_CONTENTS); quickly (no message NIDs, the message
    // count from the folder's properties).
    static PstFolderPtr openFolderFromPst(pst_handler *pst, uint32_t nid);
    static PstFolderPtr openFolderFromPst(pst_handler *pst, uint32_t nid, bool withMessages,
                                          bool withSubfolders);
    static PstFolderPtr openFolderFromPst(pst_handler *pst, uint32_t nid, bool withMessages,
                                          bool withSubfolders, uint16_t withFolderType);
    static PstFolderPtr openFolderQuicklyFromPst(pst_handler *pst, uint32_t nid, bool withSubfolders);
    // What can still be read of a folder whose own properties cannot be read: its row in the
    // hierarchy table of its parent (`parentNid`; 0: the parent its node names; the IPM subtree's
    // row is in the root folder's table), with its subfolder NIDs (pst_folder_open_unread).
    static PstFolderPtr openUnreadFolderFromPst(pst_handler *pst, uint32_t nid, uint32_t parentNid);
    // What a walk over a file's folders can still read of folder `nid` when its record cannot be
    // read with its contents: the record opened quickly (its contents table left out), else its
    // row in the hierarchy table of its parent as openUnreadFolderFromPst reads it, each with its
    // subfolders. Null when neither.
    static PstFolderPtr openFolderNotReadFromPst(pst_handler *pst, uint32_t nid, uint32_t parentNid);
    // The subfolders a walk over a file's folders follows below folder `nid`, whose record (as the
    // walk opened it, else what openFolderNotReadFromPst or openUnreadFolderFromPst could still
    // read of it) is `folder`: its subfolder NIDs; for the IPM subtree nothing could be read of,
    // the folders that name it as their parent (subfoldersByParentFromPst); else none.
    // *complete (when given) is set false where some may be missing: the record says so
    // (subfolders_unreachable), there is none, or the IPM subtree's found by their parent may not
    // be all or are none; it is left as it is otherwise.
    static QList<uint32_t> subfolderNidsOf(pst_handler *pst, const pst_folder_handler *folder, uint32_t nid,
                                           bool *complete);
    // The subfolders of folder `nid` found without its hierarchy table: the normal folders whose
    // nodes name it as their parent (pst_folder_subfolders_by_parent). *complete (when given) is
    // false when some may be missing or memory ran short.
    static QList<uint32_t> subfoldersByParentFromPst(pst_handler *pst, uint32_t nid, bool *complete);
    // A folder's contents table kept open (it must go before `pst` closes), and the rows of
    // `count` of its messages read from it under one hold of the lock: row[i] is message nids[i]'s
    // and found[i] tells whether it was read (pst_folder_rows_read gave 1; a row not read is
    // empty). The caller frees the rows' strings.
    static PstFolderRowsPtr openFolderRowsFromPst(pst_handler *pst, uint32_t nid);
    static void readFolderRows(pst_handler *pst, pst_folder_rows *rows, const uint32_t *nids, size_t count,
                               pst_folder_item *row, bool *found);

    // Bodies. The plain body is UTF-8, decoded with the plain body's own charset (the Internet
    // code page, Unicode code pages of ANSI files read as 1252); empty for a null msg, without
    // taking the lock. The HTML body ends with a NUL; the RTF body is decompressed.
    static PstData messagePlainBody(pst_msg_handler *msg);
    static PstData messageHtmlBody(pst_msg_handler *msg);
    // The HTML body in UTF-8 (read in the charset the core chooses for it from the message's code
    // pages and its own declaration, pst_msg_html_charset, as the message viewer reads it), without
    // its ending NUL; null when there is none or it does not convert, without taking the lock for a
    // null msg. The lock is held to read the body and choose its charset, not to convert it.
    static QByteArray messageHtmlBodyInUtf8(pst_msg_handler *msg);
    static PstData messageRtfBody(pst_msg_handler *msg);
    // The plain body's UTF-8 bytes without the NULs a stored string may end with; null when the
    // message has none or it is empty.
    static QByteArray messagePlainBodyBytes(pst_msg_handler *msg);
    // HTML bytes as the message stores them (PidTagHtml) in UTF-8, read in the charset the core
    // chooses for them as messageHtmlBodyInUtf8 does, each bad sequence one U+FFFD: text no HTML
    // engine can read otherwise. Nothing when msg is null, no charset is found or the charset does
    // not convert; empty bytes stay empty. The lock is held only to choose the charset.
    static std::optional<QByteArray> storedHtmlInUtf8(pst_msg_handler *msg, const QByteArray &html);

    // Attachments (flags as the core defines them: 0 names, 1 names and sizes, 6 base64 data or an
    // embedded message, 7 raw bytes). The cancelable forms give null when cancelled.
    static PstAttachmentPtr attachmentOpenForMsg(pst_msg_handler *msg, uint16_t item, uint8_t flags);
    static PstAttachmentPtr attachmentOpenForMsg(pst_msg_handler *msg, uint16_t item, uint8_t flags,
                                                 PSTCancelToken *token);
    static PstAttachmentPtr attachmentOpenEnhancedForMsg(pst_msg_handler *msg, uint16_t item, uint8_t flags,
                                                         bool smime);
    static PstAttachmentPtr attachmentOpenEnhancedForMsg(pst_msg_handler *msg, uint16_t item, uint8_t flags,
                                                         PSTCancelToken *token, bool smime);
    // 1 hidden, 0 not hidden, -1 absent.
    static int8_t attachmentBooleanProperty(pst_msg_handler *msg, uint32_t attachmentNid);

    // Item records of a message.
    static PstAppointmentPtr openAppointment(pst_msg_handler *msg);
    static PstRecurrencePtr openRecurrence(pst_msg_handler *msg, uint32_t prop);
    // The appointment recurrence (property 0x8216); null when absent or it does not parse.
    static PstRecurrencePtr appointmentRecurrence(pst_msg_handler *msg);
    static PstTaskPtr openTask(pst_msg_handler *msg);
    static PstJournalPtr openJournal(pst_msg_handler *msg);
    static PstDistListPtr openMasterContactDistListForMsg(pst_msg_handler *msg);
    // The one-off members; null for a null msg without taking the lock.
    static PstOneOffsPtr openContactDistListForMsg(pst_msg_handler *msg);

    // The property ID of a named property (property set and LID) in `pst`, ready for the typed
    // getters below; 0 when the file has no such property (or pst is null).
    static uint32_t namedPropertyId(pst_handler *pst, pst_property_set set, uint32_t lid);

    // Typed properties of a loaded message.
    static PstCStringPtr findStringWithProperty(pst_msg_handler *msg, uint32_t prop);
    static PstStringListPtr findMultiStringWithNameIdForMsg(pst_msg_handler *msg, uint32_t prop);
    // The categories ("Keywords"); `name` is not consulted (every caller asks for "Keywords").
    static PstStringListPtr findMultiStringWithNameIdForMsg(pst_msg_handler *msg, const QString &name);
    // The categories ("Keywords") of message `nid` read from its property context alone, without
    // opening the message; `readable` tells whether that context could be read. No lock on a
    // private handle of the calling thread.
    static PstStringListPtr findKeywordsOfMessageNid(pst_handler *pst, uint32_t nid, bool *readable);
    static std::optional<uint32_t> findUint32Property(pst_msg_handler *msg, uint32_t prop);
    // 1, 0, or -1 when absent.
    static int8_t findBoolProperty(pst_msg_handler *msg, uint32_t prop);
    static PstData findBinaryProperty(pst_msg_handler *msg, uint32_t prop);
    static PstData pcProperty(uint32_t prop, pst_pc *forPC);
    // An IMAP-style part of the message (what: 1 whole text, 2 header, 3 text; part "" the message
    // itself); `fields` a NULL-terminated list of header-field names, or null.
    static PstData fetchMessage(pst_msg_handler *msg, const QByteArray &part, uint16_t what,
                                const char *const *fields);
    static PstPairList recipientListFromPst(pst_handler *pst, uint32_t nid);
    // The node's data BID, 0 when the NID is absent.
    static uint64_t bidForPst(pst_handler *pst, uint32_t nid);
    // The NID of the folder holding the message, 0 when the node is not found.
    static uint32_t parentNidOnPst(pst_handler *pst, uint32_t forMessageNid);

    // ---- composite operations (the lock once per core call) ----

    // The transport message headers (property 0x007D), or null.
    static PstCStringPtr smtpHeaderForMessage(pst_msg_handler *msg);
    // RTF bytes as UTF-8 HTML through the core's converter (no core lock: no file is read). Null
    // for null input or bytes that are not RTF.
    static QByteArray rtfBodyConvertedToHtml(const QByteArray &rtf);
    // The UTC moment of a core date (milliseconds dropped); invalid for null.
    static QDateTime dateFrom_pst_datetime(const pst_datetime *date);

    // The message NIDs of a folder in the folder record's order, then (recursive) those of each
    // subfolder in order, depth first. A folder that does not open gives no messages, but the walk
    // goes on into the subfolders that can still be found (openFolderNotReadFromPst; for the IPM
    // subtree, subfoldersByParentFromPst when nothing else can be read of it). A folder met a
    // second time in one walk, or nested deeper than kMaxFolderDepth, is left out.
    // *complete (when given) tells whether every folder of the walk could be read: false when one
    // did not open, may have subfolders that could not be found, or lay deeper than
    // kMaxFolderDepth (the list then lacks messages).
    static QList<uint32_t> messageNidsForFolderNid(uint32_t nid, pst_handler *pst, bool recursive,
                                                   bool *complete = nullptr);
    // Every message of the file: the recursive walk from the IPM subtree.
    static QList<uint32_t> messageNidsForPst(pst_handler *pst, bool *complete = nullptr);
    // The same walks with one PSTIndexProp per message row (folders opened with their rows).
    static QList<PSTIndexProp> messageIndexPropsForFolderNid(uint32_t nid, pst_handler *pst, bool recursive);
    static QList<PSTIndexProp> messageIndexPropsForPst(pst_handler *pst);

    // ---- texts of bodies ----

    // The best body of a message as styled text, for the pages of appointments, contacts, lists,
    // tasks and calendar entries. The stored native body (0x1016) chooses: 1 the plain text, 2 the
    // RTF, 3 the HTML, when that body exists; otherwise RTF and HTML together give the RTF while
    // RTF-in-sync (0x0E1F) is not 0 (absent counts as in sync) and else the HTML; then the HTML
    // alone, the RTF alone, the plain text alone. The plain text is shown in Courier 12 px with
    // every character HTML gives a meaning escaped and its lines kept. HTML is read with the
    // "html_timeout" preference. nullopt for a null msg or a message without any body.
    static std::optional<AttributedString> attributedStringForBestBodyInMsg(pst_msg_handler *msg);
    // The page the plain text becomes (UTF-8 HTML); exposed for the tests and for callers that
    // show plain bodies the same way. Null for null text.
    static QByteArray plainBodyPage(const QByteArray &utf8Text);

    // Note texts (notes, contacts, tasks, lists; the notes export). Each is null when msg is null
    // or the body is missing: the plain body (null also when not valid UTF-8); the RTF body's
    // characters; the HTML body's characters (read with a 1.5-second budget).
    static QString noteFromBodyPlain(pst_msg_handler *msg);
    static QString noteFromBodyRtf(pst_msg_handler *msg);
    static QString noteFromBodyHtml(pst_msg_handler *msg);
    // The RTF text, else the HTML text, else the plain text; a plain text of exactly "N/A" is null.
    static QString noteFromBody(pst_msg_handler *msg);
};
