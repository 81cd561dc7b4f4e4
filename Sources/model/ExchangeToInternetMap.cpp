// ExchangeToInternetMap.cpp: the address map: entries and message list, the build's two folder
// walks, the XML map file (atomic save, tolerant load), status texts and the launch purge.
#include "ExchangeToInternetMap.h"

#include "ExportRunningFlag.h"
#include "HelperClass.h"
#include "Log.h"
#include "PSTClass.h"
#include "PSTFileItems.h"
#include "PSTReadWatch.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSet>
#include <QXmlStreamReader>
#include <QXmlStreamWriter>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace
{

// Learns which SMTP address belongs to which Exchange address by walking a PST's folder tree, and
// keeps the result in memory and in an XML file. A build first counts the messages, then reads
// each one's recipients, listing the message's node with its block identifier so that an update
// can skip messages that have not changed. The entries, the nodes, their indexes and the path
// share one mutex: look-ups and saving take it shared, changes take it exclusively, and functions
// ending in "Locked" expect the caller to hold it. Cancelling and running exports are checked
// between messages and folders.
constexpr std::chrono::milliseconds kProgressInterval{300};

// Characters XML 1.0 allows: tab, line feed, carriage return, U+0020-U+D7FF, U+E000-U+FFFD and
// the planes above (valid surrogate pairs). Everything else is left out.
QString xmlSafe(const QString &text)
{
    // Works on UTF-16 units, so a character above U+FFFF arrives as two surrogates that must be
    // kept or dropped together. For example, "A", U+0001, "B" becomes "AB".
    QString out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = text[i].unicode();
        if (QChar::isHighSurrogate(c)) {
            if (i + 1 < text.size() && QChar::isLowSurrogate(text[i + 1].unicode())) {
                out.append(text[i]);
                out.append(text[++i]);
            }
            continue;
        }
        // Pairs were consumed whole above, so a low surrogate met here has no partner. The range
        // test further down would let it through.
        if (QChar::isLowSurrogate(c))
            continue;
        if (c == 0x09 || c == 0x0A || c == 0x0D || (c >= 0x20 && c <= 0xFFFD))
            out.append(QChar(c));
    }
    return out;
}

