// MessageExport.cpp: the message export to mbox files. See MessageExport.h.
//
// Sections: the text of one message; the pipeline that prepares messages on worker threads; the
// run (files, folders, the order of writing, progress and the summary).
#include "MessageExport.h"

#include "ExportDestination.h"
#include "ExportFolderPlaces.h"
#include "ExchangeToInternetMap.h"
#include "ExportRunningFlag.h"
#include "FolderNotRead.h"
#include "LocalizedStrings.h"
#include "MboxWriter.h"
#include "PSTClass.h"
#include "PSTPrivateHandle.h"
#include "PSTReadWatch.h"

#include <QElapsedTimer>
#include <QFileInfo>

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include <strings.h>

namespace
{

// ---- the text of one message --------------------------------------------------------------------

// The header fields of a signed or encrypted message: those that describe the message itself (the
// content brings its own MIME fields).
const char *const kSmimeHeaderFields[] = {
    "To",
    "From",
    "Subject",
    "Cc",
    "Bcc",
    "Message-ID",
    "References",
    "In-Reply-To",
    "Importance",
    "Sensitivity",
    "Date",
    "X-DirEderore-NID",
    "X-DirEderore-Original-Body-Format",
    nullptr,
};

// A message's text: the core's own buffer when that is the whole text, else one put together here.
struct MessageText {
    PstData core;
    QByteArray composed;

