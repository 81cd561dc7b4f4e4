// MessageRowsTest.cpp: the message rows' body previews and sender photos, loaded in the background
// for the rows on screen only, and the cross-fade between shown messages.
#include "AddressBookPerson.h"
#include "ApplicationHarness.h"
#include "ItemKinds.h"
#include "ItemListModel.h"
#include "MainContentController.h"
#include "OutlineTesting.h"
#include "MessageCell.h"
#include "PSTClass.h"
#include "PSTFile.h"
#include "PSTPreferencesController.h"
#include "PstFixture.h"
#include "TransitionFader.h"
#include "WidgetTesting.h"

#include <QApplication>
#include <QFile>
#include <QImage>
#include <QRegularExpression>
#include <QScrollBar>
#include <QTest>

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace pf = pstfixture;
using namespace outlinetesting;
using qtsupport::visibleRows;
using qtsupport::waitFor;

namespace
{

constexpr int kMessages = 300;

// "Inbox" with kMessages plain messages "Message i", body "Body of message i" (the odd ones on
// two lines), from sender0 .. sender2@example.com; "Contacts" with one contact.
QString writeStore()
{
    pf::Store store;
    store.set(pf::text(0x3001, "Rows"));
    pf::Folder &inbox = store.addFolder(store.ipmSubtree(), "Inbox");
    for (int i = 0; i < kMessages; ++i) {
        const std::string n = std::to_string(i);
        const std::string body = i % 2 ? "Body of\r\nmessage " + n : "Body of message " + n;
        pf::mail::plain(inbox, "Message " + n, body, "Sender " + std::to_string(i % 3),
                        "sender" + std::to_string(i % 3) + "@example.com");
    }
    pf::contact(store.addFolder(store.ipmSubtree(), "Contacts", "IPF.Contact"), pf::ContactSpec{});
    const QString path = ApplicationHarness::freshPath(QStringLiteral("rows.pst"));
    return store.writeFile(QFile::encodeName(path).toStdString()) ? path : QString();
}

constexpr int kContacts = 150;

// "Photos" with kContacts contacts "Given i Surname i", every third without a photo, the others
// with a blue one of 300 x 300 pixels; "Empty", a contacts folder without contacts.
QString writeContactsStore()
{
    pf::Store store;
    store.set(pf::text(0x3001, "Contacts"));
    pf::Folder &photos = store.addFolder(store.ipmSubtree(), "Photos", "IPF.Contact");
    const QByteArray jpeg = qtsupport::encodedImage(QSize(300, 300), Qt::blue, "JPEG");
    for (int i = 0; i < kContacts; ++i) {
        pf::Message &contact = pf::contact(
            photos, pf::person("Given " + std::to_string(i), "Surname " + std::to_string(1000 + i)));
        if (i % 3 != 0)
            pf::setContactPhoto(contact, pf::Bytes(jpeg.begin(), jpeg.end()));
    }
    store.addFolder(store.ipmSubtree(), "Empty", "IPF.Contact");
    const QString path = ApplicationHarness::freshPath(QStringLiteral("contacts.pst"));
    return store.writeFile(QFile::encodeName(path).toStdString()) ? path : QString();
}

// Puts a person with `email` and a red photo into the user's address book.
void addPersonWithPhoto(const QString &email)
{
    const QByteArray jpeg = qtsupport::encodedImage(QSize(120, 80), Qt::red, "JPEG");
    ASSERT_FALSE(jpeg.isEmpty());
    platform::ABPerson person;
    person.card.setFormattedName(QStringLiteral("Sender 0"));
    person.card.setEmails({{email, {QStringLiteral("INTERNET")}}});
    person.card.setPhoto(jpeg);
    const auto book = helpers::addressBook();
    ASSERT_TRUE(book);
    QString error;
    ASSERT_TRUE(book->save(person, &error)) << error.toStdString();
}

bool visibleRowsLoaded(MainContentController *c,
                       ItemListModel::RowKind kind = ItemListModel::RowKind::Message)
{
    const ItemListModel *model = c->itemListModel();
    const auto [first, last] = visibleRows(c->itemsTableView(), model->rowCount());
    for (int row = first; row <= last; ++row) {
        const ItemListModel::RowTexts t = model->rowTexts(row);
        if (t.kind == kind && !t.restLoaded)
            return false;
    }
    return true;
}

// Every row that has its rest shows the preview and photo of its own message.
void expectRowsShowTheirOwnRest(MainContentController *c)
{
    const ItemListModel *model = c->itemListModel();
    for (int row = 0; row < model->rowCount(); ++row) {
        const ItemListModel::RowTexts t = model->rowTexts(row);
        if (!t.restLoaded)
            continue;
        const QString number = t.line2.section(QLatin1Char(' '), 1);
        EXPECT_EQ(t.preview, QStringLiteral("Body of message ") + number) << "row " << row;
        EXPECT_EQ(!t.photo.isNull(), t.line1 == QStringLiteral("Sender 0")) << "row " << row;
        if (!t.photo.isNull()) {
            // The row's size in points, in the pixels of the table's screen.
            EXPECT_EQ(t.photo.deviceIndependentSize(),
                      QSizeF(MessageCell::kPhotoSize, MessageCell::kPhotoSize));
            EXPECT_EQ(t.photo.devicePixelRatio(), c->itemsTableView()->devicePixelRatioF());
        }
    }
}

int loadedRowCount(MainContentController *c)
{
    int loaded = 0;
    for (int row = 0; row < c->itemListModel()->rowCount(); ++row)
        loaded += c->itemListModel()->rowTexts(row).restLoaded;
    return loaded;
}

// Starts `app` on a store of writeStore and lists its Inbox; null when a step fails.
MainContentController *launchOnInbox(ApplicationHarness &app)
{
    const QString path = writeStore();
    MainContentController *c = !path.isEmpty() && app.launch({path}) ? content(app) : nullptr;
    return c && selectFolder(c, QStringLiteral("Inbox")) ? c : nullptr;
}

// A long read of another thread: holds the core lock, and the file's handle as every reader
// does, until end() or, at the latest, kMaxHold.
class LongRead
{
public:
    static constexpr std::chrono::seconds kMaxHold{20};

