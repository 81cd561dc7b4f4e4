// PSTClass.cpp: the core lock and the wrappers that run one core call each under it; the walks
// over a file's folders; the texts of message bodies. See PSTClass.h.
#include "PSTClass.h"

#include "HelperClass.h"
#include "LocalizedStrings.h"
#include "FileUrls.h"
#include "PSTFileItems.h"
#include "PSTPreferencesController.h"
#include "PSTPrivateHandle.h"

#include <QFile>
#include <QSet>
#include <QStringDecoder>
#include <QThread>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <type_traits>

namespace
{

// How often a request waiting for the core lock looks whether it was cancelled meanwhile.
constexpr std::chrono::milliseconds kCancelPoll{5};

// What a core read answers when it reads nothing: a null record, a zeroed value. Only reads whose
// answer has such an empty form stop waiting for the lock when cancelled; the others (counts,
// flags, closing a file) wait as long as it takes.
template <typename R> constexpr bool kHasEmptyAnswer = std::is_pointer_v<R> || std::is_same_v<R, pst_data>;

// Takes the core lock for a call made on behalf of `token` (null: none). A cancelled request stops
// waiting, so that it never waits for another thread's long read: false, and the token records
// that a read was refused (wasCancelled), as the core does when it refuses a read.
bool lockUnlessCancelled(std::unique_lock<std::recursive_timed_mutex> &lock, pst_cancel_token *token)
{
    if (!token) {
        lock.lock();
        return true;
    }
    for (;;) {
        if (token->requested.load() != 0) {
            // A free lock is taken as before: the core then refuses the call's reads itself.
            if (lock.try_lock())
                return true;
            token->cancelled.store(1);
            return false;
        }
        if (lock.try_lock_for(kCancelPoll))
            return true;
    }
}

// Runs `call` holding the core lock. A read that answers nothing when it fails gives up waiting
// for the lock once the thread's current token (PSTCancelToken::Scope) is cancelled.
template <typename F> auto locked(F &&call)
{
    using R = decltype(call());
    std::unique_lock<std::recursive_timed_mutex> lock(PSTClass::coreLock(), std::defer_lock);
    if constexpr (kHasEmptyAnswer<R>) {
        if (!lockUnlessCancelled(lock, pst_cancel_token_current()))
            return R{};
    } else {
        lock.lock();
    }
    return call();
}

// Runs `call` on a read of `pst`: without the lock when `pst` is a private handle of this thread
// (PSTPrivateHandle.h), else holding it.
template <typename F> auto lockedFor(const pst_handler *pst, F &&call)
{
    if (PSTPrivateHandle::isOwnedByThisThread(pst))
        return call();
    return locked(std::forward<F>(call));
}

// Runs `call` holding the core lock with `token` (may be null) current for this thread, and puts
// the thread's previous token back afterwards. Cancelled while it waits for the lock, it gives up.
template <typename F> auto lockedCancelable(PSTCancelToken *token, F &&call)
{
    using R = decltype(call());
    static_assert(kHasEmptyAnswer<R>);
    std::unique_lock<std::recursive_timed_mutex> lock(PSTClass::coreLock(), std::defer_lock);
    if (!lockUnlessCancelled(lock, token ? token->core() : nullptr))
        return R{};
    struct Current {
        pst_cancel_token *previous;
        explicit Current(PSTCancelToken *t) : previous(pst_cancel_token_swap(t ? t->core() : nullptr)) {}
        ~Current() { pst_cancel_token_swap(previous); }
    } current(token);
    return call();
}

// The bytes of a pst_data result, or a null QByteArray when empty.
QByteArray nonEmptyBytes(const PstData &d)
{
    return d.isEmpty() ? QByteArray() : d.toByteArray();
}

// `bytes` without the NULs a stored string may end with.
QByteArray withoutTrailingNuls(QByteArray bytes)
{
    while (bytes.endsWith('\0'))
        bytes.chop(1);
    return bytes;
}

// HTML bytes (no ending NUL) read in `charset` as UTF-8, each bad sequence one U+FFFD; nothing
// without a charset or when it does not convert. Nothing of the file is read: no lock is taken.
std::optional<QByteArray> htmlInCharsetToUtf8(const char *charset, const QByteArray &html)
{
    if (!charset)
        return std::nullopt;
    pst_data in{};
    in.bytes = reinterpret_cast<uint8_t *>(const_cast<char *>(html.constData()));
    in.length = uint32_t(html.size());
    const PstData converted(pst_charset_to_utf8(charset, in));
    if (converted.isNull())
        return std::nullopt;
    return withoutTrailingNuls(converted.toByteArray()); // the length counts the NUL it adds
}

// Text as valid UTF-8, or a null string when the bytes are not valid UTF-8.
QString strictUtf8(const QByteArray &bytes)
{
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = decoder(bytes);
    if (decoder.hasError())
        return QString();
    return text;
}

// The row of folder `nid` in the hierarchy table of its parent (pst_folder_open_unread), the
// caller holding the lock: the top folder's is in the root folder's table; else `parentNid`, or
// with 0 the parent its node names. Null when there is no such parent.
pst_folder_handler *openRowInParent(pst_handler *pst, uint32_t nid, uint32_t parentNid)
{
    const uint32_t parent = nid == pst->ipm_subtree_nid ? PST_ROOT_FOLDER_NID
                            : parentNid != 0            ? parentNid
                                                        : pst_parent_nid(pst, nid);
    return parent != 0 && parent != nid ? pst_folder_open_unread(pst, nid, parent) : nullptr;
}

// One walk over folders: the folders already visited and the depth reached.
struct FolderWalk {
    pst_handler *pst;
    QSet<uint32_t> visited;
    bool complete = true; // no folder failed to open, lost subfolders or lay too deep
};

// The subfolders of folder `nid` (below `parentNid`) for a walk, from its record, or where that
// could not be read (`folder` null), from what can still be read of it. Notes in the walk what
// may be missing.
QList<uint32_t> subfoldersForWalk(FolderWalk &walk, const pst_folder_handler *folder, uint32_t nid,
                                  uint32_t parentNid)
{
    PstFolderPtr notRead;
    if (!walk.pst)
        return {};
    if (!folder) {
        walk.complete = false;
        notRead = PSTClass::openFolderNotReadFromPst(walk.pst, nid, parentNid);
        folder = notRead.get();
    }
    return PSTClass::subfolderNidsOf(walk.pst, folder, nid, &walk.complete);
}

void collectNids(FolderWalk &walk, uint32_t nid, uint32_t parentNid, bool recursive, int depth,
                 QList<uint32_t> &out)
{
    if (walk.visited.contains(nid))
        return;
    if (depth > PSTClass::kMaxFolderDepth) {
        walk.complete = false;
        return;
    }
    walk.visited.insert(nid);
    PstFolderPtr folder = PSTClass::openFolderFromPst(walk.pst, nid, false, false);
    if (!folder)
        walk.complete = false;
    for (uint32_t i = 0; folder && i < folder->message_count && folder->message_nids; ++i)
        out.append(folder->message_nids[i]);
    if (!recursive)
        return;
    // Keep only the subfolder NIDs on the way down; the record goes now.
    const QList<uint32_t> children = subfoldersForWalk(walk, folder.get(), nid, parentNid);
    folder.reset();
    for (uint32_t child : children)
        collectNids(walk, child, nid, true, depth + 1, out);
}

void collectIndexProps(FolderWalk &walk, uint32_t nid, uint32_t parentNid, bool recursive, int depth,
                       QList<PSTIndexProp> &out)
{
    if (depth > PSTClass::kMaxFolderDepth || walk.visited.contains(nid))
        return;
    walk.visited.insert(nid);
    PstFolderPtr folder = PSTClass::openFolderFromPst(walk.pst, nid, true, false);
    for (uint32_t i = 0; folder && i < folder->message_count; ++i) {
        if (std::optional<PSTIndexProp> prop = PSTIndexProp::initFromFolderHandler(folder.get(), i))
            out.append(*prop);
    }
    if (!recursive)
        return;
    const QList<uint32_t> children = subfoldersForWalk(walk, folder.get(), nid, parentNid);
    folder.reset();
    for (uint32_t child : children)
        collectIndexProps(walk, child, nid, true, depth + 1, out);
}

} // namespace