    const char *data() const
    {
        return core.isNull() ? composed.constData() : reinterpret_cast<const char *>(core.bytes());
    }
    // Without the NUL bytes a core buffer may end with.
    size_t size() const
    {
        const char *d = data();
        size_t n = core.isNull() ? size_t(composed.size()) : core.length();
        while (n > 0 && d[n - 1] == '\0')
            --n;
        return n;
    }
};

// `header` with its trailing line ends cut to one CR LF; empty when it has no field.
QByteArray headerWithOneLineEnd(QByteArray header)
{
    while (header.endsWith('\0'))
        header.chop(1);
    while (header.endsWith("\r\n"))
        header.chop(2);
    if (header.isEmpty())
        return header;
    return header + "\r\n";
}

// The first attachment row is named "smime.p7m" (any case).
bool firstRowIsSmimeBlob(const pst_msg_handler *msg)
{
    return msg->row_count > 0 && msg->row_names && msg->row_names[0] &&
           strcasecmp(msg->row_names[0], "smime.p7m") == 0;
}

// Class IPM.Note.SMIME.MultipartSigned: the message's own fields, then the stored signed entity,
// whose own header lines continue the header block.
QByteArray multipartSignedText(pst_msg_handler *msg)
{
    const QByteArray header = headerWithOneLineEnd(
        PSTClass::fetchMessage(msg, "", PST_FETCH_HEADER, kSmimeHeaderFields).toByteArray());
    if (header.isEmpty())
        return {};
    PstAttachmentPtr blob = PSTClass::attachmentOpenForMsg(msg, 0, PST_ATTACH_RAW);
    if (!blob || !blob->data.bytes || blob->data.length == 0)
        return {};
    return header +
           QByteArray(reinterpret_cast<const char *>(blob->data.bytes), qsizetype(blob->data.length));
}

// Class IPM.Note.SMIME: a multipart/mixed message whose one attachment "message.eml" holds the
// signed or decrypted content (the S/MIME-aware open gives it as RFC 822 text).
QByteArray opaqueWrapperText(pst_msg_handler *msg)
{
    const QByteArray header = headerWithOneLineEnd(
        PSTClass::fetchMessage(msg, "", PST_FETCH_HEADER, kSmimeHeaderFields).toByteArray());
    if (header.isEmpty())
        return {};
    PstAttachmentPtr content = PSTClass::attachmentOpenEnhancedForMsg(msg, 0, PST_ATTACH_RAW, true);
    if (!content || !content->data.bytes)
        return {};
    pst_data raw = content->data;
    while (raw.length > 0 && raw.bytes[raw.length - 1] == '\0')
        --raw.length;
    if (raw.length == 0)
        return {};
    const PstData encoded(pst_base64_encode(raw));
    if (encoded.isEmpty())
        return {};
    QByteArray base64 = encoded.toByteArray();
    while (base64.endsWith('\0'))
        base64.chop(1);
    char boundary[40];
    snprintf(boundary, sizeof boundary, "=_PSTStrell_%08x_0", unsigned(msg->nid));
    const QByteArray b(boundary);
    return header + "MIME-version: 1.0\r\n" + "Content-type: multipart/mixed; boundary=\"----" + b +
           "\"\r\n\r\n" + "------" + b + "\r\n" + "Content-Transfer-Encoding: QUOTED-PRINTABLE\r\n" +
           "Content-Type: TEXT/PLAIN; charset=iso-8859-1\r\n\r\n" + "Attached message:\r\n\r\n\r\n" +
           "------" + b + "\r\n" + "Content-Transfer-Encoding: base64\r\n" +
           "Content-Type: application/octet-stream; name=\"message.eml\"\r\n\r\n" + base64 +
           "\r\n\r\n------" + b + "--\r\n\r\n";
}

// The text written for a message loaded with every stage: the first of the rules of
// MessageExport.h that gives one. Empty when none does.
MessageText messageText(pst_msg_handler *msg)
{
    MessageText text;
    if (msg->signed_class && firstRowIsSmimeBlob(msg)) {
        text.composed = multipartSignedText(msg);
        if (!text.composed.isEmpty())
            return text;
    }
    if (msg->opaque_class && firstRowIsSmimeBlob(msg)) {
        text.composed = opaqueWrapperText(msg);
        if (!text.composed.isEmpty())
            return text;
    }
    if ((msg->signed_smime || msg->pkcs7_smime) && msg->body.bytes && msg->body.length > 0) {
        QByteArray header = PSTClass::fetchMessage(msg, "", PST_FETCH_HEADER, nullptr).toByteArray();
        while (header.endsWith('\0'))
            header.chop(1);
        if (!header.isEmpty()) {
            text.composed = header + QByteArray(reinterpret_cast<const char *>(msg->body.bytes),
                                                qsizetype(msg->body.length));
            return text;
        }
    }
    text.composed.clear(); // a rule above that gave nothing
    text.core = PSTClass::fetchMessage(msg, "", PST_FETCH_RFC822, nullptr);
    return text;
}

// ---- preparing messages on worker threads -------------------------------------------------------

// One message, ready to be written.
struct Prepared {
    enum Outcome {
        Written,    // `entry` holds its mbox entry
        Unreadable, // the message could not be read, or a read of one of its parts failed
        NoText,     // it was read but no text could be made of it
        OtherKind,  // a contact, distribution list or appointment: not written, not counted
        NotRead,    // left alone because the run is being cancelled
    };
    Outcome outcome = NotRead;
    QByteArray entry;
    QByteArray subject; // UTF-8
};

Prepared prepare(pst_handler *pst, uint32_t nid, const ExchangeToInternetMap *map)
{
    // A read the disk refused leaves out what it was to give (the body, the recipients, an
    // attachment): such a message is not written short but counted as not exported.
    const PSTReadWatch watch;
    Prepared out;
    PstMsgPtr msg = PSTClass::openMessageFromPst(pst, nid, 0, PST_LOAD_ALL_DATA);
    if (!msg) {
        out.outcome = Prepared::Unreadable;
        return out;
    }
    // An Exchange sender becomes the Internet address the file's address map learnt for it.
    if (map)
        map->ammendSender(msg.get());
    if (msg->subject)
        out.subject = QByteArray(msg->subject);
    if (msg->item_kind == 1 || msg->item_kind == 2 || msg->item_kind == 4) {
        out.outcome = Prepared::OtherKind;
        return out;
    }
    pst_datetime date;
    const bool hasDate = pst_msg_mail_date(msg.get(), &date);
    const QByteArray fromLine = MboxWriter::fromLine(msg->sender_email, hasDate ? &date : nullptr);
    const MessageText text = messageText(msg.get());
    if (!watch.sound()) {
        out.outcome = Prepared::Unreadable;
        return out;
    }
    const size_t length = text.size();
    if (length == 0) {
        out.outcome = Prepared::NoText;
        return out;
    }
    MboxWriter::appendEntry(out.entry, fromLine, text.data(), length);
    out.outcome = Prepared::Written;
    return out;
}

// Prepares the messages `nids` of one file in order on worker threads, each reading through a
// private handle of its own (the shared handle, under the lock, when one cannot be opened), and
// hands them out in order with take(). Workers claim runs of up to kRun messages and stay at most
// `window` messages and, beyond the next message, at most kBudget bytes of entries ahead of the
// taker. Threads are woken only when someone waits for what just happened (a wake-up costs more
// than preparing a small message). Destroying the pipeline stops and joins the workers.
class MessagePipeline
{
public:
    static constexpr size_t kRun = 8;
    static constexpr qsizetype kBudget = 64 * 1024 * 1024;

