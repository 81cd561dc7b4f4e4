// MessageCell.cpp: background loads of the message rows' previews and photos.
#include "MessageCell.h"

#include "ItemListModel.h"
#include "ImageHelpers.h"
#include "PSTClass.h"
#include "PSTContact.h"
#include "PSTFile.h"
#include "PSTMessageFolder.h"

#include <QAbstractItemView>
#include <QEvent>
#include <QScrollBar>

#include <mutex>

// ---- one message -----------------------------------------------------------------------------

PSTMessageFull::Ptr MessageCell::loadFullMessageForMessage(const PSTMessage::Ptr &message)
{
    const PSTFile::Ptr file = message ? message->pst() : nullptr;
    const PSTFileHandle::Ptr handle = file ? file->_file() : nullptr;
    if (!handle || !handle->pst())
        return nullptr;
    const PstShortMsgPtr summary = PSTClass::openMessageShortFromPst(handle->pst(), message->nid(), 0);
    if (!summary)
        return nullptr;
    const PSTMessageFolder::Ptr folder = message->parentFolder();
    const PSTMessage::Ptr withAddresses = folder ? PSTMessage::initWithPSTMessageFolder(folder, summary.get())
                                                 : PSTMessage::initWithPSTFile(file, summary.get());
    return PSTMessageFull::initWithPSTMessage(withAddresses);
}

QString MessageCell::previewFromPlainBody(const QByteArray &utf8)
{
    // Whitespace runs become one space as they are copied, so only the start of a long body is
    // looked at.
    const QString text = QString::fromUtf8(utf8.left(kPreviewLength * 8));
    QString out;
    out.reserve(kPreviewLength);
    bool space = false;
    for (const QChar c : text) {
        if (c.isSpace() || c.category() == QChar::Other_Control) {
            space = !out.isEmpty();
            continue;
        }
        if (space)
            out += QLatin1Char(' ');
        space = false;
        if (out.size() >= kPreviewLength)
            break;
        out += c;
    }
    return out.left(kPreviewLength);
}

qsizetype MessageCell::restBytes(const Rest &rest)
{
    return qsizetype(sizeof(Rest)) + rest.preview.capacity() * qsizetype(sizeof(QChar)) +
           rest.photo.sizeInBytes();
}

MessageCell::Rest MessageCell::loadRest(const PSTMessage::Ptr &message, bool isSentFolder,
                                        qreal devicePixelRatio)
{
    Rest rest;
    const PSTMessageFull::Ptr full = loadFullMessageForMessage(message);
    if (!full)
        return rest;
    const PSTMessage::Ptr withAddresses = full->pstmessage();
    const QList<PSTAddress> &addresses =
        isSentFolder ? withAddresses->to_PSTAddresses() : withAddresses->from_PSTAddresses();
    if (!addresses.isEmpty()) {
        if (const std::optional<platform::ABPerson> person = addresses.first().person()) {
            const QImage image = QImage::fromData(person->card.photo());
            if (!image.isNull()) {
                // Square, the size the row shows in the screen's pixels, its middle kept.
                const int side = qRound(kPhotoSize * devicePixelRatio);
                const QImage scaled =
                    image.scaled(side, side, Qt::KeepAspectRatioByExpanding, Qt::SmoothTransformation);
                rest.photo = helpers::roundCornersWithRadius(
                    scaled.copy((scaled.width() - side) / 2, (scaled.height() - side) / 2, side, side),
                    25 * devicePixelRatio);
                rest.photo.setDevicePixelRatio(devicePixelRatio);
            }
        }
    }
    rest.preview = previewFromPlainBody(PSTClass::messagePlainBodyBytes(full->msgHandler()));
    return rest;
}

MessageCell::Rest MessageCell::loadContactPhoto(const PSTContact &contact, qreal devicePixelRatio)
{
    Rest rest;
    const int side = qRound(ItemListModel::kContactImageSize * devicePixelRatio);
    rest.photo = contact.contactPhotoScaled(QSize(side, side));
    rest.photo.setDevicePixelRatio(devicePixelRatio);
    return rest;
}