// ---- the lock ----

void PSTClass::initLock()
{
    (void)coreLock();
}

std::recursive_timed_mutex &PSTClass::coreLock()
{
    static std::recursive_timed_mutex lock;
    return lock;
}

void PSTClass::lockForSeconds(int seconds)
{
    std::lock_guard<std::recursive_timed_mutex> guard(coreLock());
    if (seconds > 0)
        QThread::sleep(static_cast<unsigned long>(seconds));
}

// ---- files ----

pst_handler *PSTClass::openPstFromBookmark(const QByteArray &bookmark, QUrl *openedUrl)
{
    const QUrl url = PSTFileItems::urlFromBookmark(bookmark);
    if (url.isEmpty() || !url.isLocalFile())
        return nullptr;
    helpers::startAccess(url);
    const QByteArray path = QFile::encodeName(url.toLocalFile());
    pst_handler *pst = locked([&] { return pst_open(path.constData()); });
    if (!pst)
        helpers::stopAccess(url);
    else if (openedUrl)
        *openedUrl = url;
    return pst;
}

void PSTClass::closePst(pst_handler **pst, const QByteArray &bookmark)
{
    if (!pst)
        return;
    locked([&] {
        pst_close(pst);
        return 0;
    });
    if (!bookmark.isEmpty()) {
        const QUrl url = PSTFileItems::urlFromBookmark(bookmark);
        if (!url.isEmpty())
            helpers::stopAccess(url);
    }
}