// Writes `bytes` to `path` through "<path>.tmp": written, flushed to disk, then renamed over the
// file, and the folder flushed. False (the temporary file removed) on any failure.
bool writeFileAtomically(const QString &path, const QByteArray &bytes)
{
    const QByteArray target = QFile::encodeName(path);
    const QByteArray temp = target + ".tmp";
    // O_TRUNC clears what an interrupted earlier save left in the temporary file, and O_NOFOLLOW
    // makes the open fail when that name is a symbolic link.
    const int fd = ::open(temp.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0)
        return false;
    bool ok = true;
    for (qsizetype done = 0; ok && done < bytes.size();) {
        const ssize_t n = ::write(fd, bytes.constData() + done, size_t(bytes.size() - done));
        if (n < 0 && errno == EINTR)
            continue;
        // A write may take only part of the bytes, so the loop goes on from `done`. A result of 0
        // counts as failure, as repeating it could loop forever.
        ok = n > 0;
        if (ok)
            done += n;
    }
    // The data must be on disk before the rename; otherwise a crash could leave the final name
    // pointing at incomplete contents.
    ok = ok && ::fsync(fd) == 0;
    // close() stands first in the condition so that the descriptor is closed even after an earlier
    // failure.
    ok = (::close(fd) == 0) && ok;
    ok = ok && ::rename(temp.constData(), target.constData()) == 0;
    if (!ok) {
        ::unlink(temp.constData());
        return false;
    }
    // Flushing the folder makes the rename itself durable. Its result is ignored because the new
    // file is already in place by then.
    const QByteArray folder = QFile::encodeName(QFileInfo(path).absolutePath());
    if (const int dir = ::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
    return true;
}

// The text of the current element (child elements skipped), "" for an empty one; the reader
// stands on its end tag.
QString elementText(QXmlStreamReader &xml)
{
    // Turning a null text into an empty one matters to readRecords, which takes null to mean that
    // the child is absent: an empty smtp element is kept as an empty address.
    const QString text = xml.readElementText(QXmlStreamReader::SkipChildElements);
    return text.isNull() ? QStringLiteral("") : text;
}

// Reads the children named `record` of the current element; for each that ends well, hands the
// texts of its first child named `first` and of its first named `second` (null when it has none)
// to `take`. Other children are skipped. Stops at the first damage (see xml.hasError()).
void readRecords(QXmlStreamReader &xml, const char *record, const char *first, const char *second,
                 const std::function<void(const QString &, const QString &)> &take)
{
    while (xml.readNextStartElement()) {
        if (xml.name() != QLatin1String(record)) {
            xml.skipCurrentElement();
            continue;
        }
        QString a, b;
        while (xml.readNextStartElement()) {
            if (xml.name() == QLatin1String(first) && a.isNull())
                a = elementText(xml);
            else if (xml.name() == QLatin1String(second) && b.isNull())
                b = elementText(xml);
            else
                xml.skipCurrentElement();
        }
        // Damage also ends the inner loop, so this test keeps a half-read record from being handed
        // over. Records taken before it stay with the caller.
        if (xml.hasError())
            return;
        take(a, b);
    }
}

// Text that is no decimal number, or is too large for 32 bits, gives 0: " 42 " gives 42,
// "4294967296" gives 0.
uint32_t parseNid(const QString &text)
{
    bool ok = false;
    const uint value = text.trimmed().toUInt(&ok);
    return ok ? uint32_t(value) : 0;
}

// The 0 returned for unusable text is the value examineFolder treats as unknown, so such a message
// is read again at the next update.
uint64_t parseBid(const QString &text)
{
    bool ok = false;
    const qulonglong value = text.trimmed().toULongLong(&ok);
    return ok ? uint64_t(value) : 0;
}

} // namespace

// The folders already entered in one walk. Counting and examining each start with an empty set;
// within a walk it stops loops in a damaged folder tree and keeps a folder reached twice from
// being handled twice.
struct ExchangeToInternetMap::Walk {
    QSet<uint32_t> visited;
};

// ---- making one, files ----

ExchangeToInternetMap::Ptr ExchangeToInternetMap::init()
{
    Ptr map(new ExchangeToInternetMap());
    map->updateStatus(kStatusUnloaded);
    return map;
}

// Null when the path is empty or the file has no readable root element; a file damaged further on
// still gives a map with the records before the damage.
ExchangeToInternetMap::Ptr ExchangeToInternetMap::mapWithXML(const QString &path)
{
    if (path.isEmpty())
        return nullptr;
    Ptr map = init();
    return map->loadWithXML(path) ? map : nullptr;
}

// The map file is deleted only here, when the last holder lets go of a marked map, so code still
// using the map is not cut off from its file.
ExchangeToInternetMap::~ExchangeToInternetMap()
{
    if (m_markedForDelete.load())
        removeMapFileReal();
}