// ---- the loader of a table -------------------------------------------------------------------

namespace
{
constexpr int kInsertedRowsDelayMs = 100;
} // namespace

// What the workers read: the rows wanted now. A queued load whose item left the set skips.
struct MessageCellLoader::Shared {
    std::mutex mutex;
    QSet<const PSTItem *> wanted;

    bool isWanted(const PSTItem *item)
    {
        std::lock_guard<std::mutex> lock(mutex);
        return wanted.contains(item);
    }
};

MessageCellLoader::MessageCellLoader(QAbstractItemView *view, ItemListModel *model, QObject *parent)
    : QObject(parent), m_view(view), m_model(model), m_queue(QStringLiteral("message rows"), 2),
      m_shared(std::make_shared<Shared>()), m_token(PSTCancelToken::create()), m_cache(kCacheBytes)
{
    m_requestTimer.setSingleShot(true);
    m_requestTimer.setInterval(0);
    connect(&m_requestTimer, &QTimer::timeout, this, &MessageCellLoader::requestVisibleRows);
    connect(view->verticalScrollBar(), &QScrollBar::valueChanged, this, &MessageCellLoader::scheduleRequest);
    // A new or rearranged list shows other items in the rows on screen: they are asked for again.
    connect(model, &QAbstractItemModel::modelReset, this, &MessageCellLoader::listChanged);
    connect(model, &QAbstractItemModel::layoutChanged, this, &MessageCellLoader::scheduleRequest);
    // Rows arriving (search results, batch after batch) are asked for at most every 100 ms: while
    // a search fills the list the rows on screen change with every batch, and each ask would
    // queue loads that the next batch makes useless.
    connect(model, &QAbstractItemModel::rowsInserted, this, [this] {
        if (!m_requestTimer.isActive())
            m_requestTimer.start(kInsertedRowsDelayMs);
    });
    view->viewport()->installEventFilter(this);
}

MessageCellLoader::~MessageCellLoader()
{
    stopWorkers();
}

bool MessageCellLoader::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::Resize || event->type() == QEvent::Show)
        scheduleRequest();
    return QObject::eventFilter(watched, event);
}

void MessageCellLoader::scheduleRequest()
{
    if (!m_requestTimer.isActive())
        m_requestTimer.start(0);
}

const MessageCell::Rest *MessageCellLoader::cached(const PSTItem *item) const
{
    const Entry *entry = m_cache.object(item);
    return entry && entry->item.lock().get() == item ? &entry->rest : nullptr;
}

void MessageCellLoader::listChanged()
{
    ++m_generation;
    m_token->cancel();
    m_token = PSTCancelToken::create();
    m_queue.cancelAllOperations();
    m_pending.clear();
    m_trimCache = true;
    {
        std::lock_guard<std::mutex> lock(m_shared->mutex);
        m_shared->wanted.clear();
    }
    scheduleRequest();
}

void MessageCellLoader::cancelWorkers()
{
    m_stopped = true; // for good: the files are released next
    listChanged();
    m_requestTimer.stop();
}

void MessageCellLoader::stopWorkers()
{
    cancelWorkers();
    m_queue.waitUntilAllOperationsAreFinished();
    m_cache.clear();
}

MessageCellLoader::RowRange MessageCellLoader::wantedRows() const
{
    const int count = m_model->rowCount();
    if (!m_view || !m_view->isVisible() || count == 0)
        return {};
    const QRect area = m_view->viewport()->rect();
    const QModelIndex top = m_view->indexAt(area.topLeft());
    const QModelIndex bottom = m_view->indexAt(QPoint(area.left(), area.bottom()));
    RowRange range;
    range.top = top.isValid() ? top.row() : 0;
    range.first = std::max(0, range.top - kRowsBehind);
    range.last = std::min(count - 1, (bottom.isValid() ? bottom.row() : count - 1) + kRowsAhead);
    return range;
}