    explicit LongRead(PSTFileHandle::Ptr handle)
    {
        m_thread = std::thread([this, handle = std::move(handle)] {
            std::unique_lock<std::recursive_timed_mutex> core(PSTClass::coreLock());
            std::unique_lock<std::mutex> lock(m_mutex);
            m_held = true;
            m_changed.notify_all();
            m_heldToTheEnd = !m_changed.wait_for(lock, kMaxHold, [this] { return m_ended; });
        });
        std::unique_lock<std::mutex> lock(m_mutex);
        m_changed.wait(lock, [this] { return m_held; });
    }
    ~LongRead() { end(); }

    // Ends the read; false when it had already ended by itself (kMaxHold).
    bool end()
    {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_ended = true;
        }
        m_changed.notify_all();
        if (m_thread.joinable())
            m_thread.join();
        return !m_heldToTheEnd;
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_held = false, m_ended = false, m_heldToTheEnd = false;
    std::thread m_thread;
};

// Turns the mouse wheel over `view` by `notches` (positive: down the list).
void turnWheel(QAbstractScrollArea *view, int notches)
{
    QWidget *viewport = view->viewport();
    const QPointF pos = viewport->rect().center();
    QWheelEvent event(pos, viewport->mapToGlobal(pos), QPoint(), QPoint(0, -120 * notches), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(viewport, &event);
    QApplication::processEvents();
}

} // namespace

TEST(MessageRows, PreviewIsTheBodyOnOneShortLine)
{
    const struct {
        QByteArray body;
        QString preview;
    } cases[] = {
        {"", ""},
        {"Hi Bob,\r\n\r\nThanks  for\tall.\r\n", "Hi Bob, Thanks for all."},
        {"  \n\n  lead and trail  \n", "lead and trail"},
        {"Gr\xc3\xbc\xc3\x9f"
         "e\nbis bald",
         QString::fromUtf8("Grüße bis bald")},
        {QByteArray(5000, 'a'), QString(MessageCell::kPreviewLength, QLatin1Char('a'))},
        {QByteArray(4000, '\n') + "late", ""}, // only the start of a long body is looked at
    };
    for (const auto &k : cases)
        EXPECT_EQ(MessageCell::previewFromPlainBody(k.body), k.preview) << k.body.left(40).toStdString();
}

TEST(MessageRows, VisibleRowsLoadTheirOwnPreviewAndPhoto)
{
    ApplicationHarness app;
    const QString path = writeStore();
    ASSERT_FALSE(path.isEmpty());
    addPersonWithPhoto(QStringLiteral("SENDER0@example.com"));
    ASSERT_TRUE(app.launch({path}));
    MainContentController *c = content(app);
    ASSERT_NE(c, nullptr);
    PSTPreferencesController::sharedController()->setMessageGroupByField(2); // no titles
    ASSERT_TRUE(selectFolder(c, QStringLiteral("Inbox")));
    ASSERT_EQ(c->itemListModel()->rowCount(), kMessages);

    // The rows on screen load; rows far below are never asked for.
    ASSERT_TRUE(waitFor([&] { return visibleRowsLoaded(c); }, 60000));
    ApplicationHarness::screenshot(app.mainWindow(), QStringLiteral("message-rows"));
    expectRowsShowTheirOwnRest(c);
    const auto [first, last] = visibleRows(c->itemsTableView(), kMessages);
    const int nearby = last - first + 1 + MessageCellLoader::kRowsAhead + MessageCellLoader::kRowsBehind;
    EXPECT_GT(loadedRowCount(c), 0);
    EXPECT_LE(loadedRowCount(c), nearby);
    EXPECT_FALSE(c->itemListModel()->rowTexts(kMessages - 1).restLoaded);

    // Scrolled to the end, the last rows load.
    QScrollBar *bar = c->itemsTableView()->verticalScrollBar();
    bar->setValue(bar->maximum());
    ASSERT_TRUE(waitFor([&] { return c->itemListModel()->rowTexts(kMessages - 1).restLoaded; }, 60000));
    EXPECT_LE(loadedRowCount(c), 2 * nearby);

    // Re-sorted while loads run: every row still shows its own message's preview and photo.
    bar->setValue(bar->maximum() / 2);
    auto *prefs = PSTPreferencesController::sharedController();
    prefs->setMessageSortOrderField(0);
    prefs->setMessageSortSubjectDescending(true);
    bool listed = false;
    const QMetaObject::Connection connection =
        QObject::connect(c, &MainContentController::itemsListed, c, [&] { listed = true; });
    c->rearrange();
    bar->setValue(bar->maximum() / 3);
    const bool rearranged = waitFor([&] { return listed; }, 60000);
    QObject::disconnect(connection);
    ASSERT_TRUE(rearranged);
    EXPECT_NE(c->itemListModel()->rowTexts(0).line2, QStringLiteral("Message 0")); // descending now
    ASSERT_TRUE(waitFor([&] { return visibleRowsLoaded(c); }, 60000));
    expectRowsShowTheirOwnRest(c);

    // A new list cancels the loads of the old one: what is left to load is the photo of the one
    // contact the new list shows.
    bar->setValue(bar->maximum() / 4);
    ASSERT_TRUE(selectFolder(c, QStringLiteral("Contacts")));
    EXPECT_LE(c->messageCellLoader()->pendingCount(), 1);
    EXPECT_TRUE(app.alerts().alerts().isEmpty());
}

// Ctrl+Q right after the list was scrolled by the wheel to its end and back, with row loads
// pending and the core lock held by another thread's long read: the loads end at once, neither
// waiting for the lock nor leaving their queue to run, and the shut-down completes while the read
// still holds the lock.
TEST(MessageRows, QuitEndsPendingRowLoadsAtOnce)
{
    // No builder reads the file meanwhile.
    struct NoBuilders {
        NoBuilders() { set(true); }
        ~NoBuilders() { set(false); }
        static void set(bool off)
        {
            PSTPreferencesController::sharedController()->setDisable_address_map(off);
            PSTPreferencesController::sharedController()->setDisable_search_index(off);
        }
    } noBuilders;
    ApplicationHarness app;
    MainContentController *c = launchOnInbox(app);
    ASSERT_NE(c, nullptr);
    ASSERT_TRUE(
        waitFor([&] { return visibleRowsLoaded(c) && c->messageCellLoader()->pendingCount() == 0; }, 60000));

    LongRead read(c->loadedFolder()->pstfile()->_file());
    auto *table = c->itemsTableView();
    QScrollBar *bar = table->verticalScrollBar();
    for (int turns = 0; bar->value() < bar->maximum() && turns < 1000; ++turns)
        turnWheel(table, 5);
    ASSERT_EQ(bar->value(), bar->maximum());
    ASSERT_TRUE(waitFor([&] { return c->messageCellLoader()->pendingCount() > 0; }, 10000));
    for (int turns = 0; bar->value() > 0 && turns < 1000; ++turns)
        turnWheel(table, -5);
    ASSERT_EQ(bar->value(), 0);
    ASSERT_GT(c->messageCellLoader()->pendingCount(), 0);

    QTest::keyClick(app.mainWindow(), Qt::Key_Q, Qt::ControlModifier);
    EXPECT_EQ(c->messageCellLoader()->pendingCount(), 0); // ended by the command itself
    const bool quit = app.waitForTermination(60000);
    EXPECT_TRUE(read.end()) << "the shut-down waited for the long read";
    EXPECT_TRUE(quit);
}

TEST(MessageRows, SelectingAMessageCrossFadesToItOnceShown)
{
    ApplicationHarness app;
    MainContentController *c = launchOnInbox(app);
    ASSERT_NE(c, nullptr);
    TransitionFader *fader = c->fader();
    ASSERT_NE(fader, nullptr);
    EXPECT_TRUE(fader->view()->isHidden());

    // The old content stays as a picture over the area until the message is on screen.
    c->selectFirstItem();
    EXPECT_EQ(c->selectedTabIdentifier(), QStringLiteral("tab_mail"));
    EXPECT_TRUE(c->fadePending());
    EXPECT_TRUE(fader->view()->isVisible());
    EXPECT_TRUE(fader->view()->geometry() == fader->view()->parentWidget()->rect());
    ASSERT_TRUE(waitFor([&] { return !c->fadePending() && fader->view()->isHidden(); }, 60000));

    // Another message: the same again.
    c->selectNextItem();
    EXPECT_TRUE(c->fadePending());
    ASSERT_TRUE(waitFor([&] { return !c->fadePending() && fader->view()->isHidden(); }, 60000));

    // Anything else shown cancels a fade that waits.
    c->selectNextItem();
    EXPECT_TRUE(c->fadePending());
    ASSERT_TRUE(selectFolder(c, QStringLiteral("Contacts")));
    EXPECT_FALSE(c->fadePending());
    EXPECT_TRUE(fader->view()->isHidden());
    c->selectFirstItem();
    EXPECT_EQ(c->selectedTabIdentifier(), QStringLiteral("tab_contact"));
    EXPECT_FALSE(c->fadePending());
    EXPECT_TRUE(fader->view()->isHidden());
}

TEST(MessageRows, ContactPhotosAreMadeAtTheirDrawnSizeAndTheRowCacheStaysBounded)
{
    ApplicationHarness app;
    const QString path = writeContactsStore();
    ASSERT_FALSE(path.isEmpty());
    ASSERT_TRUE(app.launch({path}));
    MainContentController *c = content(app);
    ASSERT_NE(c, nullptr);
    const ItemListModel *model = c->itemListModel();
    MessageCellLoader *loader = c->messageCellLoader();
    ASSERT_TRUE(selectFolder(c, QStringLiteral("Photos")));
    ASSERT_GE(model->rowCount(), kContacts);
    ASSERT_TRUE(waitFor([&] { return visibleRowsLoaded(c, ItemListModel::RowKind::Contact); }, 60000));

    // A photo is made at the size the row draws it, in the screen's pixels; the contacts without
    // one share the one generic person.
    const qreal ratio = c->itemsTableView()->devicePixelRatioF();
    const int side = qRound(ItemListModel::kContactImageSize * ratio);
    qint64 generic = 0;
    int photos = 0, withoutPhoto = 0;
    const auto [first, last] = visibleRows(c->itemsTableView(), model->rowCount());
    for (int row = first; row <= last; ++row) {
        const ItemListModel::RowTexts t = model->rowTexts(row);
        if (t.kind != ItemListModel::RowKind::Contact)
            continue;
        ASSERT_TRUE(t.restLoaded);
        ASSERT_FALSE(t.photo.isNull());
        const int number =
            QRegularExpression(QStringLiteral("Given (\\d+)")).match(t.line1).captured(1).toInt();
        if (number % 3 == 0) {
            EXPECT_TRUE(generic == 0 || generic == t.photo.cacheKey()) << "row " << row;
            generic = t.photo.cacheKey();
            ++withoutPhoto;
            continue;
        }
        ++photos;
        EXPECT_EQ(t.photo.size(), QSize(side, side)) << "row " << row;
        EXPECT_EQ(t.photo.devicePixelRatio(), ratio);
        EXPECT_EQ(t.photo.format(), QImage::Format_ARGB32_Premultiplied);
        EXPECT_GT(t.photo.pixelColor(side / 2, side / 2).blue(), 200);
    }
    EXPECT_GT(photos, 0);
    EXPECT_GT(withoutPhoto, 0);
    EXPECT_LE(loader->cachedBytes(), MessageCellLoader::kCacheBytes);

    // With room for about two screens of photos, a scroll to the end keeps the cache within it:
    // the rows least recently drawn go, the rows on screen keep theirs.
    const int screen = last - first + 1 + MessageCellLoader::kRowsAhead + MessageCellLoader::kRowsBehind;
    const qsizetype photoBytes = qsizetype(side) * side * 4;
    const qsizetype bound = 2 * screen * (photoBytes + 1024);
    loader->setCacheBytesForTesting(bound);
    QScrollBar *bar = c->itemsTableView()->verticalScrollBar();
    for (int value = 0;; value = std::min(bar->maximum(), value + bar->pageStep())) {
        bar->setValue(value);
        ASSERT_TRUE(waitFor([&] { return visibleRowsLoaded(c, ItemListModel::RowKind::Contact); }, 60000))
            << "at " << value;
        EXPECT_LE(loader->cachedBytes(), bound) << "at " << value;
        if (value == bar->maximum())
            break;
    }
    EXPECT_LT(loader->cachedCount(), kContacts) << "rows scrolled away were dropped";
    EXPECT_TRUE(model->rowTexts(model->rowCount() - 1).restLoaded);

    // Leaving the folder leaves nothing of its rows behind.
    ASSERT_GT(loader->cachedCount(), 0);
    ASSERT_TRUE(selectFolder(c, QStringLiteral("Empty")));
    EXPECT_TRUE(waitFor([&] { return loader->cachedCount() == 0; }, 10000)) << loader->cachedCount();
    EXPECT_EQ(loader->cachedBytes(), 0);
    EXPECT_TRUE(app.alerts().alerts().isEmpty());
}