// Parses into local lists without the lock and then replaces the contents under it, so that
// readers see either the old map or the new one. The path is set first and stays set even when
// loading fails; in that case the previous entries and nodes also stay.
bool ExchangeToInternetMap::loadWithXML(const QString &path)
{
    if (path.isEmpty())
        return false;
    setPath(path);
    updateStatus(kStatusLoading);

    QList<ExchangeToInternetEntry> entries;
    QList<Node> nodes;
    bool readRoot = false;
    QFile file(path);
    if (file.open(QIODevice::ReadOnly)) {
        QXmlStreamReader xml(&file);
        // The root's name is not checked; any root element counts as a readable map, even one
        // without entries.
        if (xml.readNextStartElement()) {
            readRoot = true;
            // Direct children of the root: "entries" and "nidbids"; anything else is skipped.
            while (xml.readNextStartElement()) {
                if (xml.name() == QLatin1String("entries")) {
                    readRecords(
                        xml, "pair", "exchange", "smtp", [&](const QString &exchange, const QString &smtp) {
                            if (auto entry = ExchangeToInternetEntry::initWithExchange(exchange, smtp))
                                entries.append(*entry);
                        });
                } else if (xml.name() == QLatin1String("nidbids")) {
                    readRecords(xml, "nidbid", "nid", "bid", [&](const QString &nid, const QString &bid) {
                        if (!nid.isNull() && !bid.isNull())
                            nodes.append({parseNid(nid), parseBid(bid)});
                    });
                } else {
                    xml.skipCurrentElement();
                }
            }
            if (xml.hasError())
                platform::Log().error(QStringLiteral("Address map %1 is damaged after line %2: %3")
                                          .arg(path)
                                          .arg(xml.lineNumber())
                                          .arg(xml.errorString()));
        }
    }
    if (!readRoot) {
        updateStatus(kStatusUnloaded);
        return false;
    }
    {
        std::unique_lock<std::shared_mutex> lock(m_dataMutex);
        m_entries.clear();
        m_entryByExchange.clear();
        // addEntryLocked refuses an Exchange address it already has, so of two pairs with the same
        // address the first in the file wins.
        for (const ExchangeToInternetEntry &entry : entries)
            addEntryLocked(entry);
        m_nodes.clear();
        m_nodeByNid.clear();
        for (const Node &node : nodes)
            if (!m_nodeByNid.count(node.nid)) // a NID listed twice keeps its first node
                addNodeLocked(node.nid, node.bid);
    }
    updateStatus(kStatusLoaded);
    return true;
}

// Builds the whole document in memory, so the lock is not held during disk writes. One shared lock
// spans entries and nodes, which keeps the two lists consistent with each other. The pstpath
// element is written for information: loadWithXML skips it.
QByteArray ExchangeToInternetMap::documentBytes(const QString &pstPath, bool withNodes) const
{
    QByteArray bytes;
    QXmlStreamWriter xml(&bytes);
    xml.setAutoFormatting(false);
    xml.writeStartDocument(QStringLiteral("1.0"));
    xml.writeStartElement(QStringLiteral("addressmap"));
    xml.writeTextElement(QStringLiteral("pstpath"), xmlSafe(pstPath));
    std::shared_lock<std::shared_mutex> lock(m_dataMutex);
    xml.writeStartElement(QStringLiteral("entries"));
    for (const ExchangeToInternetEntry &entry : m_entries) {
        xml.writeStartElement(QStringLiteral("pair"));
        xml.writeTextElement(QStringLiteral("exchange"), xmlSafe(entry.exchange()));
        xml.writeTextElement(QStringLiteral("smtp"), xmlSafe(entry.smtp()));
        xml.writeEndElement();
    }
    xml.writeEndElement();
    if (withNodes) {
        xml.writeStartElement(QStringLiteral("nidbids"));
        for (const Node &node : m_nodes) {
            xml.writeStartElement(QStringLiteral("nidbid"));
            xml.writeTextElement(QStringLiteral("nid"), QString::number(node.nid));
            xml.writeTextElement(QStringLiteral("bid"), QString::number(node.bid));
            xml.writeEndElement();
        }
        xml.writeEndElement();
    }
    xml.writeEndElement();
    xml.writeEndDocument();
    if (bytes.endsWith('\n')) // the writer ends the document with a line break; the format has none
        bytes.chop(1);
    return bytes;
}

// The map takes over `path` only after a successful write, so a failed save leaves it tied to its
// former file. documentBytes has released the shared lock by the time setPath needs the exclusive
// one.
bool ExchangeToInternetMap::saveMapToPath(const QString &path)
{
    if (path.isEmpty())
        return false;
    if (!writeFileAtomically(path, documentBytes(path, true))) {
        platform::Log().error(QStringLiteral("Address map %1 could not be written: %2")
                                  .arg(path, QString::fromLocal8Bit(std::strerror(errno))));
        return false;
    }
    setPath(path);
    return true;
}