    MessagePipeline(pst_handler *shared, std::shared_ptr<ExchangeToInternetMap> map,
                    std::vector<uint32_t> nids, int workers, const ExportControl &control)
        : m_shared(shared), m_map(std::move(map)), m_nids(std::move(nids)),
          m_window(2 * kRun * size_t(workers)), m_slots(m_window), m_control(control)
    {
        for (int i = 0; i < workers; ++i)
            m_threads.emplace_back([this] { work(); });
    }

    ~MessagePipeline()
    {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_stopping = true;
        }
        m_workersReady.notify_all();
        for (std::thread &t : m_threads)
            t.join();
    }

    // Message i (taken in order 0, 1, 2 ...), waiting until it is ready.
    Prepared take(size_t i)
    {
        Prepared out;
        bool wake;
        {
            std::unique_lock<std::mutex> lock(m_mutex);
            Slot &s = m_slots[i % m_window];
            if (!s.ready) {
                m_waitingFor = i;
                m_writerReady.wait(lock, [&] { return s.ready; });
                m_waitingFor = SIZE_MAX;
            }
            out = std::move(s.prepared);
            s = Slot();
            m_buffered -= out.entry.size();
            m_taken = i + 1;
            wake = m_workersWaiting > 0 && canClaim();
        }
        if (wake)
            m_workersReady.notify_all();
        return out;
    }

private:
    struct Slot {
        bool ready = false;
        Prepared prepared;
    };

    // Whether a worker may claim the next run (under the mutex).
    bool canClaim() const
    {
        return m_next < m_nids.size() && m_next + kRun <= m_taken + m_window &&
               (m_buffered < kBudget || m_next == m_taken);
    }

    void work()
    {
        const std::unique_ptr<PSTPrivateHandle> own = PSTPrivateHandle::open(m_shared);
        pst_handler *const pst = own ? own->pst() : m_shared;
        for (;;) {
            size_t first, count;
            {
                std::unique_lock<std::mutex> lock(m_mutex);
                auto ready = [&] { return m_stopping || m_next >= m_nids.size() || canClaim(); };
                if (!ready()) {
                    ++m_workersWaiting;
                    m_workersReady.wait(lock, ready);
                    --m_workersWaiting;
                }
                if (m_stopping || m_next >= m_nids.size())
                    return;
                first = m_next;
                count = std::min(kRun, m_nids.size() - m_next);
                m_next += count;
            }
            for (size_t i = first; i < first + count; ++i) {
                Prepared prepared;
                if (!m_control.isCancelled())
                    prepared = prepare(pst, m_nids[i], m_map.get());
                bool wake;
                {
                    std::lock_guard<std::mutex> lock(m_mutex);
                    m_buffered += prepared.entry.size();
                    Slot &s = m_slots[i % m_window];
                    s.prepared = std::move(prepared);
                    s.ready = true;
                    wake = m_waitingFor == i;
                }
                if (wake)
                    m_writerReady.notify_one();
            }
        }
    }