uint32_t PSTClass::fileCRCForFile(pst_handler *pst, bool blocking, FileStamp *stamp)
{
    if (blocking)
        return locked([&] { return pst_header_crc(pst); });
    if (!pst || pst->fd < 0 || !pst->path)
        return 0;
    const int fd = ::open(pst->path, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return 0;
    struct stat st;
    if (stamp && ::fstat(fd, &st) == 0)
        stamp->size = int64_t(st.st_size);
    uint8_t b[4];
    ssize_t got;
    do {
        got = ::pread(fd, b, sizeof b, 4);
    } while (got < 0 && errno == EINTR);
    ::close(fd);
    if (got != ssize_t(sizeof b))
        return 0;
    return uint32_t(b[0]) | (uint32_t(b[1]) << 8) | (uint32_t(b[2]) << 16) | (uint32_t(b[3]) << 24);
}

// ---- locked wrappers ----

PstMsgPtr PSTClass::openMessageFromPst(pst_handler *pst, uint32_t nid, uint64_t bid, uint8_t flags)
{
    return PstMsgPtr(lockedFor(pst, [&] { return pst_msg_open(pst, nid, bid, flags); }));
}

PstMsgPtr PSTClass::openMessageFromPst(pst_handler *pst, uint32_t nid, uint64_t bid, uint8_t flags,
                                       PSTCancelToken *token)
{
    return PstMsgPtr(lockedCancelable(token, [&] { return pst_msg_open(pst, nid, bid, flags); }));
}

PstMsgPtr PSTClass::openMessageAttachmentsFromPst(pst_handler *pst, uint32_t nid, uint64_t bid, PstMsgPtr msg)
{
    if (!msg)
        return msg;
    // The core frees the record itself when the stage fails; the record stays ours until the call
    // (a cancelled request may give up before it).
    return PstMsgPtr(
        locked([&] { return pst_msg_load_attachments(pst, nid, uint32_t(bid), msg.release()); }));
}

PstShortMsgPtr PSTClass::openMessageShortFromPst(pst_handler *pst, uint32_t nid, uint64_t bid)
{
    return PstShortMsgPtr(locked([&] { return pst_short_msg_open(pst, nid, bid); }));
}

PstFolderPtr PSTClass::openFolderFromPst(pst_handler *pst, uint32_t nid)
{
    return PstFolderPtr(lockedFor(pst, [&] { return pst_folder_open_basic(pst, nid); }));
}

PstFolderPtr PSTClass::openFolderFromPst(pst_handler *pst, uint32_t nid, bool withMessages,
                                         bool withSubfolders)
{
    const uint32_t flags = (withSubfolders ? uint32_t(PST_FOLDER_SUBFOLDER_ROWS) : 0u) |
                           (withMessages ? uint32_t(PST_FOLDER_ITEM_ROWS) : 0u);
    return PstFolderPtr(lockedFor(pst, [&] { return pst_folder_open_with_flags(pst, nid, flags); }));
}

PstFolderPtr PSTClass::openFolderFromPst(pst_handler *pst, uint32_t nid, bool withMessages,
                                         bool withSubfolders, uint16_t withFolderType)
{
    const uint32_t flags = (withSubfolders ? uint32_t(PST_FOLDER_SUBFOLDER_ROWS) : 0u) |
                           (withMessages ? uint32_t(PST_FOLDER_ITEM_ROWS) : 0u);
    return PstFolderPtr(lockedFor(pst, [&] { return pst_folder_open(pst, nid, flags, withFolderType); }));
}

PstFolderPtr PSTClass::openFolderQuicklyFromPst(pst_handler *pst, uint32_t nid, bool withSubfolders)
{
    const uint32_t flags =
        uint32_t(PST_FOLDER_QUICK) | (withSubfolders ? uint32_t(PST_FOLDER_SUBFOLDER_ROWS) : 0u);
    return PstFolderPtr(locked([&] { return pst_folder_open_with_flags(pst, nid, flags); }));
}

PstFolderPtr PSTClass::openUnreadFolderFromPst(pst_handler *pst, uint32_t nid, uint32_t parentNid)
{
    if (!pst)
        return PstFolderPtr();
    return PstFolderPtr(lockedFor(pst, [&] { return openRowInParent(pst, nid, parentNid); }));
}

PstFolderPtr PSTClass::openFolderNotReadFromPst(pst_handler *pst, uint32_t nid, uint32_t parentNid)
{
    if (!pst)
        return PstFolderPtr();
    return PstFolderPtr(lockedFor(pst, [&]() -> pst_folder_handler * {
        if (pst_folder_handler *quick = pst_folder_open_with_flags(pst, nid, PST_FOLDER_QUICK))
            return quick;
        return openRowInParent(pst, nid, parentNid);
    }));
}

QList<uint32_t> PSTClass::subfolderNidsOf(pst_handler *pst, const pst_folder_handler *folder, uint32_t nid,
                                          bool *complete)
{
    if (folder) {
        if (folder->subfolders_unreachable && complete)
            *complete = false;
        return folder->subfolder_nids
                   ? QList<uint32_t>(folder->subfolder_nids, folder->subfolder_nids + folder->subfolder_count)
                   : QList<uint32_t>();
    }
    if (!pst || nid != pst->ipm_subtree_nid) {
        if (complete)
            *complete = false;
        return {};
    }
    // Nothing can be read of the top folder: the folders that name it as their parent.
    bool whole = false;
    const QList<uint32_t> found = subfoldersByParentFromPst(pst, nid, &whole);
    if (complete && (!whole || found.isEmpty()))
        *complete = false;
    return found;
}

QList<uint32_t> PSTClass::subfoldersByParentFromPst(pst_handler *pst, uint32_t nid, bool *complete)
{
    uint32_t count = 0;
    uint32_t *nids = nullptr;
    int whole = 0;
    const bool ok = pst && lockedFor(pst, [&] {
                        return pst_folder_subfolders_by_parent(pst, nid, &count, &nids, &whole);
                    });
    const QList<uint32_t> out = nids ? QList<uint32_t>(nids, nids + count) : QList<uint32_t>();
    free(nids);
    if (complete)
        *complete = ok && whole != 0;
    return out;
}

PstFolderRowsPtr PSTClass::openFolderRowsFromPst(pst_handler *pst, uint32_t nid)
{
    return PstFolderRowsPtr(lockedFor(pst, [&] { return pst_folder_rows_open(pst, nid); }));
}

void PSTClass::readFolderRows(pst_handler *pst, pst_folder_rows *rows, const uint32_t *nids, size_t count,
                              pst_folder_item *row, bool *found)
{
    lockedFor(pst, [&] {
        for (size_t i = 0; i < count; ++i)
            found[i] = pst_folder_rows_read(rows, nids[i], &row[i]) == 1;
    });
}

PstData PSTClass::messagePlainBody(pst_msg_handler *msg)
{
    if (!msg)
        return PstData();
    // Decoded with the plain body's own charset (Unicode code pages of ANSI files read as 1252).
    return PstData(locked([&] { return pst_msg_plain_body(msg); }));
}

PstData PSTClass::messageHtmlBody(pst_msg_handler *msg)
{
    return PstData(locked([&] { return pst_msg_html_body(msg); }));
}

QByteArray PSTClass::messageHtmlBodyInUtf8(pst_msg_handler *msg)
{
    if (!msg)
        return QByteArray();
    // The stored bytes and their charset under the lock; converted after it.
    char *charset = nullptr;
    const PstData html(locked([&] {
        pst_data stored = pst_msg_html_body(msg);
        charset = pst_msg_html_charset(msg, stored);
        return stored;
    }));
    const PstCStringPtr ownCharset(charset);
    const std::optional<QByteArray> out =
        htmlInCharsetToUtf8(charset, withoutTrailingNuls(nonEmptyBytes(html)));
    return out && !out->isEmpty() ? *out : QByteArray();
}

PstData PSTClass::messageRtfBody(pst_msg_handler *msg)
{
    return PstData(locked([&] { return pst_msg_rtf_body(msg); }));
}

QByteArray PSTClass::messagePlainBodyBytes(pst_msg_handler *msg)
{
    const QByteArray text = withoutTrailingNuls(nonEmptyBytes(messagePlainBody(msg)));
    return text.isEmpty() ? QByteArray() : text;
}

PstAttachmentPtr PSTClass::attachmentOpenForMsg(pst_msg_handler *msg, uint16_t item, uint8_t flags)
{
    return PstAttachmentPtr(
        lockedFor(msg ? msg->pst : nullptr, [&] { return pst_attachment_open(msg, item, flags); }));
}

PstAttachmentPtr PSTClass::attachmentOpenForMsg(pst_msg_handler *msg, uint16_t item, uint8_t flags,
                                                PSTCancelToken *token)
{
    return PstAttachmentPtr(lockedCancelable(token, [&] { return pst_attachment_open(msg, item, flags); }));
}

PstAttachmentPtr PSTClass::attachmentOpenEnhancedForMsg(pst_msg_handler *msg, uint16_t item, uint8_t flags,
                                                        bool smime)
{
    return PstAttachmentPtr(lockedFor(msg ? msg->pst : nullptr, [&] {
        return pst_attachment_open_smime(msg, item, flags, smime ? 1 : 0);
    }));
}

PstAttachmentPtr PSTClass::attachmentOpenEnhancedForMsg(pst_msg_handler *msg, uint16_t item, uint8_t flags,
                                                        PSTCancelToken *token, bool smime)
{
    return PstAttachmentPtr(
        lockedCancelable(token, [&] { return pst_attachment_open_smime(msg, item, flags, smime ? 1 : 0); }));
}

int8_t PSTClass::attachmentBooleanProperty(pst_msg_handler *msg, uint32_t attachmentNid)
{
    return locked([&] { return pst_attachment_hidden(msg, attachmentNid); });
}

PstAppointmentPtr PSTClass::openAppointment(pst_msg_handler *msg)
{
    return PstAppointmentPtr(locked([&] { return pst_appointment_open(msg); }));
}

PstRecurrencePtr PSTClass::openRecurrence(pst_msg_handler *msg, uint32_t prop)
{
    return PstRecurrencePtr(locked([&] { return pst_recurrence_open(msg, prop); }));
}

PstRecurrencePtr PSTClass::appointmentRecurrence(pst_msg_handler *msg)
{
    return openRecurrence(msg, 0x8216);
}

PstTaskPtr PSTClass::openTask(pst_msg_handler *msg)
{
    return PstTaskPtr(locked([&] { return pst_task_open(msg); }));
}

PstJournalPtr PSTClass::openJournal(pst_msg_handler *msg)
{
    return PstJournalPtr(locked([&] { return pst_journal_open(msg); }));
}

PstDistListPtr PSTClass::openMasterContactDistListForMsg(pst_msg_handler *msg)
{
    return PstDistListPtr(locked([&] { return pst_distlist_open(msg); }));
}

PstOneOffsPtr PSTClass::openContactDistListForMsg(pst_msg_handler *msg)
{
    if (!msg)
        return PstOneOffsPtr();
    return PstOneOffsPtr(locked([&] { return pst_distlist_oneoff_open(msg); }));
}

PstCStringPtr PSTClass::findStringWithProperty(pst_msg_handler *msg, uint32_t prop)
{
    return PstCStringPtr(locked([&] { return pst_msg_get_string(msg, prop); }));
}

PstStringListPtr PSTClass::findMultiStringWithNameIdForMsg(pst_msg_handler *msg, uint32_t prop)
{
    return PstStringListPtr(locked([&] { return pst_msg_get_multi_string(msg, prop); }));
}

PstStringListPtr PSTClass::findMultiStringWithNameIdForMsg(pst_msg_handler *msg, const QString &name)
{
    Q_UNUSED(name);
    return PstStringListPtr(locked([&] { return pst_msg_get_multi_string_by_name(msg, "Keywords"); }));
}

PstStringListPtr PSTClass::findKeywordsOfMessageNid(pst_handler *pst, uint32_t nid, bool *readable)
{
    int ok = 0;
    PstStringListPtr list(
        lockedFor(pst, [&] { return pst_node_get_multi_string_by_name(pst, nid, "Keywords", &ok); }));
    if (readable)
        *readable = ok != 0;
    return list;
}

uint32_t PSTClass::namedPropertyId(pst_handler *pst, pst_property_set set, uint32_t lid)
{
    if (!pst)
        return 0;
    return locked([&] {
        const pst_named_ids ids = pst_named_ids_resolve(pst);
        return pst_named_id(&ids, set, lid);
    });
}

std::optional<uint32_t> PSTClass::findUint32Property(pst_msg_handler *msg, uint32_t prop)
{
    uint32_t *value = locked([&] { return pst_msg_get_uint32(msg, prop); });
    if (!value)
        return std::nullopt;
    const uint32_t v = *value;
    free(value);
    return v;
}

int8_t PSTClass::findBoolProperty(pst_msg_handler *msg, uint32_t prop)
{
    return int8_t(locked([&] { return pst_msg_get_bool(msg, prop); }));
}

PstData PSTClass::findBinaryProperty(pst_msg_handler *msg, uint32_t prop)
{
    return PstData(locked([&] { return pst_msg_get_binary(msg, prop); }));
}

PstData PSTClass::pcProperty(uint32_t prop, pst_pc *forPC)
{
    return PstData(locked([&] { return pst_pc_get(forPC, prop); }));
}

PstData PSTClass::fetchMessage(pst_msg_handler *msg, const QByteArray &part, uint16_t what,
                               const char *const *fields)
{
    const QByteArray section = part.isNull() ? QByteArray("") : part;
    return PstData(lockedFor(msg ? msg->pst : nullptr,
                             [&] { return pst_msg_fetch(msg, section.constData(), what, fields); }));
}

PstPairList PSTClass::recipientListFromPst(pst_handler *pst, uint32_t nid)
{
    return PstPairList(locked([&] {
        pst_pair_list list{};
        pst_pair_list_open(&list, pst, nid);
        return list;
    }));
}

uint64_t PSTClass::bidForPst(pst_handler *pst, uint32_t nid)
{
    return locked([&] { return pst_bid_for_nid(pst, nid); });
}

uint32_t PSTClass::parentNidOnPst(pst_handler *pst, uint32_t forMessageNid)
{
    return lockedFor(pst, [&] { return pst_parent_nid(pst, forMessageNid); });
}

// ---- composite operations ----

PstCStringPtr PSTClass::smtpHeaderForMessage(pst_msg_handler *msg)
{
    return findStringWithProperty(msg, 0x007D);
}

QByteArray PSTClass::rtfBodyConvertedToHtml(const QByteArray &rtf)
{
    if (rtf.isNull())
        return QByteArray();
    PstData html(pst_rtf_to_html(size_t(rtf.size()), reinterpret_cast<const uint8_t *>(rtf.constData())));
    return html.toByteArray();
}

QDateTime PSTClass::dateFrom_pst_datetime(const pst_datetime *date)
{
    return HelperClass::app_dateFrom_pst_datetime(date, false);
}

QList<uint32_t> PSTClass::messageNidsForFolderNid(uint32_t nid, pst_handler *pst, bool recursive,
                                                  bool *complete)
{
    QList<uint32_t> out;
    FolderWalk walk{pst, {}};
    collectNids(walk, nid, 0, recursive, 0, out);
    if (complete)
        *complete = walk.complete;
    return out;
}

QList<uint32_t> PSTClass::messageNidsForPst(pst_handler *pst, bool *complete)
{
    if (!pst) {
        if (complete)
            *complete = false;
        return {};
    }
    return messageNidsForFolderNid(pst->ipm_subtree_nid, pst, true, complete);
}

QList<PSTIndexProp> PSTClass::messageIndexPropsForFolderNid(uint32_t nid, pst_handler *pst, bool recursive)
{
    QList<PSTIndexProp> out;
    FolderWalk walk{pst, {}};
    collectIndexProps(walk, nid, 0, recursive, 0, out);
    return out;
}

QList<PSTIndexProp> PSTClass::messageIndexPropsForPst(pst_handler *pst)
{
    if (!pst)
        return {};
    return messageIndexPropsForFolderNid(pst->ipm_subtree_nid, pst, true);
}

std::optional<PSTIndexProp> PSTIndexProp::initFromFolderHandler(const pst_folder_handler *folder,
                                                                uint32_t item)
{
    if (!folder || !folder->items_loaded || item >= folder->message_count || !folder->items)
        return std::nullopt;
    const pst_folder_item &row = folder->items[item];
    PSTIndexProp prop;
    prop.folder =
        folder->name ? QString::fromUtf8(folder->name) : platform::localizedString(QStringLiteral("Unknown"));
    prop.nid = row.nid;
    prop.date = PSTClass::dateFrom_pst_datetime(&row.last_modified);
    return prop;
}

// ---- texts of bodies ----

std::optional<QByteArray> PSTClass::storedHtmlInUtf8(pst_msg_handler *msg, const QByteArray &html)
{
    if (!msg)
        return std::nullopt;
    if (html.isEmpty())
        return html;
    const QByteArray text = withoutTrailingNuls(html);
    pst_data in{};
    in.bytes = reinterpret_cast<uint8_t *>(const_cast<char *>(text.constData()));
    in.length = uint32_t(text.size());
    const PstCStringPtr charset(locked([&] { return pst_msg_html_charset(msg, in); }));
    return htmlInCharsetToUtf8(charset.get(), text);
}

QByteArray PSTClass::plainBodyPage(const QByteArray &utf8Text)
{
    if (utf8Text.isNull())
        return QByteArray();
    const QString page = QStringLiteral("<html><head></head><body>") +
                         HelperClass::plainToHTMLFromString(strictUtf8(utf8Text)) +
                         QStringLiteral("</body></html>");
    return page.toUtf8();
}

std::optional<AttributedString> PSTClass::attributedStringForBestBodyInMsg(pst_msg_handler *msg)
{
    if (!msg)
        return std::nullopt;
    const std::optional<uint32_t> nativeBody = findUint32Property(msg, 0x1016);
    const int8_t rtfInSync = findBoolProperty(msg, 0x0E1F);

    // Three locked reads, so that the lock is not held while the bodies are converted. The HTML is
    // read in its code page: an item's notes may be 8-bit HTML of any code page.
    const QByteArray html = messageHtmlBodyInUtf8(msg);
    const QByteArray rtf = nonEmptyBytes(messageRtfBody(msg));
    const QByteArray plain = messagePlainBodyBytes(msg);
    const QByteArray plainPage = plain.isNull() ? QByteArray() : plainBodyPage(plain);

    const double timeout = PSTPreferencesController::sharedController()->html_timeout();
    enum class Source { None, Html, Rtf, Plain } source = Source::None;
    if (nativeBody == 1u && !plainPage.isNull())
        source = Source::Plain;
    else if (nativeBody == 2u && !rtf.isNull())
        source = Source::Rtf;
    else if (nativeBody == 3u && !html.isNull())
        source = Source::Html;
    else if (!rtf.isNull() && !html.isNull())
        source = rtfInSync != 0 ? Source::Rtf : Source::Html;
    else if (!html.isNull())
        source = Source::Html;
    else if (!rtf.isNull())
        source = Source::Rtf;
    else if (!plainPage.isNull())
        source = Source::Plain;

    switch (source) {
    case Source::Html:
        return AttributedString::fromHtml(html, timeout);
    case Source::Plain:
        return AttributedString::fromHtml(plainPage, timeout);
    case Source::Rtf:
        return AttributedString::fromRtf(rtf);
    case Source::None:
        break;
    }
    return std::nullopt;
}

QString PSTClass::noteFromBodyPlain(pst_msg_handler *msg)
{
    if (!msg)
        return QString();
    const QByteArray plain = messagePlainBodyBytes(msg);
    if (plain.isNull())
        return QString();
    return strictUtf8(plain);
}

QString PSTClass::noteFromBodyRtf(pst_msg_handler *msg)
{
    if (!msg)
        return QString();
    const QByteArray rtf = nonEmptyBytes(messageRtfBody(msg));
    if (rtf.isNull())
        return QString();
    const QString text = AttributedString::fromRtf(rtf).plainText();
    return text.isNull() ? QStringLiteral("") : text;
}

QString PSTClass::noteFromBodyHtml(pst_msg_handler *msg)
{
    if (!msg)
        return QString();
    const QByteArray html = messageHtmlBodyInUtf8(msg);
    if (html.isNull())
        return QString();
    const QString text = AttributedString::fromHtml(html, 1.5).plainText();
    return text.isNull() ? QStringLiteral("") : text;
}

QString PSTClass::noteFromBody(pst_msg_handler *msg)
{
    if (!msg)
        return QString();
    QString text = noteFromBodyRtf(msg);
    if (text.isNull())
        text = noteFromBodyHtml(msg);
    if (text.isNull()) {
        text = noteFromBodyPlain(msg);
        if (text == QLatin1String("N/A"))
            return QString();
    }
    return text;
}