bool ExchangeToInternetMap::saveMap()
{
    const QString path = PSTFileItems::obtainNewMapPath();
    if (path.isEmpty())
        return false;
    if (saveMapToPath(path))
        return true;
    // The chooser made the file empty for us; an empty file must not stay behind.
    QFile::remove(path);
    return false;
}

// Rewrites the file the map is tied to; false when it has no path, as after removeMapFileReal.
bool ExchangeToInternetMap::updateMapFile()
{
    const QString own = path();
    return !own.isEmpty() && saveMapToPath(own);
}

bool ExchangeToInternetMap::saveToFileHandle(QIODevice *device, const QString &pstPath)
{
    setPath(pstPath);
    if (!device)
        return false;
    // Nodes are left out here, so a map loaded from this output knows no block identifiers, and an
    // update of it reads every message again.
    const QByteArray bytes = documentBytes(pstPath, false);
    return device->write(bytes) == bytes.size();
}

bool ExchangeToInternetMap::removeMapFileReal()
{
    QString own;
    {
        // Reading and clearing the path in one locked step lets only one caller get it; a second
        // call finds it empty and deletes nothing. The path is gone from the map even when the
        // check below refuses the file.
        std::unique_lock<std::shared_mutex> lock(m_dataMutex);
        own = m_path;
        m_path = QString();
    }
    if (own.isEmpty() || !HelperClass::makeSureFileIsMap(own))
        return false;
    QFile::remove(own + QStringLiteral(".tmp"));
    return QFile::remove(own);
}

int ExchangeToInternetMap::purgeMapFiles()
{
    const QUrl folder = HelperClass::exchangeMapsDirectory();
    if (!folder.isLocalFile())
        return 0;
    const QSet<QString> registered = PSTFileItems::registeredMapFileNames();
    // Temporary files end in "tmp", so the suffix test below does not catch them. This pattern
    // matches "00000012.map.tmp" but neither "12.map.tmp" nor "notes.map.tmp".
    static const QRegularExpression leftover(QStringLiteral("\\A[0-9]{8}\\.map\\.tmp\\z"));
    const QDir dir(folder.toLocalFile());
    int removed = 0;
    for (const QFileInfo &info : dir.entryInfoList(QDir::Files | QDir::Hidden | QDir::System)) {
        const QString name = info.fileName();
        const bool unregisteredMap = info.suffix() == QLatin1String("map") && !registered.contains(name);
        if ((unregisteredMap || leftover.match(name).hasMatch()) && QFile::remove(info.filePath()))
            ++removed;
    }
    return removed;
}

// ---- building ----

bool ExchangeToInternetMap::cancelRequested()
{
    // Either side can cancel: the map's own flag or the delegate. The flag is tested first, so the
    // delegate is not asked once it is set.
    return m_cancelMapCreation.load() || (m_delegate && m_delegate->exchangeToInternetMapCancel());
}

bool ExchangeToInternetMap::waitForExports(bool isUpdate)
{
    const bool goOn = ExportRunningFlag::waitWhileSet([this] { return cancelRequested(); },
                                                      [this, isUpdate](bool paused) {
                                                          if (m_delegate)
                                                              m_delegate->exchangeToInternetMapPausedIsUpdate(
                                                                  isUpdate, paused);
                                                      });
    // Tells the delegate once more that nothing is paused, whether or not there was a wait, so a
    // paused display cannot linger when work goes on.
    if (goOn && m_delegate)
        m_delegate->exchangeToInternetMapPausedIsUpdate(isUpdate, false);
    return goOn;
}

// The common exit for a cancelled build: drops the entries, zeroes the counters, tells the
// delegate the build has finished, and marks the map as failed. The delegate is cleared last
// because it is still needed for that notice. It returns false so that populateMapForPst can
// return its result directly.
bool ExchangeToInternetMap::buildCancelled(bool isUpdate)
{
    updateStatus(kStatusUnloaded);
    m_totalItems = m_totalIndexedItems = 0;
    removeAllEntries();
    if (m_delegate)
        m_delegate->exchangeToInternetMapFinishedIsUpdate(isUpdate);
    setFailed();
    m_delegate = nullptr;
    return false;
}