void MessageCellLoader::requestVisibleRows()
{
    if (m_stopped)
        return;
    const RowRange range = wantedRows();
    const qreal ratio = m_view ? m_view->devicePixelRatioF() : 1.0;
    // The rows shown first, then those below, then those above.
    QList<int> rows;
    for (int row = range.top; row <= range.last; ++row)
        rows.append(row);
    for (int row = range.first; row < range.top; ++row)
        rows.append(row);

    QSet<const PSTItem *> wanted;
    QList<std::pair<PSTItem::Ptr, bool>> toLoad; // a message (in a sent folder) or a contact
    for (const int row : rows) {
        const PSTItem::Ptr item = m_model->itemAt(row);
        PSTMessage *message = item ? item->messageItem() : nullptr;
        if (!message && !(item && item->contactItem()))
            continue;
        wanted.insert(item.get());
        if (m_pending.contains(item.get()) || cached(item.get()))
            continue;
        const auto folder = message ? message->parentFolder() : nullptr;
        toLoad.append({item, folder && folder->sentFolder()});
    }
    {
        std::lock_guard<std::mutex> lock(m_shared->mutex);
        m_shared->wanted = wanted;
    }
    if (m_trimCache) {
        // The first ask after a new list (another folder, or none; a new arrangement; search
        // results): what other rows loaded is dropped, the rows shown now keep theirs.
        m_trimCache = false;
        for (const PSTItem *key : m_cache.keys())
            if (!wanted.contains(key))
                m_cache.remove(key);
    }
    // Loads queued for rows scrolled away skip at their turn and report back, which clears them.
    for (const auto &[listed, sent] : toLoad) {
        const PSTItem *key = listed.get();
        const std::weak_ptr<PSTItem> weak = listed;
        m_pending.insert(key);
        const quint64 generation = m_generation;
        const std::shared_ptr<Shared> shared = m_shared;
        const PSTCancelToken::Ptr token = m_token;
        QPointer<MessageCellLoader> self(this);
        m_queue.addOperation([=, item = listed, sent = sent](platform::Operation &op) {
            std::shared_ptr<MessageCell::Rest> rest;
            if (!op.isCancelled() && shared->isWanted(key)) {
                PSTCancelToken::Scope scope(token.get());
                const PSTContact *contact = item->contactItem();
                rest = std::make_shared<MessageCell::Rest>(
                    contact ? MessageCell::loadContactPhoto(*contact, ratio)
                            : MessageCell::loadRest(std::static_pointer_cast<PSTMessage>(item), sent, ratio));
                if (token->isCancelRequested())
                    rest.reset(); // a cancelled read gives an empty rest: not a result
            }
            QMetaObject::invokeMethod(
                self,
                [self, generation, key, weak, rest] {
                    if (self)
                        self->finished(generation, key, weak, rest);
                },
                Qt::QueuedConnection);
        });
    }
}

void MessageCellLoader::finished(quint64 generation, const PSTItem *key, const std::weak_ptr<PSTItem> &weak,
                                 const std::shared_ptr<MessageCell::Rest> &rest)
{
    if (generation != m_generation)
        return; // for a list no longer shown
    m_pending.remove(key);
    const PSTItem::Ptr item = weak.lock();
    if (!rest) {
        scheduleRequest(); // skipped as scrolled away: it may be back in view meanwhile
        return;
    }
    if (!item)
        return;
    m_cache.insert(item.get(), new Entry{item, *rest}, MessageCell::restBytes(*rest));
    // Only a row that shows this item now is repainted: the row the load was asked for may show
    // another item after a scroll or a rearrangement.
    const RowRange range = wantedRows();
    for (int row = range.first; row <= range.last; ++row) {
        if (m_model->itemAt(row) != item)
            continue;
        m_view->viewport()->update(m_view->visualRect(m_model->index(row)));
        emit restLoaded(row);
        break;
    }
}
