// PSTReadWatchTest.cpp: what the model keeps after its first read of a value is what the file
// holds: a read cut short by a cancelled request, or one the disk refused, is handed out but not
// kept, and the next ask reads the file again. The file's category list (cancelled part way, and
// with a block the disk refuses for a while) and every value an item reads from the file on first
// use.
#include "PSTReadWatch.h"

#include "HelperClass.h"
#include "ItemKinds.h"
#include "ModelTestSupport.h"
#include "PSTAppointment.h"
#include "PSTCancelToken.h"
#include "PSTContact.h"
#include "PSTDistList.h"
#include "PSTException.h"
#include "PSTMessage.h"
#include "PSTNote.h"
#include "PSTTask.h"
#include "ReadFaults.h"
#include "WidgetTesting.h"

#include <QFile>
#include <QImage>

#include <gtest/gtest.h>

#include <functional>

namespace pf = pstfixture;
using modeltest::openFile;
using modeltest::writeStore;

namespace
{

// Unencrypted blocks, so that a test finds the bytes it looks for in what is read from the disk.
pf::Knobs plainBlocks()
{
    pf::Knobs knobs;
    knobs.crypt = pf::Crypt::None;
    return knobs;
}

QStringList names(const QList<PSTCategory> &list)
{
    QStringList out;
    for (const PSTCategory &c : list) {
        if (!c.name.startsWith(QStringLiteral("Filler ")))
            out << c.name;
    }
    return out;
}

// A file whose calendar folder holds a category list of about 100 KiB: "Work" first, "Home" last,
// and "Marker" in the middle, far from both ends, so that the bytes of "Marker" come from the disk
// only when the list is read, and the list needs more reads after them.
PSTFile::Ptr fileWithCategories(QString *path)
{
    pf::Store store;
    pf::Folder &calendar = store.addFolder(store.ipmSubtree(), "Calendar", "IPF.Appointment");
    store.setSpecial(pf::Special::Calendar, calendar);
    pf::categoryList(calendar, {{"Work", 7}, {"Marker", 2}, {"Home", 3}}, 1600);
    *path = writeStore(store, QStringLiteral("categories"), plainBlocks());
    return openFile(*path);
}

const QStringList kAllCategories = {"Work", "Marker", "Home"};

} // namespace

// A load cancelled while it reads the category list (its request cancelled once the middle of the
// list came from the disk) gets what it read so far; the list is not kept, and the next use reads
// it whole.
TEST(ReadWatch, ACategoryListCancelledPartWayIsReadAgain)
{
    QString path;
    const PSTFile::Ptr file = fileWithCategories(&path);
    ASSERT_TRUE(file);
    const PSTCancelToken::Ptr token = PSTCancelToken::create();
    {
        readfaults::Rules rules(QFile::encodeName(path).toStdString());
        rules.onBytes("name=\"Marker\"", [&] { token->cancel(); });
        PSTCancelToken::Scope scope(token.get());
        EXPECT_TRUE(file->categoryList().isEmpty());
    }
    EXPECT_TRUE(token->wasCancelled());
    EXPECT_EQ(names(file->categoryList()), kAllCategories);
    EXPECT_EQ(file->colorForFirstColoredCategoryFromArray({"Home"}),
              HelperClass::colorForCategoryColorNumber(3));
}

// A block of the list that the disk refuses: no list is kept while it is refused; once the disk
// gives it, the list is read whole and kept.
TEST(ReadWatch, ACategoryListWithARefusedBlockIsReadAgain)
{
    QString path;
    const PSTFile::Ptr file = fileWithCategories(&path);
    ASSERT_TRUE(file);
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const qint64 marker = f.readAll().indexOf("name=\"Marker\"");
    ASSERT_GT(marker, 0);
    {
        readfaults::Rules rules(QFile::encodeName(path).toStdString());
        rules.failAt(uint64_t(marker));
        EXPECT_TRUE(file->categoryList().isEmpty());
        EXPECT_TRUE(file->categoryList().isEmpty()); // read again, refused again
        EXPECT_GT(rules.refused(), 0u);
    }
    EXPECT_EQ(names(file->categoryList()), kAllCategories);
}