// Runs both walks on the calling thread and returns false for a null file or a cancelled build.
// Failed reads do not make it false: the map is then kept with the status incomplete. `delegate`
// may be null and must outlive the call; the pointer is dropped on every way out.
bool ExchangeToInternetMap::populateMapForPst(pst_handler *pst, ExchangeToInternetMapDelegate *delegate,
                                              bool isUpdate)
{
    m_delegate = delegate;
    if (!pst) {
        setFailed();
        m_delegate = nullptr;
        return false;
    }
    const PSTReadWatch watch; // the whole build runs on this thread
    m_status.setPercent(0);
    if (isUpdate) {
        updateStatus(kStatusUpdating);
    } else {
        updateStatus(kStatusCreating);
        removeAllEntries();
    }
    m_totalItems = m_totalIndexedItems = 0;

    if (cancelRequested() || !waitForExports(isUpdate))
        return buildCancelled(isUpdate);
    if (m_delegate)
        m_delegate->exchangeToInternetMapInitializingIsUpdate(isUpdate);
    // Counted before anything is read because the percentage needs a total. A cancelled count
    // returns a number too small to use, which is why cancelling is tested again right after it.
    m_totalItems = countMessagesInPst(pst, pst->ipm_subtree_nid, isUpdate);

    if (cancelRequested() || !waitForExports(isUpdate))
        return buildCancelled(isUpdate);
    if (m_delegate) {
        m_delegate->exchangeToInternetMapFinishInitializingIsUpdate(isUpdate);
        m_delegate->exchangeToInternetMapProgressIsUpdate(isUpdate, 0);
    }
    m_lastUIUpdate = std::chrono::steady_clock::now();
    // A new build forgets the examined messages. An update keeps them, since their block
    // identifiers decide which messages it can skip.
    if (!isUpdate)
        cleanupNidBidList();

    addEntriesInPst(pst, pst->ipm_subtree_nid, isUpdate);

    // examineFolder only returns early when cancelled, with no result to show it, so this test
    // tells a cancelled walk from a complete one.
    if (cancelRequested() || !waitForExports(isUpdate))
        return buildCancelled(isUpdate);
    if (m_delegate) {
        // Progress is told at intervals: the end is told in any case.
        m_delegate->exchangeToInternetMapProgressIsUpdate(isUpdate, 100);
        m_delegate->exchangeToInternetMapFinishedIsUpdate(isUpdate);
    }
    const bool incomplete = !watch.sound();
    m_incomplete.store(incomplete);
    if (incomplete)
        platform::Log().error(
            QStringLiteral("Address map incomplete: reads of the file failed; the messages and "
                           "folders concerned are read again at the next update"));
    updateStatus(incomplete ? kStatusIncomplete : kStatusLoaded);
    m_delegate = nullptr;
    return true;
}

uint32_t ExchangeToInternetMap::countMessagesInPst(pst_handler *pst, uint32_t folderNid, bool isUpdate)
{
    Walk walk;
    return countFolder(walk, pst, folderNid, isUpdate, 0);
}

uint32_t ExchangeToInternetMap::countFolder(Walk &walk, pst_handler *pst, uint32_t folderNid, bool isUpdate,
                                            int depth)
{
    // The depth limit bounds the recursion and the visited set ends cycles; a folder refused by
    // either adds nothing to the total.
    if (depth > PSTClass::kMaxFolderDepth || walk.visited.contains(folderNid))
        return 0;
    walk.visited.insert(folderNid);
    PstFolderPtr folder = PSTClass::openFolderFromPst(pst, folderNid);
    if (!folder)
        return 0;
    uint32_t count = folder->message_count;
    if (!folder->subfolder_nids)
        return count;
    // The identifiers are copied so that the folder record can be freed before descending.
    // Otherwise every level of the recursion would keep its record in memory.
    const QList<uint32_t> children(folder->subfolder_nids, folder->subfolder_nids + folder->subfolder_count);
    folder.reset();
    for (uint32_t child : children) {
        if (cancelRequested() || !waitForExports(isUpdate))
            return 0;
        const uint32_t below = countFolder(walk, pst, child, isUpdate, depth + 1);
        // The sum stops at the largest 32-bit value instead of wrapping. With count 4294967290 and
        // below 10, only 5 are left, so the result is 4294967295.
        count = below > UINT32_MAX - count ? UINT32_MAX : count + below;
    }
    return count;
}

