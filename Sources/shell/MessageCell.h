// MessageCell.h: the body preview and the sender's photo of the item table's message rows,
// loaded in the background.
//
// A message row paints its fast fields (sender, subject, date, paper clip) at once from the
// listed item. The rest, a one-line preview of the plain body and the photo of the sender (of the
// first recipient in a sent folder) from the user's address book, needs the full message:
// MessageCell::loadRest reads it on a worker.
//
// MessageCellLoader runs those loads for the rows of one table, and also loads the photos of the
// contact rows (read from the contact's photo attachment). After every scroll,
// resize, new or rearranged list (a reset of the model: a folder listed, search results re-sorted,
// regrouped or filtered) and after rows are inserted (search results arriving), it asks for the
// message and contact rows that are visible or a few rows away from the viewport;
// queued loads of rows no longer wanted are dropped before they read anything. What it found is
// kept (a cache keyed by the listed item, bounded by bytes) so a row that comes back paints it at
// once. A new list (listChanged) cancels every load, the core read in progress included, and
// empties the cache but for the rows the new list shows: what the rows of a folder left behind
// loaded goes with it; so does stopWorkers. Results reach the table on the GUI thread, which
// repaints a row only when that row still shows the item the load was for.
//
// Photos are made at the size a row draws them, in the pixels of the table's screen (its device
// pixel ratio): a contact's photo file, often hundreds of pixels wide, is decoded at that size and
// not kept whole. A contact without a photo keeps no image: its row draws the one generic person.
//
// Threads: loadFullMessageForMessage and loadRest run on workers (they read the file through
// PSTClass); MessageCellLoader lives on the GUI thread.
#pragma once

#include "OperationQueue.h"
#include "PSTCancelToken.h"
#include "PSTMessage.h"
#include "PSTMessageFull.h"

#include <QCache>
#include <QImage>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QTimer>

#include <memory>

class ItemListModel;
class PSTContact;
class QAbstractItemView;

namespace MessageCell
{

// The photo's side in a message row (points).
constexpr int kPhotoSize = 44;

struct Rest {
    QString preview; // the plain body on one line, at most kPreviewLength characters; may be empty
    // The address-book photo of a message row, rounded, kPhotoSize points square; the contact's own
    // photo of a contact row, at most ItemListModel::kContactImageSize points square. Its pixels
    // are those points times the device pixel ratio it was made for (its devicePixelRatio). Null
    // without one.
    QImage photo;
};
// What a rest costs the row cache: its photo's pixels, its preview's characters and its entry.
qsizetype restBytes(const Rest &rest);
constexpr int kPreviewLength = 300;

// The opened message of a listed one, made from its summary record so that it carries the sender
// and recipient addresses (a listed row has none). Null when the file is closed or the message
// cannot be read.
PSTMessageFull::Ptr loadFullMessageForMessage(const PSTMessage::Ptr &message);
// The preview and photo of `message`, the photo for a screen of `devicePixelRatio`. Empty when it
// cannot be read.
Rest loadRest(const PSTMessage::Ptr &message, bool isSentFolder, qreal devicePixelRatio = 1);
// The photo of a contact row: the contact's own photo, scaled to fit
// ItemListModel::kContactImageSize points on a screen of `devicePixelRatio`; null when it has
// none. Reads the file.
Rest loadContactPhoto(const PSTContact &contact, qreal devicePixelRatio = 1);
// The preview text of a plain body (UTF-8): its whitespace and line breaks collapsed to single
// spaces, cut to kPreviewLength characters.
QString previewFromPlainBody(const QByteArray &utf8);

} // namespace MessageCell

class MessageCellLoader : public QObject
{
    Q_OBJECT

public:
    // Loads for the rows of `view`, whose model is `model`.
    MessageCellLoader(QAbstractItemView *view, ItemListModel *model, QObject *parent = nullptr);
    ~MessageCellLoader() override;

    // What was found for `item`; null until its load has finished (or after the cache dropped it).
    const MessageCell::Rest *cached(const PSTItem *item) const;
    // The row cache: how many rows it holds, and their bytes (MessageCell::restBytes).
    int cachedCount() const { return int(m_cache.count()); }
    qsizetype cachedBytes() const { return m_cache.totalCost(); }
    // The most bytes the row cache holds (kCacheBytes until set): the rows least recently drawn
    // go first.
    void setCacheBytesForTesting(qsizetype bytes) { m_cache.setMaxCost(bytes); }
    // The list was replaced or rearranged: every load is cancelled and the rows shown are asked
    // for again.
    void listChanged();
    // Cancels every load for good (quit): no load starts afterwards, a queued one never runs, a
    // running one stops at its next read or while it waits for the core lock. Does not wait.
    void cancelWorkers();
    // cancelWorkers, then waits for the workers and empties the row cache.
    void stopWorkers();
    // Asks for the rows shown now (and a few around them). Also called by itself after a scroll,
    // a resize or a list change; exposed for tests.
    void requestVisibleRows();
    // Loads queued or running (tests, benchmarks).
    int pendingCount() const { return int(m_pending.size()); }

    // Rows asked for beyond the viewport, above and below it.
    static constexpr int kRowsAhead = 8;
    static constexpr int kRowsBehind = 3;
    // The row cache's bound: some hundred rows with photos on a screen of ratio 2 (a contact's
    // photo there is 80 x 80 pixels, 25 KB), thousands without.
    static constexpr qsizetype kCacheBytes = qsizetype(8) << 20;

Q_SIGNALS:
    // A row's rest was filled in (after the repaint was asked).
    void restLoaded(int row);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    struct Shared;
    struct Entry {
        std::weak_ptr<PSTItem> item; // guards against a new item at the same address
        MessageCell::Rest rest;
    };
    // The rows asked for: `first` to `last`, the viewport's first row `top` among them; empty
    // (first > last) when nothing is shown.
    struct RowRange {
        int first = 0, top = 0, last = -1;
    };
    RowRange wantedRows() const;
    void scheduleRequest();
    void finished(quint64 generation, const PSTItem *key, const std::weak_ptr<PSTItem> &item,
                  const std::shared_ptr<MessageCell::Rest> &rest);

    QPointer<QAbstractItemView> m_view;
    ItemListModel *m_model;
    platform::OperationQueue m_queue;
    std::shared_ptr<Shared> m_shared;
    PSTCancelToken::Ptr m_token;
    quint64 m_generation = 0;
    bool m_stopped = false;
    bool m_trimCache = false;        // a new list: the next request keeps only the rows it asks for
    QSet<const PSTItem *> m_pending; // queued or running in this generation
    QCache<const PSTItem *, Entry> m_cache;
    QTimer m_requestTimer;
};