    pst_handler *const m_shared;
    const std::shared_ptr<ExchangeToInternetMap> m_map; // may be null
    const std::vector<uint32_t> m_nids;
    const size_t m_window;
    std::vector<Slot> m_slots;
    const ExportControl &m_control;
    std::vector<std::thread> m_threads;
    std::mutex m_mutex;
    std::condition_variable m_writerReady;  // the slot the taker waits for was filled
    std::condition_variable m_workersReady; // room for another run, or stop
    size_t m_next = 0;                      // the first message no worker has claimed
    size_t m_taken = 0;                     // messages handed out by take()
    size_t m_waitingFor = SIZE_MAX;         // the message the taker waits for
    size_t m_workersWaiting = 0;
    qsizetype m_buffered = 0; // bytes of entries ready and not yet taken
    bool m_stopping = false;
};

// ---- the run --------------------------------------------------------------------------------

const QStringList kMboxExtension = {QStringLiteral("mbox")};

// One folder of a file, as the run writes it.
struct FolderPlan {
    QString name;          // for the progress display
    QStringList stem;      // its place: its mbox file is stem + ".mbox", its subfolders go into stem
    bool readable = false; // its record could be read
    std::optional<uint32_t> unreadCount; // when it could not: its messages, where they can be counted
    size_t first = 0;                    // its messages in the file's message list
    size_t count = 0;
    bool onlyWithMessages = false; // the root folder, which the user did not choose: no empty file
};

class Run
{
public:
    Run(const MessageExportOptions &options, ExportControl &control) : m_options(options), m_control(control)
    {
    }

    ExportSummary run()
    {
        const ExportRunningFlag::Scope running;
        m_control.resetProgress();
        QElapsedTimer timer;
        timer.start();
        QList<const PSTToExport *> entries;
        for (const PSTToExport &e : m_options.psts) {
            if (e.doExport() && e.fileHandler())
                entries.append(&e);
        }
        if (!entries.isEmpty()) {
            QString error;
            m_destination = ExportDestination::open(m_options.destination, &error);
            if (!m_destination)
                fail(error, QStringLiteral("Failed to create directory: %@"), m_options.destination);
        }
        for (qsizetype j = 0; j < entries.size() && !stopped(); ++j)
            exportFile(*entries[j], j, entries.size());
        m_summary.seconds = uint32_t(timer.elapsed() / 1000);
        if (stopped())
            m_summary.result = ExportSummary::Cancelled;
        return m_summary;
    }

private:
    bool stopped() const { return m_failed || m_control.isCancelled(); }

    void fail(const QString &message, const QString &informativeFormat, const QString &path)
    {
        m_failed = true;
        m_summary.failureMessage = message;
        m_summary.failureInformative = platform::format(platform::localizedString(informativeFormat), {path});
    }