void ExchangeToInternetMap::addEntriesInPst(pst_handler *pst, uint32_t folderNid, bool isUpdate)
{
    Walk walk;
    examineFolder(walk, pst, folderNid, isUpdate, 0);
}

void ExchangeToInternetMap::examineFolder(Walk &walk, pst_handler *pst, uint32_t folderNid, bool isUpdate,
                                          int depth)
{
    if (depth > PSTClass::kMaxFolderDepth || walk.visited.contains(folderNid))
        return;
    walk.visited.insert(folderNid);
    PstFolderPtr folder = PSTClass::openFolderFromPst(pst, folderNid);
    if (!folder)
        return;
    // Messages and subfolders are copied out before the record is freed, as the loops below may
    // run, or wait for exports, for a long time.
    const QList<uint32_t> messages =
        folder->message_nids
            ? QList<uint32_t>(folder->message_nids, folder->message_nids + folder->message_count)
            : QList<uint32_t>();
    const QList<uint32_t> children =
        folder->subfolder_nids
            ? QList<uint32_t>(folder->subfolder_nids, folder->subfolder_nids + folder->subfolder_count)
            : QList<uint32_t>();
    folder.reset();

    for (uint32_t nid : messages) {
        if (cancelRequested() || !waitForExports(isUpdate))
            return;
        // 0 means no usable knowledge: a new build, a message not listed yet, or one whose last
        // read failed. The test below then reads the recipients without asking for the current
        // block identifier.
        const uint64_t known = isUpdate ? bidForNid(nid) : 0;
        // A watch of its own for this message, so that a failed read marks this message alone for
        // another look and not those after it.
        const PSTReadWatch watch;
        if (!(known != 0 && known == PSTClass::bidForPst(pst, nid))) {
            PstPairList pairs = PSTClass::recipientListFromPst(pst, nid);
            // A plain copy of the record, whose `pairs` pointer still belongs to the holder
            // `pairs`; the holder must therefore live until addPairList is done.
            pst_pair_list list = pairs.get();
            // A message whose node is missing is still listed, with block identifier 0, so an
            // update looks at it again; so is one whose reads failed (the disk refused a block),
            // whose recipients may be missing.
            list.nid = nid;
            if (!watch.sound())
                list.bid_data = 0;
            if (isUpdate)
                removetNidFromList(nid);
            addPairList(list);
        }
        // Skipped messages count as well, since the total includes them; otherwise an update with
        // few changes would stay near 0 percent.
        ++m_totalIndexedItems;
        reportProgressIfDue(isUpdate);
    }
    for (uint32_t child : children) {
        if (cancelRequested() || !waitForExports(isUpdate))
            return;
        examineFolder(walk, pst, child, isUpdate, depth + 1);
    }
}

void ExchangeToInternetMap::reportProgressIfDue(bool isUpdate)
{
    const auto now = std::chrono::steady_clock::now();
    if (now - m_lastUIUpdate <= kProgressInterval)
        return;
    m_lastUIUpdate = now;
    // With 50 of 200 messages done this gives 25. The cap covers a total that was counted too low,
    // and a total of 0 gives 100 instead of a division by zero.
    const double percent =
        m_totalItems ? qMin(100.0, double(m_totalIndexedItems) * 100.0 / double(m_totalItems)) : 100.0;
    m_status.setPercent(int(percent));
    updateStatus(isUpdate ? kStatusUpdating : kStatusCreating);
    if (m_delegate)
        m_delegate->exchangeToInternetMapProgressIsUpdate(isUpdate, percent);
}