// Every value an item reads from the file on first use: read while the thread's request is
// cancelled it comes back empty (or generic), and is read again whole at the next ask.
TEST(ReadWatch, ItemValuesReadWhileCancelledAreReadAgain)
{
    const std::string body =
        "A body long enough to be kept apart from the message's own block. " + std::string(6000, 'b');
    std::vector<std::string> keywords;
    for (int i = 0; i < 300; ++i)
        keywords.push_back("Keyword number " + std::to_string(i));
    const pf::Property keywordsProperty =
        pf::named(pf::NamedKey::string(pf::guids::PS_PUBLIC_STRINGS, "Keywords"), pf::mvText(0, keywords));

    pf::Store store;
    pf::Folder &folder = store.addFolder(store.ipmSubtree(), "Things");
    pf::Message &contact = pf::contact(folder, pf::ContactSpec{});
    contact.set(pf::text(0x1000, body));
    contact.set(keywordsProperty);
    const QByteArray png = qtsupport::encodedImage(QSize(40, 30), Qt::red);
    ASSERT_FALSE(png.isEmpty());
    pf::setContactPhoto(contact, pf::Bytes(png.begin(), png.end()));
    std::vector<pf::Bytes> oneOffs;
    for (int i = 0; i < 60; ++i)
        oneOffs.push_back(pf::oneOffEntryId("Member " + std::to_string(i), "SMTP",
                                            "member" + std::to_string(i) + "@example.com"));
    pf::Message &list = pf::distList(folder, "Team", {}, oneOffs);
    list.set(pf::text(0x1000, body));
    list.set(keywordsProperty);
    pf::Message &note = pf::note(folder, body);
    note.set(keywordsProperty);
    pf::TaskSpec taskSpec;
    taskSpec.body = body;
    pf::Message &task = pf::task(folder, taskSpec);
    pf::AppointmentSpec series;
    series.subject = "Weekly";
    series.recurrence = pf::RecurrenceSpec{};
    pf::Message &appointment = pf::appointment(folder, series);
    pf::AppointmentSpec moved = series;
    moved.subject = "Moved";
    pf::addException(appointment, moved, pf::filetime(2024, 3, 11, 9, 0, 0));
    pf::Message &mail = pf::mail::plain(folder, "Tagged", "text");
    mail.set(keywordsProperty);
    const PSTFile::Ptr file = openFile(writeStore(store, QStringLiteral("items")));
    ASSERT_TRUE(file);

    const auto joined = [](const QStringList &l) { return l.join(u'|'); };
    const struct {
        const char *name;
        uint32_t nid;
        std::function<QString(PSTItem &)> read;
    } cases[] = {
        {"contact note", contact.nid, [](PSTItem &i) { return i.contactItem()->note(); }},
        {"contact body", contact.nid,
         [](PSTItem &i) { return i.contactItem()->attributedBody().plainText(); }},
        {"contact categories", contact.nid,
         [&](PSTItem &i) { return joined(i.contactItem()->categories()); }},
        // Not kept at all (decoded at each ask): a read after a cancelled one still gives it whole.
        {"contact photo", contact.nid,
         [](PSTItem &i) {
             return QStringLiteral("%1").arg(i.contactItem()->contactPhoto().pixel(20, 15), 0, 16);
         }},
        {"list summary", list.nid, [](PSTItem &i) { return i.distlistItem()->summary(); }},
        {"list members", list.nid,
         [](PSTItem &i) { return QString::number(i.distlistItem()->listMembers().size()); }},
        {"list notes", list.nid,
         [](PSTItem &i) {
             return i.distlistItem()->notes() + (i.distlistItem()->emptyNotes() ? "(none)" : "");
         }},
        {"list body", list.nid, [](PSTItem &i) { return i.distlistItem()->attributedBody().plainText(); }},
        {"list categories", list.nid, [&](PSTItem &i) { return joined(i.distlistItem()->categories()); }},
        {"note text", note.nid, [](PSTItem &i) { return i.noteItem()->noteText(); }},
        {"note categories", note.nid, [&](PSTItem &i) { return joined(i.noteItem()->categories()); }},
        {"task note", task.nid, [](PSTItem &i) { return i.taskItem()->noteText(); }},
        {"appointment exceptions", appointment.nid,
         [](PSTItem &i) {
             QStringList subjects;
             for (const PSTException::Ptr &e : i.appointmentItem()->exceptions())
                 subjects << e->subject();
             return subjects.join(u'|');
         }},
        {"mail categories", mail.nid,
         [&](PSTItem &i) {
             const std::optional<QStringList> c = i.messageItem()->categories();
             return c ? joined(*c) : QStringLiteral("(unread)");
         }},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const PSTItem::Ptr fresh = PSTItem::itemWithPSTFile(file, c.nid, 0);
        const PSTItem::Ptr item = PSTItem::itemWithPSTFile(file, c.nid, 0);
        ASSERT_TRUE(fresh && item);
        const QString whole = c.read(*fresh);
        const PSTCancelToken::Ptr token = PSTCancelToken::create();
        token->cancel();
        QString cut;
        {
            PSTCancelToken::Scope scope(token.get());
            cut = c.read(*item);
        }
        EXPECT_TRUE(token->wasCancelled());
        EXPECT_NE(cut, whole);
        EXPECT_EQ(c.read(*item), whole);
        EXPECT_EQ(c.read(*item), whole);
    }
}
