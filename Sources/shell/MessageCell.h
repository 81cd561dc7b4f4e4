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
// kept (a bounded cache, keyed by the listed item) so a row that comes back paints it at once. A
// new list (listChanged) cancels every load, the core read in progress included; so does
// stopWorkers. Results reach the table on the GUI thread, which repaints a row only when that row
// still shows the item the load was for.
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

// The photo's side in the row.
constexpr int kPhotoSize = 44;

struct Rest {
    QString preview; // the plain body on one line, at most kPreviewLength characters; may be empty
    QImage photo;    // the address-book photo, rounded and scaled to kPhotoSize; null without one
};
constexpr int kPreviewLength = 300;

// The opened message of a listed one, made from its summary record so that it carries the sender
// and recipient addresses (a listed row has none). Null when the file is closed or the message
// cannot be read.
PSTMessageFull::Ptr loadFullMessageForMessage(const PSTMessage::Ptr &message);
// The preview and photo of `message`. Empty when it cannot be read.
Rest loadRest(const PSTMessage::Ptr &message, bool isSentFolder);
// The photo of a contact row: the contact's photo (or the generic person when it has none),
// scaled to ItemListModel::kContactImageSize points at twice the pixels. Reads the file.
Rest loadContactPhoto(const PSTContact &contact);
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

    // What was found for `item`; null until its load has finished.
    const MessageCell::Rest *cached(const PSTItem *item) const;
    // The list was replaced or rearranged: every load is cancelled and the rows shown are asked
    // for again.
    void listChanged();
    // Cancels every load and waits for the workers; no load starts afterwards (quit).
    void stopWorkers();
    // Asks for the rows shown now (and a few around them). Also called by itself after a scroll,
    // a resize or a list change; exposed for tests.
    void requestVisibleRows();
    // Loads queued or running (tests, benchmarks).
    int pendingCount() const { return int(m_pending.size()); }

    // Rows asked for beyond the viewport, above and below it.
    static constexpr int kRowsAhead = 8;
    static constexpr int kRowsBehind = 3;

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
    QSet<const PSTItem *> m_pending; // queued or running in this generation
    QCache<const PSTItem *, Entry> m_cache;
    QTimer m_requestTimer;
};