// ---- entries and look-ups ----

void ExchangeToInternetMap::addPairList(const pst_pair_list &list)
{
    // Node and pairs go in under one lock, so a save running at the same time cannot list a
    // message as examined without its addresses.
    std::unique_lock<std::shared_mutex> lock(m_dataMutex);
    addNodeLocked(list.nid, list.bid_data);
    for (uint32_t i = 0; i < list.count && list.pairs; ++i)
        if (auto entry = ExchangeToInternetEntry::initWithPair(list.pairs[i]))
            addEntryLocked(*entry);
}

bool ExchangeToInternetMap::addEntry(const ExchangeToInternetEntry &entry)
{
    std::unique_lock<std::shared_mutex> lock(m_dataMutex);
    return addEntryLocked(entry);
}

// The first entry for an Exchange address wins; a later one with another SMTP address is refused
// with false.
bool ExchangeToInternetMap::addEntryLocked(const ExchangeToInternetEntry &entry)
{
    if (m_entryByExchange.contains(entry.exchange()))
        return false;
    // The index holds the position the entry is about to get, so this must come before the append.
    // Positions stay right because entries are only appended or cleared all together; removing a
    // single one would shift those behind it.
    m_entryByExchange.insert(entry.exchange(), m_entries.size());
    m_entries.append(entry);
    return true;
}

void ExchangeToInternetMap::removeAllEntries()
{
    std::unique_lock<std::shared_mutex> lock(m_dataMutex);
    m_entries.clear();
    m_entryByExchange.clear();
}

// A null result means unknown, which ammendSender relies on; an entry with an empty SMTP address
// gives an empty string instead.
QString ExchangeToInternetMap::SMTPFromExchange(const QString &exchange) const
{
    if (exchange.isNull())
        return QString();
    std::shared_lock<std::shared_mutex> lock(m_dataMutex);
    const auto it = m_entryByExchange.constFind(exchange.toUpper());
    return it == m_entryByExchange.constEnd() ? QString() : m_entries[*it].smtp();
}

QString ExchangeToInternetMap::exchangeFromSMTP(const QString &smtp) const
{
    if (smtp.isNull())
        return QString();
    // There is no index by SMTP address, so this goes through all entries, ignoring case. When
    // several Exchange addresses share one SMTP address, the earliest entry is returned.
    const QString wanted = smtp.toUpper();
    std::shared_lock<std::shared_mutex> lock(m_dataMutex);
    for (const ExchangeToInternetEntry &entry : m_entries)
        if (entry.smtp().toUpper() == wanted)
            return entry.exchange();
    return QString();
}

void ExchangeToInternetMap::ammendSender(pst_msg_handler *msg) const
{
    if (!msg || msg->sender_internet || !msg->sender_email)
        return;
    const QString smtp = SMTPFromExchange(QString::fromUtf8(msg->sender_email));
    if (smtp.isNull())
        return;
    // The new text is allocated with malloc like the one it replaces, as the record's fields are
    // released with free(). Copying before freeing leaves the message unchanged when memory runs
    // out.
    char *copy = strdup(smtp.toUtf8().constData());
    if (!copy)
        return;
    free(msg->sender_email);
    msg->sender_email = copy;
    msg->sender_internet = 1;
}

QList<ExchangeToInternetEntry> ExchangeToInternetMap::entries() const
{
    std::shared_lock<std::shared_mutex> lock(m_dataMutex);
    return m_entries;
}

int ExchangeToInternetMap::entryCount() const
{
    std::shared_lock<std::shared_mutex> lock(m_dataMutex);
    return int(m_entries.size());
}

// ---- the examined messages ----

uint64_t ExchangeToInternetMap::bidForNid(uint32_t nid) const
{
    std::shared_lock<std::shared_mutex> lock(m_dataMutex);
    const auto it = m_nodeByNid.find(nid);
    // An unlisted message and one listed with 0 look the same to the caller, and both lead to a
    // new read.
    return it == m_nodeByNid.end() ? 0 : it->second->bid;
}