    void exportFile(const PSTToExport &entry, qsizetype fileIndex, qsizetype fileCount)
    {
        const PSTFileHandle::Ptr handle = entry.fileHandler(); // keeps the file open for the run
        if (!handle)
            return;
        ExportProgressInfo info;
        info.fileIndex = double(fileIndex);
        info.fileCount = double(fileCount);
        info.fileText = entry.pstPath();
        m_control.reportProgress(info, true);

        // The folders' places.
        const QString filePath = entry.pstFileObject()->filePath();
        const QString baseName =
            filePath.isEmpty() ? QStringLiteral("noname") : QFileInfo(filePath).completeBaseName();
        const QStringList top = {platform::localizedString(QStringLiteral("Exported Emails"))};
        const QStringList fileFolder = top + QStringList{m_destination->reserve(top, baseName)};
        const QList<FolderToExport> folders = entry.markedFolders();
        std::optional<ExportFolderPlaces> places;

        // The folders' messages, read through a handle of this thread's own where possible.
        const std::unique_ptr<PSTPrivateHandle> own = PSTPrivateHandle::open(handle->pst());
        pst_handler *const pst = own ? own->pst() : handle->pst();
        std::vector<uint32_t> nids;
        QList<FolderPlan> plans;
        for (qsizetype g = 0; g < folders.size() && !stopped(); ++g) {
            const FolderToExport &f = folders[g];
            FolderPlan plan;
            plan.name = f.name;
            if (g == 0) {
                const QStringList rootStem =
                    fileFolder + QStringList{m_destination->reserve(fileFolder, f.name, kMboxExtension)};
                places.emplace(*m_destination, rootStem, entry.folders(), kMboxExtension);
                places->setPlace(f.nid, rootStem);
                plan.stem = rootStem;
                plan.onlyWithMessages = true;
            } else {
                plan.stem = places->placeOf(f);
            }
            if (PstFolderPtr record = PSTClass::openFolderFromPst(pst, f.nid)) {
                plan.readable = true;
                plan.first = nids.size();
                if (record->message_nids)
                    nids.insert(nids.end(), record->message_nids,
                                record->message_nids + record->message_count);
                plan.count = nids.size() - plan.first;
            } else if (const FolderNotRead unread = FolderNotRead::lookUp(pst, f.nid, f.parentNid);
                       unread.countKnown) {
                plan.unreadCount = unread.count;
            }
            plans.append(plan);
        }
        if (stopped())
            return;

        const int workers = m_options.workers > 0 ? m_options.workers : MessageExport::defaultWorkerCount();
        MessagePipeline pipeline(handle->pst(), entry.pstFileObject()->map(), std::move(nids), workers,
                                 m_control);
        for (qsizetype g = 0; g < plans.size() && !stopped(); ++g) {
            info.folderIndex = double(g);
            info.folderCount = double(plans.size());
            info.folderText = plans[g].name;
            info.itemIndex = info.itemCount = 0;
            info.itemText.reset();
            m_control.reportProgress(info, true);
            if (folders[g].subfoldersUnreachable)
                ++m_summary.foldersUnreached; // what its subfolders hold is not known
            if (!plans[g].readable) {
                m_summary.addFolderNotRead(plans[g].unreadCount);
                continue;
            }
            if (plans[g].onlyWithMessages && plans[g].count == 0)
                continue;
            writeFolder(plans[g], pipeline, info);
        }
    }

    void writeFolder(const FolderPlan &plan, MessagePipeline &pipeline, ExportProgressInfo &info)
    {
        QStringList parent = plan.stem;
        const QString fileName = parent.takeLast() + QStringLiteral(".mbox");
        QString error;
        if (!m_destination->makeFolder(parent, &error)) {
            fail(error, QStringLiteral("Failed to create directory: %@"), m_destination->pathOf(parent));
            return;
        }
        std::unique_ptr<ExportFile> file = m_destination->createFile(parent, fileName, &error);
        if (!file) {
            fail(error, QStringLiteral("Failed to create file: %@"),
                 m_destination->pathOf(parent + QStringList{fileName}));
            return;
        }
        // The folder and its messages count once its file is in place: a file that fails is
        // removed with everything written to it.
        uint32_t written = 0;
        for (size_t i = 0; i < plan.count; ++i) {
            if (m_control.isCancelled())
                break;
            const Prepared message = pipeline.take(plan.first + i);
            switch (message.outcome) {
            case Prepared::Written:
                if (!file->write(message.entry)) {
                    fail(file->errorText(), QStringLiteral("Failed to write file: %@"), file->path());
                    return;
                }
                ++written;
                break;
            case Prepared::Unreadable:
            case Prepared::NoText:
                ++m_summary.itemsSkipped;
                break;
            case Prepared::OtherKind:
            case Prepared::NotRead:
                break;
            }
            info.itemIndex = double(i);
            info.itemCount = double(plan.count);
            info.itemText = QString::fromUtf8(message.subject);
            m_control.reportProgress(info);
        }
        if (!file->commit()) {
            fail(file->errorText(), QStringLiteral("Failed to write file: %@"), file->path());
            return;
        }
        ++m_summary.folders;
        m_summary.items += written;
    }

    const MessageExportOptions &m_options;
    ExportControl &m_control;
    std::unique_ptr<ExportDestination> m_destination;
    ExportSummary m_summary;
    bool m_failed = false;
};

} // namespace

int MessageExport::defaultWorkerCount()
{
    const unsigned n = std::thread::hardware_concurrency();
    return n <= 2 ? 1 : int(std::min(n - 1, 6u));
}

ExportSummary MessageExport::run(ExportControl &control)
{
    return Run(m_options, control).run();
}