void ExchangeToInternetMap::addNodeWithNid(uint32_t nid, uint64_t bid)
{
    std::unique_lock<std::shared_mutex> lock(m_dataMutex);
    addNodeLocked(nid, bid);
}

void ExchangeToInternetMap::addNodeLocked(uint32_t nid, uint64_t bid)
{
    // Removing first keeps one node per NID; a NID listed again moves to the end of the list.
    removeNodeLocked(nid);
    m_nodes.push_back({nid, bid});
    // The index stores an iterator into the list, so the list must be a container whose iterators
    // survive adding and erasing other nodes.
    m_nodeByNid[nid] = std::prev(m_nodes.end());
}

// Unlike addNodeWithNid, this changes a listed node in place, so it keeps its position. Note the
// order of the arguments: the block identifier comes first.
void ExchangeToInternetMap::addOrReplaceBid(uint64_t bid, uint32_t nid)
{
    std::unique_lock<std::shared_mutex> lock(m_dataMutex);
    const auto it = m_nodeByNid.find(nid);
    if (it != m_nodeByNid.end())
        it->second->bid = bid;
    else
        addNodeLocked(nid, bid);
}

void ExchangeToInternetMap::removetNidFromList(uint32_t nid)
{
    std::unique_lock<std::shared_mutex> lock(m_dataMutex);
    removeNodeLocked(nid);
}

void ExchangeToInternetMap::removeNodeLocked(uint32_t nid)
{
    const auto it = m_nodeByNid.find(nid);
    if (it == m_nodeByNid.end())
        return;
    // The list node goes first, because its iterator is read from the index entry that the next
    // line destroys.
    m_nodes.erase(it->second);
    m_nodeByNid.erase(it);
}

void ExchangeToInternetMap::cleanupNidBidList()
{
    std::unique_lock<std::shared_mutex> lock(m_dataMutex);
    m_nodes.clear();
    m_nodeByNid.clear();
}

QList<QPair<uint32_t, uint64_t>> ExchangeToInternetMap::nidBidList() const
{
    std::shared_lock<std::shared_mutex> lock(m_dataMutex);
    QList<QPair<uint32_t, uint64_t>> out;
    out.reserve(qsizetype(m_nodes.size()));
    for (const Node &node : m_nodes)
        out.append({node.nid, node.bid});
    return out;
}

void ExchangeToInternetMap::logNidBidList() const
{
    QString text = QStringLiteral("logNidBidList:");
    unsigned position = 0;
    // Goes through a copy, so the lock is not held while the text is built and logged.
    for (const auto &[nid, bid] : nidBidList())
        text += QString::asprintf("\n%3u - %u - %llu", ++position, nid, static_cast<unsigned long long>(bid));
    platform::Log().debug(text);
}

// ---- status, path, base date ----

QString ExchangeToInternetMap::textForStatus(uint32_t status, int percent)
{
    return ProductStatus::text(
        status == kStatusFailed ? QStringLiteral("failed") : ProductStatus::sharedKey(status), percent);
}

QString ExchangeToInternetMap::path() const
{
    std::shared_lock<std::shared_mutex> lock(m_dataMutex);
    return m_path;
}

// Takes the exclusive lock itself, and the mutex is not recursive, so a caller must not already
// hold it.
void ExchangeToInternetMap::setPath(const QString &path)
{
    std::unique_lock<std::shared_mutex> lock(m_dataMutex);
    m_path = path;
}

QDateTime ExchangeToInternetMap::mappedPstFileDate() const
{
    std::shared_lock<std::shared_mutex> lock(m_dataMutex);
    return m_mappedPstFileDate;
}

void ExchangeToInternetMap::setMappedPstFileDate(const QDateTime &date)
{
    std::unique_lock<std::shared_mutex> lock(m_dataMutex);
    m_mappedPstFileDate = date;
}
