// The viewers of contacts, distribution lists, tasks, notes and journal entries, their windows,
// the contact card and printing, on files from our writer and on the real files.
#include "AppointmentViewController.h"
#include "AttachmentsButton.h"
#include "ContactCardController.h"
#include "FindTextController.h"
#include "AddressBookPerson.h"
#include "ItemImages.h"
#include "ItemPrinting.h"
#include "ItemTableRows.h"
#include "ItemViewers.h"
#include "ItemWindows.h"
#include "ModelTestSupport.h"
#include "LocalWebServer.h"
#include "WidgetTesting.h"
#include "appointment_support.h"
#include "RealFixtures.h"

#include "Alerts.h"
#include "ItemKinds.h"
#include "MultiUseScrollTable.h"
#include "FolderTreeContent.h"
#include "PSTClass.h"
#include "PSTFileHandle.h"
#include "PSTItem.h"
#include "PSTMessageFolder.h"
#include "PSTPreferencesController.h"
#include "PSTPreferencesOther.h"
#include "PercentagePie.h"

#include <QApplication>
#include <QClipboard>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QEnterEvent>
#include <QFileDialog>
#include <QHeaderView>
#include <QPointer>
#include <QTest>
#include <QToolButton>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QPrinter>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTextBlock>
#include <QTextBrowser>
#include <QTextDocument>
#include <QThread>
#include <QTimer>
#include <QStyle>
#include <QTreeWidget>
#include <QRegularExpression>
#include <gtest/gtest.h>

#include <functional>

#include <sys/stat.h>
#include <unistd.h>

namespace pf = pstfixture;
using namespace itemviewers;
using modeltest::openFile;

namespace
{

// Solid 40 by 40 picture in the byte container the store writer takes. JPEG is lossy, so a photo
// read back has a colour near `color` and not equal to it; tests on it have to compare ranges, not
// exact values.
pf::Bytes jpegBytes(QColor color)
{
    const QByteArray data = qtsupport::encodedImage(QSize(40, 40), color, "JPEG");
    return pf::Bytes(data.begin(), data.end());
}

// One file with every kind the viewers show.
struct ViewerStore {
    // Everything is added to this store before the constructor writes it to disk. Messages added
    // after that would not be in the file the tests open.
    pf::Store store;
    // Points at the folder that `store` handed out, so the struct is meant to stay where it was
    // built. item() uses this folder's nid as the parent of each item it opens.
    pf::Folder *inbox;
    // Node ids of the messages, each taken as its message is built. They are the only link between
    // the store in memory and the items the tests open from the written file, through item<T>().
    uint32_t fullContact = 0, bareContact = 0, list = 0, nestedList = 0, task = 0, note = 0, journal = 0,
             plainJournal = 0, bareNote = 0, otherNote = 0;
    QString path;

    // The order matters: an entry id of a member is built from the nid of the message it points
    // to, so the contact and the inner list must exist before the "Team" list that refers to them.
    // Writing the file comes last.
    ViewerStore()
    {
        inbox = &store.addFolder(store.ipmSubtree(), "Inbox");
        pf::ContactSpec c = pf::person("Ada", "Lovelace");
        c.company = "Analytical Engines";
        c.jobTitle = "Countess";
        c.email1 = "ada@example.com";
        c.businessPhone = "+44 20 1234";
        c.workStreet = "1 Engine Way";
        c.workCity = "London";
        c.workPostalCode = "W1";
        pf::Message &full = pf::contact(*inbox, c);
        full.set(pf::unicode(0x3A51, "javascript:alert(1)"));
        full.set(pf::unicode(0x3A50, "www.ada.example"));
        pf::setContactPhoto(full, jpegBytes(Qt::red));
        fullContact = full.nid;

        // A contact with a first name and nothing else. It yields no table row at all and has no
        // photo, which lets a test see whether the data of the contact shown before is really
        // gone.
        bareContact = pf::contact(*inbox, pf::person("Bob")).nid;

        nestedList =
            pf::distList(*inbox, "Inner", {}, {pf::oneOffEntryId("Zed", "SMTP", "zed@example.com")}).nid;
        // Members and their one-off forms, side by side: a contact, a nested list, a member whose
        // message cannot be read (shown by its one-off form) and a one-off address.
        const pf::Bytes eve = pf::oneOffEntryId("Eve", "SMTP", "eve@example.com");
        pf::Message &team =
            pf::distList(*inbox, "Team",
                         {pf::wrappedEntryId(store, fullContact), pf::wrappedEntryId(store, nestedList, 0xB4),
                          pf::wrappedEntryId(store, 0x7FFFFFE4), eve},
                         {pf::oneOffEntryId("Ada Lovelace", "SMTP", "ada@example.com"),
                          pf::oneOffEntryId("Inner", "SMTP", ""),
                          pf::oneOffEntryId("Ghost", "SMTP", "ghost@example.com"), eve});
        // The tags belong to the text. The test of the notes pop-over looks for them literally, so
        // a view that parsed the notes as HTML would lose them and fail.
        team.set(pf::unicode(0x1000, "Meets on <b>Mondays</b>"));
        list = team.nid;

        pf::TaskSpec t;
        // Markup in the subject is a probe for three places: the viewer's label, the printed page
        // and the print job's name. The slash in it also matters, since a document name has it
        // replaced.
        t.subject = "Finish the <b>report</b>";
        // Status and share of completion are set together: the task viewer has to turn 2 into
        // "Complete" and 1.0 into a progress text starting with "100".
        t.status = 2;
        t.percentComplete = 1.0;
        t.owner = "Grace";
        t.body = "Task notes";
        task = pf::task(*inbox, t).nid;
        // The last argument is the note's colour number. The three notes use 1, 4 and 7, for which
        // the viewer test expects a green tint, white, and the yellow that stands in for a number
        // without its own colour.
        pf::Message &milk = pf::note(*inbox, "Buy milk\nand <script>alert(1)</script>", 1);
        // Categories are a multi-valued property found by name, not by a fixed number. The two
        // values must come out as two lines in the categories pop-over, while `bareNote` has none
        // and brings up the "No categories" text.
        milk.set(pf::named(pf::NamedKey::string(pf::guids::PS_PUBLIC_STRINGS, "Keywords"),
                           pf::mvText(0, {"Errands", "Home"})));
        note = milk.nid;
        bareNote = pf::note(*inbox, "Nothing filed", 4).nid;
        otherNote = pf::note(*inbox, "A colour of its own", 7).nid;
        pf::JournalSpec j;
        j.subject = "Call with Alan";
        j.companies = {"Bletchley"};
        j.body = "Talked about machines";
        pf::Message &entry = pf::journal(*inbox, j);
        // This entry has its notes twice, as plain body and as RTF with the same words.
        // `plainJournal` below has the plain body alone, so the journal viewer is tried with
        // either source.
        pf::mail::setRtf(entry, "{\\rtf1\\ansi Talked about machines\\par}");
        journal = entry.nid;
        // Notes kept as plain text only, and an attachment.
        pf::JournalSpec p;
        p.subject = "Visit to Manchester";
        p.body = "Plain minutes of the visit";
        pf::Message &plain = pf::journal(*inbox, p);
        const std::string minutes = "first minute";
        plain.addAttachment("minutes.txt", pf::Bytes(minutes.begin(), minutes.end()), "text/plain");
        plainJournal = plain.nid;
        path = modeltest::writeStore(store, QStringLiteral("viewers"));
    }
};

// The shared file, written once for the program.
ViewerStore &viewerStore()
{
    // Built at the first call, so a run that picks only tests without these items never writes the
    // file. Since the tests share it, none of them may change the store.
    static ViewerStore s;
    return s;
}

PSTFile::Ptr &sharedFile()
{
    // The initialiser calls viewerStore(), so the file is written before it is opened, whichever
    // test comes first. All tests then work on this one open file.
    static PSTFile::Ptr file = openFile(viewerStore().path);
    return file;
}

// Opens an item of the shared file by node id and casts it to the kind the test expects. The
// result is null when the item could not be opened or is of another kind, so a wrong kind shows up
// as a null pointer and not as a bad cast.
template <class T> std::shared_ptr<T> item(uint32_t nid)
{
    PSTItem::Ptr i = PSTItem::itemWithPSTFile(sharedFile(), nid, viewerStore().inbox->nid);
    return std::dynamic_pointer_cast<T>(i);
}

// Waits for the signal a viewer sends when its loaded item is on screen. Call it straight after
// the load call: the spy only sees signals sent from now on, so if the event loop ran in between,
// the signal could be missed and the wait would run into its timeout.
bool waitShown(ItemViewerBase *viewer, int timeoutMs = 20000)
{
    QSignalSpy spy(viewer, &ItemViewerBase::loadShown);
    return spy.wait(timeoutMs);
}

// Reduces table rows to a list that is easy to compare: "--" for a separator, "==" for a ruled
// line, the label otherwise. A row without a label gives an empty string, so the result has one
// entry for each row and positions stay comparable.
QStringList labels(const QList<MultiUseRow> &rows)
{
    QStringList out;
    for (const MultiUseRow &r : rows) {
        if (r.separator)
            out << QStringLiteral("--");
        else if (r.lineWidth)
            out << QStringLiteral("==");
        else
            out << r.label.value_or(QString());
    }
    return out;
}

QString rowText(const QList<MultiUseRow> &rows, const QString &label)
{
    for (const MultiUseRow &r : rows) {
        if (r.label == label) {
            if (const auto *s = std::get_if<QString>(&r.text))
                return *s;
            if (const auto *a = std::get_if<AttributedString>(&r.text))
                return a->plainText();
            if (r.textView)
                return r.textView->plainText();
        }
    }
    return QStringLiteral("<none>");
}

// Runs the external pdftotext tool, whose "-" argument sends the text to standard output. If the
// tool is missing or takes over 30 seconds the result is empty, and an empty text passes any check
// that something is absent. Pair such a check with one for text that must be there.
QString pdfText(const QString &pdf)
{
    QProcess p;
    p.start(QStringLiteral("pdftotext"), {pdf, QStringLiteral("-")});
    if (!p.waitForFinished(30000))
        return QString();
    return QString::fromUtf8(p.readAllStandardOutput());
}

// Prints through the viewers' print commands into PDF files of `dir`.
struct PdfPrinting {
    // Removed together with this object, so the PDF files have to be read while it is still alive.
    QTemporaryDir dir;
    // Numbers the files, so jobs running at the same time never write to the same one:
    // print-1.pdf, print-2.pdf and so on.
    int count = 0;
    // In the order in which the jobs asked for a printer. With several jobs under way this need
    // not be the order in which they were started.
    QStringList files;
    QStringList documentNames; // the names the jobs gave their printers
    PdfPrinting()
    {
        // Takes the place of the print dialog: it points the printer at a new PDF file, and true
        // lets the job go on. The chooser is one setting for all jobs, so two of these objects at
        // a time would get in each other's way.
        ItemPrintJob::setPrinterChooser([this](QPrinter &printer, QWidget *) {
            documentNames << printer.docName();
            const QString file = dir.filePath(QStringLiteral("print-%1.pdf").arg(++count));
            printer.setOutputFormat(QPrinter::PdfFormat);
            printer.setOutputFileName(file);
            files << file;
            return true;
        });
    }
    // The chooser holds a pointer to this object, so it has to be taken out before the object is
    // gone.
    ~PdfPrinting() { ItemPrintJob::setPrinterChooser({}); }
};

// True means that the job ended, not that it printed; for that, pass `printed`. Null jobs and jobs
// that take over 30 seconds give false and leave both outputs as they were. Call it right after
// the job starts, before the event loop runs, or the finished signal may already be past.
bool waitJob(ItemPrintJob *job, bool *printed = nullptr, QString *error = nullptr)
{
    if (!job)
        return false;
    QSignalSpy spy(job, &ItemPrintJob::finished);
    if (!spy.wait(30000))
        return false;
    if (printed)
        *printed = spy.at(0).at(0).toBool();
    if (error)
        *error = spy.at(0).at(1).toString();
    return true;
}

// A card of the address book in `folder`, shown in its pop-up beside a view, as the message
// header shows it, and switched to edit mode by a click on Edit. open() is false when a step
// failed.
struct CardInPopup {
    // The widget the pop-up is attached to. It must outlive the pop-up, and so stays a member as
    // long as the test uses the card.
    QWidget view;
    // Guarded pointers, because the pop-up and the card in it are deleted by Qt and not by this
    // struct. They turn null at that moment, which the tests use to see that a closed pop-up is
    // really gone.
    QPointer<QWidget> popover;
    QPointer<ContactCardController> card;

    bool open(const platform::ABPerson &person, const QString &folder)
    {
        view.resize(300, 200);
        view.show();
        if (!QTest::qWaitForWindowExposed(&view))
            return false;
        // The factory has to be in place before the pop-up is shown, since the pop-up gets its
        // content from it. The folder is captured by value, so the card reads and saves in the
        // test's own address book even after open() has returned.
        helpers::setContactCardFactory([folder](const platform::ABPerson &p, QWidget *popup) -> QWidget * {
            return new ContactCardController(p, popup, folder);
        });
        popover = helpers::showInPopoverFromView(person, &view, Qt::BottomEdge, true);
        card = popover ? popover->findChild<ContactCardController *>() : nullptr;
        if (!card)
            return false;
        // A real mouse click and not a call of turnEdit(), so the tests go through the same button
        // a user presses. The same button saves when the card is in edit mode.
        QTest::mouseClick(card->editButton(), Qt::LeftButton);
        return card->isEditing();
    }
    // The factory is shared by the whole program; without this, later tests would get cards bound
    // to a folder that no longer exists.
    ~CardInPopup() { helpers::setContactCardFactory(nullptr); }
};

} // namespace

// A group of rows is followed by a separator only if it has at least one filled row. The bare
// contact therefore gives an empty list, and the full one gives five groups with exactly five
// separators, with no doubled separator where a group was left out.
TEST(ItemTableRows, ContactRowsGroupedWithSeparatorsOnlyAfterFilledGroups)
{
    const PSTContact::Ptr bare = item<PSTContact>(viewerStore().bareContact);
    ASSERT_TRUE(bare);
    EXPECT_TRUE(contactTableRows(*bare).isEmpty());

    const PSTContact::Ptr full = item<PSTContact>(viewerStore().fullContact);
    ASSERT_TRUE(full);
    const QList<MultiUseRow> rows = contactTableRows(*full);
    EXPECT_EQ(labels(rows), QStringList({"Title", "Company", "--", "E-mail", "--", "Business page",
                                         "Personal page", "--", "Business", "--", "Work", "--"}))
        << labels(rows).join(u'|').toStdString();
    // The address is put together from its parts: the street on a line of its own, then city and
    // postal code joined by a comma. Parts that were not set leave no empty line or stray comma.
    EXPECT_EQ(rowText(rows, QStringLiteral("Work")), QStringLiteral("1 Engine Way\nLondon, W1"));
    const ContactHeader header = contactHeader(*full);
    EXPECT_EQ(header.name, QStringLiteral("Ada Lovelace"));
    EXPECT_EQ(header.line2, QStringLiteral("Analytical Engines"));
}

TEST(ItemTableRows, OnlyWebPagesBecomeLinks)
{
    const struct {
        const char *text;
        const char *link; // nullptr: plain text
    } cases[] = {
        {"https://example.com/a", "https://example.com/a"},
        {"http://example.com", "http://example.com"},
        {"www.example.com", "http://www.example.com"},
        {"javascript:alert(1)", nullptr},
        {"file:///etc/passwd", nullptr},
        {"mailto:a@example.com", nullptr},
        {"pststrell://photo-1", nullptr},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        const MultiUseRow row = linkRow(QStringLiteral("L"), QString::fromUtf8(c.text));
        // The type held by the row is the proof: a plain QString has no styling and thus no link,
        // whereas a link is kept as AttributedString.
        if (!c.link) {
            EXPECT_TRUE(std::holds_alternative<QString>(row.text));
            continue;
        }
        const auto *styled = std::get_if<AttributedString>(&row.text);
        ASSERT_TRUE(styled);
        EXPECT_TRUE(styled->toHtml().contains(QString::fromUtf8(c.link))) << styled->toHtml().toStdString();
    }
}

// Loads an item of each kind into its viewer and compares the fields with what ViewerStore wrote.
// Viewers are used for several items in turn, since leftovers of the item shown before are the
// likeliest mistake in code that reuses its widgets.
TEST(ItemViewers, EachKindShowsItsFields)
{
    ViewerStore &s = viewerStore();
    {
        ContactViewController v;
        v.loadNewContact(item<PSTContact>(s.fullContact));
        ASSERT_TRUE(waitShown(&v));
        EXPECT_EQ(v.nameField()->text(), QStringLiteral("Ada Lovelace"));
        EXPECT_EQ(v.company1Field()->text(), QStringLiteral("Countess"));
        EXPECT_EQ(v.company2Field()->text(), QStringLiteral("Analytical Engines"));
        ASSERT_FALSE(v.photoView()->pixmap().isNull());
        // The pixel at (40, 40) lies outside the 40 by 40 source picture, so the check also needs
        // the view to have scaled the photo up. Wide limits leave room for what JPEG does to the
        // pure red.
        const QColor photo = v.photoView()->pixmap().toImage().pixelColor(40, 40);
        EXPECT_GT(photo.red(), 200);
        EXPECT_LT(photo.green(), 60);
        EXPECT_GT(v.dataTable()->numberOfRows(), 5);
        qtsupport::grab(&v, QStringLiteral("contact-viewer"));

        // Switching to a contact without a photo replaces the picture.
        v.loadNewContact(item<PSTContact>(s.bareContact));
        ASSERT_TRUE(waitShown(&v));
        EXPECT_EQ(v.nameField()->text(), QStringLiteral("Bob"));
        EXPECT_NE(v.photoView()->pixmap().toImage().pixelColor(40, 40), photo);
        EXPECT_EQ(v.dataTable()->numberOfRows(), 0);
    }
    {
        TaskViewController v;
        v.loadTask(item<PSTTask>(s.task));
        ASSERT_TRUE(waitShown(&v));
        EXPECT_EQ(v.subjectField()->text(), QStringLiteral("Finish the <b>report</b>"));
        // Checking the text alone would prove nothing, as a label returns its source string
        // whatever the format. With the default format QLabel would recognise the tags and show
        // bold type; plain text shows them as typed.
        EXPECT_EQ(v.subjectField()->textFormat(), Qt::PlainText);
        EXPECT_FALSE(v.checkImage()->text().isEmpty());
        // Labels come from the string table.
        EXPECT_EQ(rowText(v.dataTable()->tableData(), QStringLiteral("Owner:")), QStringLiteral("Grace"));
        EXPECT_TRUE(rowText(v.dataTable()->tableData(), QStringLiteral("Progress:")).startsWith(u"100"));
        EXPECT_EQ(rowText(v.dataTable()->tableData(), QStringLiteral("Status:")), QStringLiteral("Complete"));
        qtsupport::grab(&v, QStringLiteral("task-viewer"));
    }
    {
        NoteViewController v;
        v.loadNote(item<PSTNote>(s.note));
        ASSERT_TRUE(waitShown(&v));
        // toPlainText() drops real markup, so finding the tags here shows that the note was put in
        // as text and not parsed as HTML.
        EXPECT_TRUE(v.textView()->toPlainText().contains(QStringLiteral("<script>alert(1)</script>")));
        EXPECT_FALSE(v.noteIconView()->pixmap().isNull());
        qtsupport::grab(&v, QStringLiteral("note-viewer"));

        // The "show more" button follows the mouse and opens the categories, one a line.
        v.resize(500, 400);
        // Without this the check below would pass for the wrong reason: a child of a window that
        // is not shown is never visible, whatever its own state.
        v.show();
        EXPECT_FALSE(v.showMoreButton()->isVisible());
        // The enter event is sent straight to the viewer, so the test does not depend on where the
        // real mouse pointer is.
        QEnterEvent enter(QPointF(10, 10), QPointF(10, 10), QPointF(10, 10));
        QCoreApplication::sendEvent(&v, &enter);
        EXPECT_TRUE(v.showMoreButton()->isVisible());
        QWidget *popover = v.showCategories(v.showMoreButton());
        ASSERT_TRUE(popover);
        EXPECT_EQ(popover->findChild<QLabel *>(QStringLiteral("popoverTitle"))->text(),
                  QStringLiteral("Categories"));
        EXPECT_EQ(popover->findChild<QTextBrowser *>(QStringLiteral("popoverText"))->toPlainText(),
                  QStringLiteral("Errands\nHome\n"));
        popover->close();
        QEvent leave(QEvent::Leave);
        QCoreApplication::sendEvent(&v, &leave);
        EXPECT_FALSE(v.showMoreButton()->isVisible());
        v.loadNote(item<PSTNote>(s.bareNote));
        ASSERT_TRUE(waitShown(&v));
        // The anchor may be null; the pop-over is made all the same. This note has no categories,
        // so the fixed sentence appears in place of an empty list.
        popover = v.showCategories(nullptr);
        EXPECT_EQ(popover->findChild<QTextBrowser *>(QStringLiteral("popoverText"))->toPlainText(),
                  QStringLiteral("No categories assigned to this note."));
        popover->close();

        // The icon takes the note's colour: 4 is white, a number without a colour of its own yellow.
        const struct {
            uint32_t nid;
            QColor color;
        } colours[] = {
            {s.note, QColor(204, 255, 204)}, {s.bareNote, Qt::white}, {s.otherNote, QColor(255, 255, 204)}};
        // Each note goes through the same viewer, so the icon must be drawn anew for every load.
        // The colours are compared through rgb(), which leaves out alpha and the way a QColor
        // stores its value.
        for (const auto &c : colours) {
            v.loadNote(item<PSTNote>(c.nid));
            ASSERT_TRUE(waitShown(&v));
            EXPECT_EQ(v.noteIconView()->pixmap().toImage().pixelColor(6, 16).rgb(), c.color.rgb()) << c.nid;
        }
    }
    {
        JournalViewController v;
        v.loadJournalEntry(item<PSTJournal>(s.journal));
        ASSERT_TRUE(waitShown(&v));
        EXPECT_EQ(v.subjectField()->text(), QStringLiteral("Call with Alan"));
        EXPECT_FALSE(v.dateField()->text().isEmpty());
        // The journal spec in ViewerStore sets no duration, so the 30 comes from the spec's
        // default. Changing that default in the fixture would break this line.
        EXPECT_TRUE(v.durationField()->text().contains(u"30")) << v.durationField()->text().toStdString();
        EXPECT_EQ(rowText(v.dataTable()->tableData(), QStringLiteral("Companies")),
                  QStringLiteral("Bletchley"));
        EXPECT_TRUE(v.notesView()->toPlainText().contains(QStringLiteral("Talked about machines")));
        // The viewer itself is never shown in this block, so isVisible() would be false in any
        // case. isVisibleTo() asks whether the button would show if the viewer did.
        EXPECT_FALSE(v.attachmentsButton()->isVisibleTo(&v));
        qtsupport::grab(&v, QStringLiteral("journal-viewer"));

        // Notes without an RTF body still show, and the entry's attachments are listed.
        v.loadJournalEntry(item<PSTJournal>(s.plainJournal));
        ASSERT_TRUE(waitShown(&v));
        EXPECT_TRUE(v.notesView()->toPlainText().contains(QStringLiteral("Plain minutes of the visit")));
        EXPECT_TRUE(labels(v.dataTable()->tableData()).contains(QStringLiteral("==")));
        // The attachments arrive apart from the notes: loadShown may come while the button is
        // still loading, so the list can only be counted once that has ended.
        ASSERT_TRUE(qtsupport::waitFor([&] { return !v.attachmentsButton()->isLoading(); }));
        ASSERT_EQ(v.attachmentsButton()->attachments().size(), 1);
        EXPECT_EQ(
            v.attachmentsButton()->attachments()[0].toMap().value(QStringLiteral("url")).toUrl().fileName(),
            QStringLiteral("minutes.txt"));
        EXPECT_TRUE(v.attachmentsButton()->isVisibleTo(&v));
    }
}

// The viewers follow the content appearance and their font preferences while they show an item.
TEST(ItemViewers, AppearanceAndFontFollowThePreferences)
{
    ViewerStore &s = viewerStore();
    PSTPreferencesController *prefs = PSTPreferencesController::sharedController();
    // No item is loaded here. The viewer's palette has to follow the preference even while it is
    // empty.
    TaskViewController task;
    JournalViewController journal;
    journal.loadJournalEntry(item<PSTJournal>(s.journal));
    ASSERT_TRUE(waitShown(&journal));
    const QColor dark = PSTPreferencesController::darkPalette().color(QPalette::Base);
    prefs->setContentMode(2);
    // There is no wait between the change and the check: the viewers must have taken over the new
    // palette by the time setContentMode() returns.
    EXPECT_EQ(task.palette().color(QPalette::Base), dark);
    EXPECT_EQ(journal.notesView()->palette().color(QPalette::Base), dark);
    prefs->setContentMode(0);
    EXPECT_NE(task.palette().color(QPalette::Base), dark);
    EXPECT_NE(journal.notesView()->palette().color(QPalette::Base), dark);

    // Two changes in a row grow the notes by each difference, not by the sum.
    const auto notesSize = [&] {
        // Takes the size from the first piece of text in the first paragraph. It is read from the
        // document and not from the widget's font, because text with formats of its own does not
        // follow the widget.
        return journal.notesView()->document()->begin().begin().fragment().charFormat().font().pointSizeF();
    };
    const double before = notesSize();
    // A font set in pixels reports a point size of -1. The sums below would make no sense then, so
    // the test stops here.
    ASSERT_GT(before, 0);
    prefs->setFontIncreaseForJournal(2);
    EXPECT_DOUBLE_EQ(notesSize(), before + 2);
    // From 2 to 5 the text must grow by the difference of 3. Adding the new value on top of the
    // old one would end at 7 above the start, and the return to 0 would then miss the first size.
    prefs->setFontIncreaseForJournal(5);
    EXPECT_DOUBLE_EQ(notesSize(), before + 5);
    prefs->setFontIncreaseForJournal(0);
    EXPECT_DOUBLE_EQ(notesSize(), before);
}

// Follows a list from loading to each member's pop-over, then the buttons that come and go with
// the mouse, and last the column widths. The three ways to name a member matter throughout: a
// contact (kind 3), a nested list (2) and a one-off address (1).
TEST(ItemViewers, DistributionListMembersOfEachKind)
{
    ViewerStore &s = viewerStore();
    // Members are found in the files of the outline.
    const TreeNode::Ptr node = TreeNode::initWithPSTFile(sharedFile());
    FolderTreeContent::shared().addNode(node);
    DistListViewController v;
    v.loadNewList(item<PSTDistList>(s.list));
    ASSERT_TRUE(waitShown(&v));
    EXPECT_EQ(v.nameField()->text(), QStringLiteral("Team"));
    // A copy, used to the end of the test. It stays valid after the viewer loads other lists, and
    // fits its rows again once "Team" is loaded a second time.
    const QList<PSTDistList::Member> members = v.members();
    QStringList names;
    for (const auto &m : members)
        names << QStringLiteral("%1:%2").arg(m.kind).arg(m.display);
    // The unreadable member is left out; the others keep their kinds.
    EXPECT_EQ(v.memberTable()->topLevelItemCount(), members.size());
    EXPECT_TRUE(names.contains(QStringLiteral("3:Ada Lovelace"))) << names.join(u'|').toStdString();
    EXPECT_TRUE(names.contains(QStringLiteral("2:Inner"))) << names.join(u'|').toStdString();
    EXPECT_TRUE(names.contains(QStringLiteral("1:Eve"))) << names.join(u'|').toStdString();
    // The third member points at a message that is not in the file. Its one-off form, kept at the
    // same position of the second list, still gives it a row, but as kind 1 like a typed address.
    EXPECT_TRUE(names.contains(QStringLiteral("1:Ghost"))) << names.join(u'|').toStdString();
    EXPECT_EQ(v.memberCountField()->text(), QStringLiteral("%1 members").arg(members.size()));
    qtsupport::grab(&v, QStringLiteral("distlist-viewer"));

    for (int row = 0; row < members.size(); ++row) {
        SCOPED_TRACE(names.value(row).toStdString());
        // What opens depends on the member's kind. A one-off address has no message behind it and
        // gets a fixed text; a contact or a nested list is looked up in the outline's files and
        // shown in a new viewer inside the pop-over.
        QWidget *popover = v.showDetailForMember(row);
        if (members[row].kind == PSTDistList::Member::OneOff) {
            ASSERT_TRUE(popover);
            EXPECT_EQ(popover->findChild<QLabel *>()->text(),
                      QStringLiteral("This entry has no further\ninformation"));
            popover->close();
        } else {
            // Each member opens in a viewer of the pop-over's own.
            ASSERT_TRUE(popover);
            auto *viewer = popover->findChild<ItemViewerBase *>();
            ASSERT_TRUE(viewer);
            // The viewer in the pop-over loads on its own time, so the name is polled for. Only
            // one of the two casts succeeds, and the name tells that the right member was opened.
            EXPECT_TRUE(qtsupport::waitFor([&] {
                auto *c = qobject_cast<ContactViewController *>(viewer);
                auto *l = qobject_cast<DistListViewController *>(viewer);
                return (c && c->nameField()->text() == members[row].display) ||
                       (l && l->nameField()->text() == members[row].display);
            }));
            popover->close();
        }
    }
    // A member whose file has left the outline opens nothing.
    FolderTreeContent::shared().removeNode(node);
    for (int row = 0; row < members.size(); ++row) {
        if (members[row].kind != PSTDistList::Member::OneOff) {
            EXPECT_EQ(v.showDetailForMember(row), nullptr);
        }
    }
    // One past the last row: an index outside the list gives null and opens nothing.
    EXPECT_EQ(v.showDetailForMember(int(members.size())), nullptr);

    v.loadNewList(item<PSTDistList>(s.nestedList));
    ASSERT_TRUE(waitShown(&v));
    EXPECT_EQ(v.memberCountField()->text(), QStringLiteral("1 members"));

    // The information button shows while the mouse is over the list and opens its notes (as
    // text); it goes with the pop-over.
    v.loadNewList(item<PSTDistList>(s.list));
    ASSERT_TRUE(waitShown(&v));
    v.resize(600, 400);
    v.show();
    EXPECT_FALSE(v.infoButton()->isVisible());
    QEnterEvent enter(QPointF(10, 10), QPointF(10, 10), QPointF(10, 10));
    QCoreApplication::sendEvent(&v, &enter);
    EXPECT_TRUE(v.infoButton()->isVisible());
    QWidget *notes = v.showNotes();
    ASSERT_TRUE(notes);
    EXPECT_TRUE(notes->findChild<QTextBrowser *>(QStringLiteral("popoverText"))
                    ->toPlainText()
                    .contains(QStringLiteral("Meets on <b>Mondays</b>")));
    notes->close();
    // Closing only starts the pop-over's end. The button goes a little later, so this has to wait
    // rather than look once.
    EXPECT_TRUE(qtsupport::waitFor([&] { return !v.infoButton()->isVisible(); }));
    // The member button shows at the end of the row the mouse is over, and opens its pop-over.
    v.trackMemberRow(1);
    EXPECT_TRUE(v.memberButton()->isVisible());
    // Compares the vertical centres, which fails if the button is placed by a fixed row height or
    // stays at the row it was on before.
    EXPECT_EQ(v.memberButton()->geometry().center().y(),
              v.memberTable()->visualItemRect(v.memberTable()->topLevelItem(1)).center().y());
    qtsupport::grab(&v, QStringLiteral("distlist-hovered-member"));
    const int oneOff =
        int(std::find_if(members.begin(), members.end(),
                         [](const PSTDistList::Member &m) { return m.kind == PSTDistList::Member::OneOff; }) -
            members.begin());
    // If no member were a one-off, find_if would return the end and the index would equal the
    // size. This keeps such an index from being used.
    ASSERT_LT(oneOff, members.size());
    v.trackMemberRow(oneOff);
    v.memberButton()->click();
    QWidget *noData = nullptr; // the one open (closed ones wait for their deletion)
    // The pop-overs closed in the loop above are still children of the viewer until Qt deletes
    // them, so taking the first one found by name could give a dead one. Only the visible one
    // counts.
    for (QWidget *w : v.findChildren<QWidget *>(QStringLiteral("memberPopover")))
        noData = w->isVisible() ? w : noData;
    ASSERT_TRUE(noData);
    EXPECT_EQ(noData->findChild<QLabel *>()->text(),
              QStringLiteral("This entry has no further\ninformation"));
    noData->close();
    v.trackMemberRow(-1);
    EXPECT_FALSE(v.memberButton()->isVisible());
    // The mouse leaving the table takes the button away.
    v.trackMemberRow(0);
    QEvent leaveTable(QEvent::Leave);
    // In a scrolling widget such as QTreeWidget the viewport gets the mouse events, so the leave
    // event goes there and not to the table itself.
    QCoreApplication::sendEvent(v.memberTable()->viewport(), &leaveTable);
    EXPECT_FALSE(v.memberButton()->isVisible());
    // The Name column is wide enough for the names; the Address column takes the rest. A width
    // the user gives the Name column stays.
    QTreeWidget *table = v.memberTable();
    QHeaderView *header = table->header();
    // The two columns must fill the visible width exactly. The wait lets the layout settle after
    // show() and resize().
    ASSERT_TRUE(qtsupport::waitFor(
        [&] { return header->sectionSize(0) + header->sectionSize(1) == table->viewport()->width(); }));
    for (const PSTDistList::Member &m : members) {
        SCOPED_TRACE(m.display.toStdString());
        // What a name needs is its text width, the small icon in front of it and 8 pixels of
        // space. Were the column narrower, the name would be cut short.
        EXPECT_LT(table->fontMetrics().horizontalAdvance(m.display) +
                      table->style()->pixelMetric(QStyle::PM_SmallIconSize) + 8,
                  header->sectionSize(0));
    }
    EXPECT_GT(header->sectionSize(1), header->sectionSize(0));
    qtsupport::grab(&v, QStringLiteral("distlist-columns"));
    // Stands for the user dragging the column edge. When the viewer then grows to 700, all of the
    // extra width must go to the Address column: it gets the viewport's width less 90.
    header->resizeSection(0, 90);
    v.resize(700, 400);
    EXPECT_TRUE(qtsupport::waitFor(
        [&] { return header->sectionSize(0) + header->sectionSize(1) == table->viewport()->width(); }));
    EXPECT_EQ(header->sectionSize(0), 90);
}

// Walks all folders of two real files and shows each item of a known kind. The fields are hardly
// looked at; the point is that every load ends with its loadShown signal, whatever the real data
// contains.
TEST(ItemViewers, RealFilesShowEveryItem)
{
    REQUIRE_REAL_FIXTURES();
    for (const QString &name : {QStringLiteral("contacts-72.pst"), QStringLiteral("mixed-items.pst")}) {
        SCOPED_TRACE(name.toStdString());
        QString path;
        for (const QString &p : modeltest::realFiles()) {
            if (p.endsWith(u'/' + name))
                path = p;
        }
        ASSERT_FALSE(path.isEmpty());
        const PSTFile::Ptr file = openFile(path);
        ASSERT_TRUE(file);
        const PSTFileHandle::Ptr handle = file->_file();
        ASSERT_TRUE(handle);
        // One viewer of each kind serves the whole file, so every item also has to replace the one
        // shown before it.
        ContactViewController contacts;
        DistListViewController lists;
        TaskViewController tasks;
        NoteViewController notes;
        JournalViewController journals;
        int shown = 0;
        // Every folder of the file, breadth first.
        QList<uint32_t> folders{0x122}; // the root folder
        while (!folders.isEmpty()) {
            const uint32_t nid = folders.takeFirst();
            // A folder that cannot be opened is passed over, and with it the folders below it,
            // because their ids would have come from its record.
            PstFolderPtr record = PSTClass::openFolderFromPst(handle->pst(), nid, true, false);
            if (!record)
                continue;
            for (uint32_t i = 0; i < record->subfolder_count; ++i)
                folders << record->subfolder_nids[i];
            for (uint32_t i = 0; i < record->message_count; ++i) {
                // The folder's nid goes along as the item's parent. Kinds outside the five below,
                // mail for instance, match no cast; `viewer` stays null and they are not counted.
                PSTItem::Ptr it = PSTItem::itemWithPSTFile(file, record->message_nids[i], nid);
                ItemViewerBase *viewer = nullptr;
                if (auto c = std::dynamic_pointer_cast<PSTContact>(it)) {
                    contacts.loadNewContact(c);
                    viewer = &contacts;
                } else if (auto l = std::dynamic_pointer_cast<PSTDistList>(it)) {
                    lists.loadNewList(l);
                    viewer = &lists;
                } else if (auto t = std::dynamic_pointer_cast<PSTTask>(it)) {
                    tasks.loadTask(t);
                    viewer = &tasks;
                } else if (auto n = std::dynamic_pointer_cast<PSTNote>(it)) {
                    notes.loadNote(n);
                    viewer = &notes;
                } else if (auto j = std::dynamic_pointer_cast<PSTJournal>(it)) {
                    journals.loadJournalEntry(j);
                    viewer = &journals;
                }
                if (viewer) {
                    // Waiting before the next load keeps a later item from overtaking this one, so
                    // each item must really be shown.
                    ASSERT_TRUE(waitShown(viewer));
                    ++shown;
                }
            }
        }
        // Without this the test would pass on a file in which the walk found nothing at all.
        EXPECT_GT(shown, 0);
        if (name.startsWith(u"contacts")) {
            EXPECT_FALSE(contacts.nameField()->text().isEmpty());
        }
    }
}

// Opens a window for each kind and the contact twice. The arrays run side by side: window, title
// and kind at the same index belong together, and indices 1 and 5 are used below for the contact
// and the journal.
TEST(ItemWindows, EachKindOpensInWindowsOfItsOwn)
{
    ViewerStore &s = viewerStore();
    // Guarded pointers, since a window deletes itself after it is closed. A pointer turning null
    // is how the test sees that a window is gone.
    QPointer<ItemWindowController> windows[] = {
        ContactWindowController::initWindowWithContact(item<PSTContact>(s.fullContact)),
        ContactWindowController::initWindowWithContact(item<PSTContact>(s.fullContact)),
        DistListWindowController::initWindowWithDistList(item<PSTDistList>(s.list)),
        TaskWindowController::initWithTask(item<PSTTask>(s.task)),
        NoteWindowController::initWindowWithNote(item<PSTNote>(s.note)),
        JournalWindowController::initWithJournalEntry(item<PSTJournal>(s.journal)),
    };
    const char *titles[] = {"Contact - Ada Lovelace",
                            "Contact - Ada Lovelace",
                            "Distribution List - Team",
                            "Task - Finish the <b>report</b>",
                            "Note - ",
                            "Journal - Call with Alan"};
    // The font commands use this to find out which kind of item the active window shows, and with
    // it which font preference to change.
    const int kinds[] = {FontChangeSegment::Contact, FontChangeSegment::Contact, FontChangeSegment::DistList,
                         FontChangeSegment::Task,    FontChangeSegment::Note,    FontChangeSegment::Journal};
    for (int i = 0; i < 6; ++i) {
        ASSERT_TRUE(windows[i]);
        EXPECT_TRUE(windows[i]->windowTitle().startsWith(QString::fromUtf8(titles[i])))
            << windows[i]->windowTitle().toStdString();
        EXPECT_EQ(PSTItem::activeItemTypeForWindow(windows[i]), kinds[i]);
    }
    // Opening the same contact again makes a second window with its own viewer; it does not bring
    // the first one forward.
    EXPECT_NE(windows[0]->viewer(), windows[1]->viewer());
    // One window closes while its load is still on its way; the other copy still shows its item.
    windows[0]->close();
    EXPECT_TRUE(qtsupport::waitFor([&] { return windows[0].isNull(); }));
    auto *contact = static_cast<ContactWindowController *>(windows[1].data());
    EXPECT_TRUE(qtsupport::waitFor([&] {
        return contact->contactViewController()->nameField()->text() == QStringLiteral("Ada Lovelace");
    }));
    auto *journal = static_cast<JournalWindowController *>(windows[5].data());
    EXPECT_TRUE(
        qtsupport::waitFor([&] { return journal->journalViewController()->loadedJournal() != nullptr; }));
    qtsupport::grab(contact, QStringLiteral("contact-window"));
    for (int i = 1; i < 6; ++i)
        windows[i]->close();
    EXPECT_TRUE(qtsupport::waitFor([&] {
        for (const auto &w : windows) {
            if (w)
                return false;
        }
        return true;
    }));
}

// Prints all five kinds at the same time and reads the PDF files back. The jobs must not mix up
// their pages, their names or their files.
TEST(ItemPrinting, EachKindPrintsItsFields)
{
    ViewerStore &s = viewerStore();
    PdfPrinting pdf;
    ContactViewController contact;
    DistListViewController list;
    TaskViewController task;
    NoteViewController note;
    JournalViewController journal;
    contact.loadNewContact(item<PSTContact>(s.fullContact));
    list.loadNewList(item<PSTDistList>(s.list));
    task.loadTask(item<PSTTask>(s.task));
    note.loadNote(item<PSTNote>(s.note));
    journal.loadJournalEntry(item<PSTJournal>(s.journal));
    // All five loads run side by side and may end in any order. Each print command needs its item,
    // so nothing is printed until every viewer has one.
    ASSERT_TRUE(qtsupport::waitFor([&] {
        return contact.loadedContact() && list.loadedList() && task.loadedTask() && note.loadedNote() &&
               journal.loadedJournal();
    }));

    const struct {
        std::function<void()> print;
        ItemViewerBase *viewer;
        QStringList expected;
    } cases[] = {
        {[&] { contact.printContact(); },
         &contact,
         {"Ada Lovelace", "Analytical Engines", "ada@example.com"}},
        {[&] { list.printList(); }, &list, {"Team", "Eve", "eve@example.com"}},
        {[&] { task.printTask(); }, &task, {"Finish the <b>report</b>", "Grace", "Task notes"}},
        {[&] { note.printNote(); }, &note, {"Buy milk", "<script>alert(1)</script>"}},
        {[&] { journal.printJournalEntry(); },
         &journal,
         {"Call with Alan", "Bletchley", "Talked about machines"}},
    };
    // All five at once: each job keeps to its own page.
    std::vector<std::unique_ptr<QSignalSpy>> finished;
    for (const auto &c : cases) {
        // printStarted hands out the job. It is sent while the print command runs, which is why it
        // can be counted right after the call without a wait.
        QSignalSpy started(c.viewer, &ItemViewerBase::printStarted);
        c.print();
        ASSERT_EQ(started.size(), 1);
        // The spy has to sit on the job before the event loop runs again; a quick job could
        // otherwise finish unseen.
        finished.push_back(std::make_unique<QSignalSpy>(started.at(0).at(0).value<ItemPrintJob *>(),
                                                        &ItemPrintJob::finished));
    }
    for (const auto &spy : finished) {
        ASSERT_TRUE(qtsupport::waitFor([&] { return spy->size() == 1; }, 30000));
        EXPECT_TRUE(spy->at(0).at(0).toBool());
    }
    ASSERT_EQ(pdf.files.size(), 5);
    QStringList texts;
    for (const QString &f : pdf.files)
        texts << pdfText(f);
    for (const auto &c : cases) {
        for (const QString &e : c.expected) {
            int found = 0;
            // The files come in the order the jobs reached the printer, which may differ from the
            // order of `cases`. So each expected text is looked for in every page, and not at its
            // own index.
            for (const QString &t : texts)
                found += t.contains(e) ? 1 : 0;
            EXPECT_GE(found, 1) << e.toStdString();
        }
    }
    // Five different pages, not one page five times.
    QStringList distinct = texts;
    distinct.removeDuplicates();
    EXPECT_EQ(distinct.size(), 5);
    // Of all five pages only the journal's has these words, and only once, although the entry
    // keeps them both as plain body and as RTF.
    EXPECT_EQ(texts.join(QString()).count(QStringLiteral("Talked about machines")), 1);
    // Each job is named after its item (the suggested file name of "Print to PDF").
    for (const char *name : {"Ada Lovelace", "Team", "Finish the <b>report<-b>", "Call with Alan"})
        EXPECT_TRUE(pdf.documentNames.contains(QString::fromUtf8(name))) << name;
    // Traced: the slash becomes "-", the tab and the run of line ends with the blank after it each
    // become one space, and the blanks at both ends go. That leaves "a-b c d".
    EXPECT_EQ(ItemPrintJob::documentNameFor(QStringLiteral(" a/b\tc\n\r d ")), QStringLiteral("a-b c d"));
    // A long subject is cut to 100 characters.
    EXPECT_EQ(ItemPrintJob::documentNameFor(QString(300, u'x')).size(), 100);
}

// A single appointment "Dentist" at "Main Street" and the Monday series "Standup" whose 13 May
// occurrence moved to Tuesday 14 May, 11:00 Berlin time, as "Moved standup".
struct StandupCalendar {
    appointment_test::Calendar cal;
    PSTAppointment::Ptr single, series;
    // `moved` is the occurrence that was put on another day. Both entries are only set once open()
    // has returned true.
    PSTAppointment::EntryPtr singleEntry, moved;

    bool open(const QString &tag)
    {
        namespace at = appointment_test;
        namespace rt = recurrence_test;
        const QTimeZone berlin("Europe/Berlin");
        pf::AppointmentSpec dentist =
            at::single("Dentist", at::at(berlin, 2024, 5, 6, 9), at::at(berlin, 2024, 5, 6, 10));
        dentist.location = "Main Street";
        const pf::Message &dentistMessage = cal.add(dentist);
        // 6 May 2024 is a Monday, so the weekly series up to 27 May falls on 6, 13, 20 and 27 May
        // before the change below.
        pf::RecurrenceSpec mondays = rt::endsOn(rt::weekly(QDate(2024, 5, 6), 0x02, 1), QDate(2024, 5, 27));
        // A moved occurrence appears in both lists: the day it left, 13 May, counts as deleted,
        // and the day it went to, 14 May, as modified. The exception added below supplies the new
        // times and the subject. The series then runs on 6, 14, 20 and 27 May.
        mondays.deletedDates = {rt::minutesOf(QDate(2024, 5, 13))};
        mondays.modifiedDates = {rt::minutesOf(QDate(2024, 5, 14))};
        const pf::AppointmentSpec standup = at::series("Standup", mondays, berlin);
        pf::Message &standupMessage = cal.add(standup);
        at::exception(standupMessage, standup, "Moved standup", at::at(berlin, 2024, 5, 13, 9),
                      at::at(berlin, 2024, 5, 14, 11), at::at(berlin, 2024, 5, 14, 12));
        // Both messages are added before the calendar is opened, and the appointments are fetched
        // after it. Asking for them earlier would find no file to read from.
        if (!cal.open(tag))
            return false;
        single = cal.appointment(dentistMessage);
        series = cal.appointment(standupMessage);
        if (!single || !series)
            return false;
        // The range covers the whole of May in Berlin time, and so the single appointment as well
        // as each day of the series.
        const QDateTime from = at::at(berlin, 2024, 5, 1, 0), to = at::at(berlin, 2024, 6, 1, 0);
        singleEntry = single->occurrences(from, to).value(0);
        for (const PSTAppointment::EntryPtr &e : series->occurrences(from, to))
            if (e->occurrence_instance_subject() == u"Moved standup")
                moved = e;
        return singleEntry && moved;
    }
};

// An appointment prints the page of what its viewer shows; a journal entry lists its attachments.
TEST(ItemPrinting, AppointmentPagesAndJournalAttachments)
{
    // Fixes the time zone for display, so the result does not depend on the zone of the machine
    // running the test.
    const appointment_test::DisplayZone display("Europe/Berlin");
    StandupCalendar cal;
    ASSERT_TRUE(cal.open(QStringLiteral("printing")));
    const PSTAppointment::EntryPtr moved = cal.moved;

    PdfPrinting pdf;
    AppointmentViewController viewer;
    viewer.makeViewForWindow();
    // Prints what the viewer shows now and returns the text of the newest PDF file. Each call
    // waits for its job, so the last file is always the one just made. A job that fails gives an
    // empty text, on which the checks for expected words fail.
    const auto print = [&] {
        ItemPrintJob *job = viewer.printCalendarEntry();
        bool printed = false;
        return waitJob(job, &printed) && printed ? pdfText(pdf.files.value(pdf.files.size() - 1)) : QString();
    };
    // A single appointment prints its single-instance page whatever the segment says.
    viewer.showOccurrence();
    viewer.loadOccurrence(cal.singleEntry);
    const QString singleText = print();
    EXPECT_TRUE(singleText.contains(u"Dentist")) << singleText.toStdString();
    EXPECT_TRUE(singleText.contains(u"Main Street"));
    // An occurrence of a series: the occurrence's page, or the series' with "Series" selected.
    viewer.showOccurrence();
    viewer.loadOccurrence(moved);
    // Segment 1 is the occurrence and 0 the series. Printing follows this choice, so it is checked
    // before each of the two pages is made.
    ASSERT_EQ(viewer.selectedSegment(), 1);
    const QString occurrenceText = print();
    EXPECT_TRUE(occurrenceText.contains(u"Moved standup")) << occurrenceText.toStdString();
    viewer.showSeries();
    ASSERT_EQ(viewer.selectedSegment(), 0);
    const QString seriesText = print();
    EXPECT_TRUE(seriesText.contains(u"Standup")) << seriesText.toStdString();
    // "Moved" appears only in the subject of the changed occurrence. Its absence shows that the
    // page was made from the series, which the word "Standup" before it could not show in a
    // stricter sense than a text match.
    EXPECT_FALSE(seriesText.contains(u"Moved"));

    // The journal page lists the file names of the attachments its button holds.
    JournalViewController journal;
    journal.loadJournalEntry(item<PSTJournal>(viewerStore().plainJournal));
    // The page takes the file names from the button, so it is not enough that the entry is loaded:
    // the attachments must have arrived before printing starts.
    ASSERT_TRUE(qtsupport::waitFor([&] {
        return journal.loadedJournal() && !journal.attachmentsButton()->isLoading() &&
               !journal.attachmentsButton()->attachments().isEmpty();
    }));
    QSignalSpy started(&journal, &ItemViewerBase::printStarted);
    journal.printJournalEntry();
    ASSERT_EQ(started.size(), 1);
    bool printed = false;
    ASSERT_TRUE(waitJob(started.at(0).at(0).value<ItemPrintJob *>(), &printed));
    EXPECT_TRUE(printed);
    const QString journalText = pdfText(pdf.files.last());
    EXPECT_TRUE(journalText.contains(u"minutes.txt")) << journalText.toStdString();
    EXPECT_TRUE(journalText.contains(u"Plain minutes of the visit"));
}

// The appointment window of each opener: "Open This Occurrence" and "Open Series" of the
// calendar's popup, and a whole appointment (a double click). Each is titled by what it shows, is
// an appointment window to the font commands, prints through its print item, and shows its dates
// again in a newly chosen time zone.
TEST(ItemWindows, AppointmentWindowOfEachOpener)
{
    const appointment_test::DisplayZone display("Europe/Berlin");
    PSTPreferencesController *prefs = PSTPreferencesController::sharedController();
    // The preferences are shared by all tests; this gives a known start, whatever zone was chosen
    // before.
    prefs->setDefaultTimezone();
    StandupCalendar cal;
    ASSERT_TRUE(cal.open(QStringLiteral("appointment-windows")));

    AppointmentViewController popup;
    popup.loadOccurrence(cal.moved);
    // The popup's command returns nothing, so the new window is found by comparing the program's
    // top-level widgets before and after the call. Null means that no appointment window appeared.
    const auto opened = [](const std::function<void()> &open) -> AppointmentWindowController * {
        const QWidgetList before = QApplication::topLevelWidgets();
        open();
        for (QWidget *w : QApplication::topLevelWidgets())
            if (!before.contains(w))
                if (auto *window = qobject_cast<AppointmentWindowController *>(w))
                    return window;
        return nullptr;
    };
    struct Case {
        // Guarded, so that the end of the test can tell when a closed window has been deleted.
        QPointer<AppointmentWindowController> window;
        const char *title;
        int segment;
    } cases[] = {
        {opened([&] { popup.openEventOnNewWindowAsSeries(false); }), "Appointment - Moved standup", 1},
        {opened([&] { popup.openEventOnNewWindowAsSeries(true); }), "Appointment - Standup", 0},
        {AppointmentWindowController::initWithAppointment(cal.single), "Appointment - Dentist", 0},
    };
    for (const Case &c : cases) {
        ASSERT_TRUE(c.window) << c.title;
        AppointmentViewController *viewer = c.window->appointmentViewController();
        EXPECT_EQ(c.window->windowTitle(), QString::fromUtf8(c.title));
        // The title is checked against the viewer's own subject as well as the expected text, so
        // the window cannot be titled after the series while it shows the occurrence.
        EXPECT_EQ(QStringLiteral("Appointment - ") + viewer->subjectText(), QString::fromUtf8(c.title));
        EXPECT_EQ(viewer->selectedSegment(), c.segment) << c.title;
        EXPECT_TRUE(viewer->runningInWindow());
        EXPECT_FALSE(viewer->jumpButtonVisible());
        EXPECT_EQ(PSTItem::activeItemTypeForWindow(c.window), FontChangeSegment::Appointment);
    }
    EXPECT_TRUE(cases[2].window->openedForAppointment());
    qtsupport::grab(cases[0].window, QStringLiteral("appointment-window"));

    // The print item prints what the window shows.
    PdfPrinting pdf;
    // One occurrence and the single appointment. Each job is waited for before the next starts, so
    // here the order of the files is certain and can be compared below.
    for (int i : {0, 2}) {
        QSignalSpy started(cases[i].window->appointmentViewController(),
                           &AppointmentViewController::printStarted);
        cases[i].window->printAction()->trigger();
        ASSERT_EQ(started.size(), 1);
        bool printed = false;
        ASSERT_TRUE(waitJob(started.at(0).at(0).value<ItemPrintJob *>(), &printed));
        EXPECT_TRUE(printed);
    }
    ASSERT_EQ(pdf.files.size(), 2);
    EXPECT_EQ(pdf.documentNames, QStringList({QStringLiteral("Moved standup"), QStringLiteral("Dentist")}));
    const QString occurrencePage = pdfText(pdf.files[0]), dentistPage = pdfText(pdf.files[1]);
    EXPECT_TRUE(occurrencePage.contains(u"Moved standup")) << occurrencePage.toStdString();
    EXPECT_TRUE(dentistPage.contains(u"Dentist")) << dentistPage.toStdString();
    EXPECT_TRUE(dentistPage.contains(u"Main Street"));

    // A new time zone: the occurrence (11:00 in Berlin) and the appointment (9:00) show in UTC.
    const auto startOf = [](AppointmentWindowController *w) {
        const AppointmentViewController *viewer = w->appointmentViewController();
        const QList<AppointmentViewController::Row> &rows =
            viewer->currentTab() == 1 ? viewer->occurrenceRows() : viewer->seriesRows();
        for (const AppointmentViewController::Row &row : rows)
            if (row.labelKey == u"calstart")
                return row.text;
        return QString();
    };
    EXPECT_TRUE(startOf(cases[0].window).contains(u"11:00")) << startOf(cases[0].window).toStdString();
    EXPECT_TRUE(startOf(cases[2].window).contains(u"9:00")) << startOf(cases[2].window).toStdString();
    using Zone = PSTPreferencesOther::ZoneItem;
    // In May, Berlin is two hours ahead of UTC, so 11:00 becomes 9:00 and 9:00 becomes 7:00.
    // Neither new time is contained in the old text, so the waits below cannot succeed before the
    // windows have changed.
    PSTPreferencesOther::chooseTimezone(prefs, Zone{Zone::Utc, QString()});
    EXPECT_TRUE(qtsupport::waitFor([&] { return startOf(cases[0].window).contains(u"9:00"); }))
        << startOf(cases[0].window).toStdString();
    EXPECT_TRUE(qtsupport::waitFor([&] { return startOf(cases[2].window).contains(u"7:00"); }))
        << startOf(cases[2].window).toStdString();
    EXPECT_EQ(cases[0].window->windowTitle(), QStringLiteral("Appointment - Moved standup"));
    // Showing the dates again must not reset the window: the chosen segment and the title have to
    // survive the change of zone.
    EXPECT_EQ(cases[0].window->appointmentViewController()->selectedSegment(), 1);
    EXPECT_EQ(cases[2].window->windowTitle(), QStringLiteral("Appointment - Dentist"));

    for (const Case &c : cases)
        c.window->close();
    EXPECT_TRUE(qtsupport::waitFor([&] {
        return std::all_of(std::begin(cases), std::end(cases),
                           [](const Case &c) { return c.window.isNull(); });
    }));
}

// A print page runs no script and fetches nothing from outside: not the web, not a file.
TEST(ItemPrinting, PagesRunNoScriptAndFetchNothing)
{
    // A server of the test's own, used only for its list of requests. Any attempt of the page to
    // load something over the network would leave an entry there.
    LocalWebServer server(LocalWebServer::Http);
    ASSERT_TRUE(server.start()) << server.error().toStdString();
    QTemporaryDir dir;
    const QString local = dir.filePath(QStringLiteral("local.png"));
    QImage(4, 4, QImage::Format_RGB32).save(local);
    // The page tries several ways out at once: a script that changes the text and asks for a
    // picture, a picture from the web, one from the disk, and a style sheet.
    const QString page = QStringLiteral("<html><body><p id=\"x\">static text</p>"
                                        "<script>document.getElementById('x').textContent = 'scripted';"
                                        "new Image().src = '%1/from-script.png';</script>"
                                        "<img src=\"%1/remote.png\"><img src=\"%2\">"
                                        "<link rel=\"stylesheet\" href=\"%1/style.css\"></body></html>")
                             .arg(server.baseUrl(), QUrl::fromLocalFile(local).toString());
    PdfPrinting pdf;
    QWidget viewer;
    bool printed = false;
    // The job is given a function that returns the page, not the page itself. Any widget will do
    // as the viewer; its kind does not matter to the job.
    ASSERT_TRUE(waitJob(ItemPrintJob::start(&viewer, [page] { return page; }), &printed));
    ASSERT_TRUE(printed);
    const QString text = pdfText(pdf.files.value(0));
    // Shows first that the page was printed at all. Without it, an empty PDF would pass the check
    // that the script's text is absent.
    EXPECT_TRUE(text.contains(u"static text")) << text.toStdString();
    EXPECT_FALSE(text.contains(u"scripted"));
    // Lets the server take up connections that are still waiting, so a late request is not missed
    // by the check.
    QCoreApplication::processEvents();
    EXPECT_TRUE(server.requests().isEmpty()) << server.requests().value(0).toString().toStdString();
}

// Applies the two decorators to small pages without printing. A decorator rewrites the
// placeholders in the HTML into numbered picture addresses and puts the bytes of each picture into
// `images` under the matching name.
TEST(ItemPrinting, PageImagesAreOnlyTheOnesThePageAsksFor)
{
    ItemPrintJob::PageImages images;
    QString html = QStringLiteral("<table><tr><td><img name=\"veltrane_contact_icon\" src=\"\"></td></tr>"
                                  "<tr><td><img name=\"veltrane_list_icon\" src=\"\"></td></tr></table>"
                                  "<p><img src=\"mine.png\" name=\"user\"></p>");
    ItemPrintJob::memberIconsDecorator()(html, images);
    // The numbers are compared with each other and not with fixed values, since the counter goes
    // on from page to page and earlier print jobs have moved it.
    const QRegularExpression url(QStringLiteral("pststrell://photo-(\\d+)"));
    QList<int> numbers;
    for (auto it = url.globalMatch(html); it.hasNext();)
        numbers << it.next().captured(1).toInt();
    ASSERT_EQ(numbers.size(), 2);
    EXPECT_EQ(numbers[1], numbers[0] + 1);
    // A picture that belongs to the user's own text has none of the reserved names and must come
    // through unchanged.
    EXPECT_TRUE(html.contains(QStringLiteral("<img src=\"mine.png\" name=\"user\">")));
    EXPECT_EQ(html.count(QStringLiteral("height=\"16\"")), 2);
    ASSERT_EQ(images.size(), 2);
    // The name in the address and the key in `images` must agree, and the bytes must be a readable
    // PNG; otherwise the printed page would show a gap.
    EXPECT_FALSE(QImage::fromData(images.value(QStringLiteral("photo-%1").arg(numbers[0])), "PNG").isNull());
    EXPECT_FALSE(QImage::fromData(images.value(QStringLiteral("photo-%1").arg(numbers[1])), "PNG").isNull());

    // A contact photo goes into its cell; the contact counter is apart from the list counter.
    QString page = QStringLiteral("<table><tr><td id=\"veltrane_from_photo\" style=\"x\"></td></tr></table>");
    QImage photo(10, 10, QImage::Format_RGB32);
    photo.fill(Qt::blue);
    // A copy of the page before it is changed. Each of the two gets its own photo number, so pages
    // printed at the same time do not take each other's picture.
    QString second = page;
    ItemPrintJob::contactPhotoDecorator(photo)(page, images);
    ItemPrintJob::contactPhotoDecorator(photo)(second, images);
    const int first = url.match(page).captured(1).toInt();
    EXPECT_EQ(url.match(second).captured(1).toInt(), first + 1);
    EXPECT_TRUE(page.contains(QStringLiteral("style=\"x\"><img src=\"pststrell://photo-")));
    // The photo is 10 by 10, so the height of 80 comes from the decorator and not from the
    // picture.
    EXPECT_TRUE(page.contains(QStringLiteral("height=\"80\"")));
    EXPECT_TRUE(images.contains(QStringLiteral("photo-%1").arg(first)));
    // Without a photo the cell stays empty; an img with nothing behind it would print as a broken
    // picture.
    QString noPhoto = QStringLiteral("<td id=\"veltrane_from_photo\"></td>");
    ItemPrintJob::contactPhotoDecorator(QImage())(noPhoto, images);
    EXPECT_FALSE(noPhoto.contains(u"img"));
}

// Covers the two ways a print job ends without a page on paper: the page takes too long, or the
// viewer goes away first. Both must still send the finished signal, or whoever waits for the job
// would wait for good.
TEST(ItemPrinting, PageThatNeverComesGivesUpAndClosedViewerDropsItsJob)
{
    PdfPrinting pdf;
    platform::RecordingAlertSink alerts;
    platform::Alerts::setSink(&alerts);
    ItemPrintJob::setPageTimeoutMs(300);
    // Shared with the page function, which blocks while the event loop of the test goes on and so
    // runs on another thread. It may still be running after the job has given up, so the flag must
    // not live on the test's stack alone.
    auto release = std::make_shared<std::atomic<bool>>(false);
    QWidget viewer;
    ItemPrintJob *slow = ItemPrintJob::start(&viewer, [release] {
        while (!release->load())
            QThread::msleep(10);
        return QStringLiteral("<p>late</p>");
    });
    // Starts as true, so a false below was really set by the job.
    bool printed = true;
    QString error;
    ASSERT_TRUE(waitJob(slow, &printed, &error));
    EXPECT_FALSE(printed);
    EXPECT_FALSE(error.isEmpty());
    EXPECT_EQ(alerts.alerts().size(), 1);
    // Lets the blocked page function end. Its late page belongs to a job that has already finished
    // and must not be printed.
    release->store(true);
    ItemPrintJob::setPageTimeoutMs(60000);

    // A job whose viewer is gone when its page arrives prints nothing.
    auto *gone = new QWidget;
    ItemPrintJob *orphan = ItemPrintJob::start(gone, [] { return QStringLiteral("<p>x</p>"); });
    // Deleted before the event loop runs, so the page arrives for a viewer that no longer exists.
    // The job is not deleted along with it: it still has to report that nothing was printed.
    delete gone;
    ASSERT_TRUE(waitJob(orphan, &printed));
    EXPECT_FALSE(printed);
    // Holds for both jobs: neither got as far as asking for a printer.
    EXPECT_TRUE(pdf.files.isEmpty());
    // The sink is a local object, so it has to be taken out before the test returns.
    platform::Alerts::setSink(nullptr);
}

// The fields a user can type into outside the search field (the contact card's name and note,
// the find bar's field) take a paste from an empty clipboard (one that offers no format at all,
// as a new desktop session's does) as nothing, and plain text as text.
TEST(ContactCard, FieldsPasteNothingFromAnEmptyClipboardAndTextFromAFilledOne)
{
    QTemporaryDir dir;
    platform::AddressBook book(dir.path());
    platform::ABPerson person;
    person.card.setFormattedName(QStringLiteral("Carol"));
    ASSERT_TRUE(book.save(person));
    ContactCardController card(person, nullptr, dir.path());
    // A field that is read-only ignores a paste, so without edit mode the test would see no change
    // whatever the code does.
    card.turnEdit();
    card.show();
    FindTextController bar;
    bar.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&card));
    const struct {
        const char *name;
        QWidget *field;
        // The note is a text area and the other two are single-line fields, so each brings its own
        // way of reading the text.
        std::function<QString()> text;
    } fields[] = {
        {"note", card.noteField(), [&] { return card.noteField()->toPlainText(); }},
        {"name", card.nameField(), [&] { return card.nameField()->text(); }},
        {"find bar", bar.searchField(), [&] { return bar.searchField()->text(); }},
    };
    QClipboard *clipboard = QGuiApplication::clipboard();
    for (const auto &f : fields) {
        SCOPED_TRACE(f.name);
        const QString before = f.text();
        for (const QKeyCombination keys : {QKeyCombination(Qt::ControlModifier, Qt::Key_V),
                                           QKeyCombination(Qt::ShiftModifier, Qt::Key_Insert)}) {
            // Mime data without any format, which is not the same as an empty text. The clipboard
            // takes ownership of it, so a new one is made for each key combination.
            clipboard->setMimeData(new QMimeData);
            f.field->setFocus();
            QTest::keyClick(f.field, keys.key(), keys.keyboardModifiers());
            EXPECT_EQ(f.text(), before);
        }
        clipboard->setText(QStringLiteral("pasted"));
        QTest::keyClick(f.field, Qt::Key_V, Qt::ControlModifier);
        // Only looks for the word, because the name field already holds "Carol" and the place of
        // the cursor decides where the paste goes.
        EXPECT_TRUE(f.text().contains(QStringLiteral("pasted"))) << f.text().toStdString();
    }
    clipboard->clear();
    card.cancelEdit();
}

// turnEdit() works as a switch: outside edit mode it opens the fields, inside it saves and leaves.
// A save that fails must not leave, because the fields are then the only place where the user's
// changes exist.
TEST(ContactCard, EditSaveCancelAndFailedSave)
{
    QTemporaryDir dir;
    platform::AddressBook book(dir.path());
    platform::ABPerson person;
    person.card.setFormattedName(QStringLiteral("Carol"));
    person.card.setTitle(QStringLiteral("Engineer"));
    // A property the card has no field for. It must still be in the file after saving, so the card
    // has to change the stored data and not write a new card from its fields.
    person.card.addProperty(
        platform::VCardProperty{{}, QStringLiteral("X-KHAL-THING"), {}, QStringLiteral("keep me")});
    ASSERT_TRUE(book.save(person));

    ContactCardController card(person, nullptr, dir.path());
    EXPECT_FALSE(card.isEditing());
    EXPECT_TRUE(card.nameField()->isReadOnly());
    card.turnEdit();
    EXPECT_TRUE(card.isEditing());
    EXPECT_TRUE(card.openInContactsButton()->isHidden());
    card.titleField()->setText(QStringLiteral("Chief Engineer"));
    card.emailField()->setText(QStringLiteral("carol@example.com"));
    card.turnEdit();
    EXPECT_FALSE(card.isEditing());
    // A second address book on the same folder reads from disk, so the checks see what was written
    // and not what the first one keeps in memory.
    platform::AddressBook reread(dir.path());
    std::optional<platform::ABPerson> saved = reread.personWithUniqueId(person.uniqueId());
    ASSERT_TRUE(saved);
    EXPECT_EQ(saved->card.title(), QStringLiteral("Chief Engineer"));
    EXPECT_EQ(saved->card.emails().value(0).value, QStringLiteral("carol@example.com"));
    EXPECT_EQ(saved->card.text(QStringLiteral("X-KHAL-THING")), QStringLiteral("keep me"));

    // Cancel drops the edits.
    card.turnEdit();
    card.titleField()->setText(QStringLiteral("Dropped"));
    card.cancelEdit();
    EXPECT_FALSE(card.isEditing());
    EXPECT_EQ(card.titleField()->text(), QStringLiteral("Chief Engineer"));

    // A save that cannot be written is reported, and the edits stay. (The book's folder is
    // taken away and a plain file put in its place: even root cannot write there.)
    platform::RecordingAlertSink alerts;
    platform::Alerts::setSink(&alerts);
    // Permission bits do not stop root, so taking away write access works only for other users.
    // For root the folder is replaced by a file of the same name, in which nothing can be created.
    if (geteuid() == 0) {
        ASSERT_TRUE(QDir(dir.path()).removeRecursively());
        QFile blocker(dir.path());
        ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    } else {
        ASSERT_EQ(chmod(QFile::encodeName(dir.path()).constData(), 0555), 0);
    }
    card.turnEdit();
    card.titleField()->setText(QStringLiteral("Unsaved"));
    card.turnEdit();
    EXPECT_TRUE(card.isEditing());
    EXPECT_EQ(card.titleField()->text(), QStringLiteral("Unsaved"));
    EXPECT_EQ(alerts.alerts().size(), 1);
    // Undoes the block in the way it was made, so the temporary folder can be cleaned up at the
    // end of the test.
    if (geteuid() == 0)
        QFile::remove(dir.path());
    else
        chmod(QFile::encodeName(dir.path()).constData(), 0755);
    platform::Alerts::setSink(nullptr);
}

// Save pressed on a card in its pop-up with a birthday that is no date: the alert comes up as a
// modal message box over the card, and the card stays open in edit mode with the user's edits;
// corrected, a second Save writes them.
TEST(ContactCard, AFailedSaveInThePopupKeepsTheCardAndItsEdits)
{
    QTemporaryDir dir;
    platform::ABPerson person;
    person.card.setFormattedName(QStringLiteral("Gus Date"));
    person.card.setTitle(QStringLiteral("Clerk"));
    ASSERT_TRUE(platform::AddressBook(dir.path()).save(person));

    // Alerts as the application shows them: a modal message box, here answered by the test once
    // it has looked at the card behind it.
    struct MessageBoxAlerts : platform::AlertSink {
        // Set by the test once the card exists, and run while the message box is up. This is the
        // only moment at which the card behind an open alert can be seen.
        std::function<void()> whileShown;
        QList<platform::Alert> shown;
        platform::AlertResult show(const platform::Alert &alert) override
        {
            shown << alert;
            QMessageBox box(QMessageBox::Warning, QString(), alert.message, QMessageBox::Ok,
                            QApplication::activeWindow());
            box.setInformativeText(alert.informativeText);
            // exec() below blocks, so the timer is what gets back into the test. It is bound to
            // the box and cannot fire after the box is gone. Accepting the box ends exec() and
            // lets the interrupted save return.
            QTimer::singleShot(300, &box, [&] {
                if (whileShown)
                    whileShown();
                box.accept();
            });
            box.exec();
            return {0, false};
        }
    } alerts;
    platform::Alerts::setSink(&alerts);

    CardInPopup shown;
    ASSERT_TRUE(shown.open(person, dir.path()));
    QPointer<QWidget> &popover = shown.popover;
    QPointer<ContactCardController> &card = shown.card;
    card->titleField()->setText(QStringLiteral("Head clerk"));
    // February never has 30 days: the text has the right form but is no date, so the save must be
    // refused because of the value.
    card->birthdayField()->setText(QStringLiteral("1980-02-30"));

    // What was seen during the alert is stored here and checked afterwards, since by then the
    // state of the card may have changed.
    struct Seen {
        bool cardShown = false, editing = false;
        QString title, birthday;
    } seen;
    alerts.whileShown = [&] {
        // The guarded pointers are tested first: if the alert had closed the pop-up, the card
        // might already be deleted, and the test should report this and not crash.
        seen.cardShown = popover && card && popover->isVisible() && card->isVisible();
        seen.editing = card && card->isEditing();
        seen.title = card ? card->titleField()->text() : QString();
        seen.birthday = card ? card->birthdayField()->text() : QString();
        qtsupport::grab(popover, QStringLiteral("contact-card-failed-save"));
    };
    // This returns only after the alert has been answered, because the message box runs its own
    // event loop inside the click.
    QTest::mouseClick(card->editButton(), Qt::LeftButton); // Save
    ASSERT_EQ(alerts.shown.size(), 1);
    EXPECT_EQ(alerts.shown.first().message, QStringLiteral("The contact could not be saved."));
    EXPECT_TRUE(seen.cardShown);
    EXPECT_TRUE(seen.editing);
    EXPECT_EQ(seen.title, QStringLiteral("Head clerk"));
    EXPECT_EQ(seen.birthday, QStringLiteral("1980-02-30"));
    // Once the alert is answered: the same card, still a pop-up, still editing, the edits kept.
    QCoreApplication::processEvents();
    ASSERT_TRUE(popover && card);
    EXPECT_TRUE(popover->isVisible());
    EXPECT_TRUE(popover->windowFlags().testFlag(Qt::Popup));
    EXPECT_TRUE(card->isEditing());
    EXPECT_EQ(card->editButton()->text(), QStringLiteral("Save"));
    EXPECT_EQ(card->titleField()->text(), QStringLiteral("Head clerk"));
    // Opens the address book anew for each call, so the result is always the state on disk.
    const auto saved = [&] {
        return platform::AddressBook(dir.path()).personWithUniqueId(person.uniqueId());
    };
    ASSERT_TRUE(saved());
    // The refused save must not have written part of the edits: the title on disk is still the old
    // one, though the card shows the new one.
    EXPECT_EQ(saved()->card.title(), QStringLiteral("Clerk"));

    // Corrected, the second Save writes the edits and leaves edit mode.
    card->birthdayField()->setText(QStringLiteral("1980-02-29"));
    QTest::mouseClick(card->editButton(), Qt::LeftButton);
    EXPECT_EQ(alerts.shown.size(), 1);
    EXPECT_FALSE(card->isEditing());
    ASSERT_TRUE(saved());
    EXPECT_EQ(saved()->card.title(), QStringLiteral("Head clerk"));
    EXPECT_EQ(saved()->card.birthday(), QDate(1980, 2, 29));
    EXPECT_TRUE(popover->isVisible());
    popover->close();
    // Closing has to delete the pop-up as well, with the card inside it.
    EXPECT_TRUE(qtsupport::waitFor([&] { return popover.isNull(); }));
    platform::Alerts::setSink(nullptr);
}

// The card shows every e-mail address, number, page and address with its type, edits them, adds
// new ones and keeps the types of those it keeps.
TEST(ContactCard, EveryFieldShownEditedAndKept)
{
    QTemporaryDir dir;
    platform::AddressBook book(dir.path());
    platform::ABPerson person;
    platform::VCard &c = person.card;
    c.setFormattedName(QStringLiteral("Dora Diaz"));
    c.setNickname(QStringLiteral("Dee"));
    c.setOrganization(QStringLiteral("Acme"), QStringLiteral("Research"));
    // The label comes from the entry's types: WORK and HOME give "E-mail (Work)" and "E-mail
    // (Home)". The type INTERNET, which both have, must not affect the wording.
    c.setEmails(
        {{QStringLiteral("dora@work.example"), {QStringLiteral("INTERNET"), QStringLiteral("WORK")}},
         {QStringLiteral("dora@home.example"), {QStringLiteral("INTERNET"), QStringLiteral("HOME")}}});
    c.setPhones({{QStringLiteral("+1 555 0100"), {QStringLiteral("CELL")}}});
    c.setUrls({{QStringLiteral("https://dora.example"), {QStringLiteral("WORK")}}});
    platform::VCardAddress office;
    office.street = QStringLiteral("1 Main St");
    office.locality = QStringLiteral("Springfield");
    office.types = {QStringLiteral("WORK")};
    c.setAddresses({office});
    c.setBirthday(QDate(1980, 2, 3));
    c.addProperty(platform::VCardProperty{{}, QStringLiteral("X-KHAL-THING"), {}, QStringLiteral("keep me")});
    ASSERT_TRUE(book.save(person));

    ContactCardController card(person, nullptr, dir.path());
    card.resize(420, 640);
    card.show();
    EXPECT_EQ(card.nicknameField()->text(), QStringLiteral("Dee"));
    EXPECT_EQ(card.departmentField()->text(), QStringLiteral("Research"));
    EXPECT_EQ(card.birthdayField()->text(), QStringLiteral("1980-02-03"));
    const QList<QLineEdit *> emails = card.emailFields();
    // Each list shows one field more than it has entries. The last one is empty and is where a new
    // entry is typed.
    ASSERT_EQ(emails.size(), 3); // two and the empty one for a new address
    EXPECT_EQ(emails[1]->text(), QStringLiteral("dora@home.example"));
    EXPECT_EQ(card.labelOf(emails[0]), QStringLiteral("E-mail (Work)"));
    EXPECT_EQ(card.labelOf(emails[1]), QStringLiteral("E-mail (Home)"));
    EXPECT_EQ(card.labelOf(card.phoneFields()[0]), QStringLiteral("Mobile"));
    EXPECT_EQ(card.labelOf(card.urlFields()[0]), QStringLiteral("Business page"));
    // An address is a group of fields: index 0 is the street and index 1 the city. One stored
    // address gives two groups, the second of them empty.
    ASSERT_EQ(card.addressFields().size(), 2);
    EXPECT_EQ(card.addressFields()[0][1]->text(), QStringLiteral("Springfield"));
    EXPECT_EQ(card.labelOf(card.addressFields()[0][0]), QStringLiteral("Work"));
    // Viewing hides the empty fields; editing shows them.
    EXPECT_TRUE(emails[1]->isVisible());
    EXPECT_FALSE(emails[2]->isVisible());
    EXPECT_FALSE(card.addressFields()[1][0]->isVisible());
    qtsupport::grab(&card, QStringLiteral("contact-card"));
    card.turnEdit();
    EXPECT_TRUE(card.emailFields()[2]->isVisible());
    EXPECT_FALSE(card.emailFields()[2]->isReadOnly());

    // The work e-mail address is removed, a new one added, a number added and a city changed.
    card.emailFields()[0]->clear();
    card.emailFields()[2]->setText(QStringLiteral("dora@new.example"));
    card.phoneFields()[1]->setText(QStringLiteral("+1 555 0199"));
    card.addressFields()[0][1]->setText(QStringLiteral("Shelbyville"));
    // A birthday that is no date is refused, and the edits stay.
    platform::RecordingAlertSink alerts;
    platform::Alerts::setSink(&alerts);
    card.birthdayField()->setText(QStringLiteral("soon"));
    card.turnEdit();
    EXPECT_TRUE(card.isEditing());
    EXPECT_EQ(alerts.alerts().size(), 1);
    platform::Alerts::setSink(nullptr);
    card.birthdayField()->setText(QStringLiteral("1980-02-04"));
    card.turnEdit();
    ASSERT_FALSE(card.isEditing());

    platform::AddressBook reread(dir.path());
    std::optional<platform::ABPerson> saved = reread.personWithUniqueId(person.uniqueId());
    ASSERT_TRUE(saved);
    const platform::VCard &s = saved->card;
    ASSERT_EQ(s.emails().size(), 2);
    // With the work address removed, the home address moves from index 1 to 0 and must bring its
    // own type with it. Matching types by position would have labelled it as work.
    EXPECT_EQ(s.emails()[0].value, QStringLiteral("dora@home.example"));
    EXPECT_TRUE(s.emails()[0].types.contains(QStringLiteral("HOME"), Qt::CaseInsensitive));
    EXPECT_EQ(s.emails()[1].value, QStringLiteral("dora@new.example"));
    ASSERT_EQ(s.phones().size(), 2);
    EXPECT_TRUE(s.phones()[0].types.contains(QStringLiteral("CELL"), Qt::CaseInsensitive));
    ASSERT_EQ(s.addresses().size(), 1);
    // Only the city was edited. Street and type are stored in the same entry and must not be lost
    // when it is written again.
    EXPECT_EQ(s.addresses()[0].locality, QStringLiteral("Shelbyville"));
    EXPECT_EQ(s.addresses()[0].street, QStringLiteral("1 Main St"));
    EXPECT_TRUE(s.addresses()[0].types.contains(QStringLiteral("WORK"), Qt::CaseInsensitive));
    EXPECT_EQ(s.birthday(), QDate(1980, 2, 4));
    EXPECT_EQ(s.nickname(), QStringLiteral("Dee"));
    EXPECT_EQ(s.department(), QStringLiteral("Research"));
    EXPECT_EQ(s.urls().value(0).value, QStringLiteral("https://dora.example"));
    EXPECT_EQ(s.text(QStringLiteral("X-KHAL-THING")), QStringLiteral("keep me"));
    // Shown again as saved, with a new empty field for each list.
    EXPECT_EQ(card.emailFields().size(), 3);
    EXPECT_EQ(card.phoneFields()[1]->text(), QStringLiteral("+1 555 0199"));
}

// The name's parts, the anniversary and the photo: edited, saved and read back by another reader
// (python3-vobject), with the properties the card does not show kept.
TEST(ContactCard, NamePartsAnniversaryAndPhotoSavedAndReadByAnotherReader)
{
    QTemporaryDir dir;
    platform::AddressBook book(dir.path());
    platform::ABPerson person;
    platform::VCard &c = person.card;
    c.setFormattedName(QStringLiteral("Erin Example"));
    c.setName(platform::VCardName{QStringLiteral("Example"), QStringLiteral("Erin"), {}, {}, {}});
    c.setCategories({QStringLiteral("Friends"), QStringLiteral("Work")});
    // A property with a parameter and no field on the card. It is read back after each of the
    // saves below to see that it is still there.
    c.addProperty(platform::VCardProperty{{},
                                          QStringLiteral("X-SOCIALPROFILE"),
                                          {{QStringLiteral("TYPE"), {QStringLiteral("mastodon")}}},
                                          QStringLiteral("@erin@example.social")});
    ASSERT_TRUE(book.save(person));
    const QString pictures = dir.filePath(QStringLiteral("pictures"));
    ASSERT_TRUE(QDir().mkpath(pictures));
    // Twice as wide as high, so the saved photo shows whether scaling kept the proportions: the
    // long side becomes kPhotoSize and the other half of it.
    QImage wide(1200, 600, QImage::Format_RGB32);
    wide.fill(Qt::blue);
    const QString widePath = pictures + QStringLiteral("/wide.png");
    ASSERT_TRUE(wide.save(widePath));
    const QString notAPicture = pictures + QStringLiteral("/notes.png");
    // Named like a picture but filled with text, so only a look at the content can tell that it is
    // none.
    QFile text(notAPicture);
    ASSERT_TRUE(text.open(QIODevice::WriteOnly));
    text.write("not a picture");
    text.close();

    // Reads the saved file with a separate vCard library, which catches files that only this
    // program's own reader would accept. Properties that are missing get no key in the result, so
    // contains() can tell a removed one from an empty one. The file is opened without translating
    // line ends, as they are part of the format.
    const auto readBack = [&] {
        const char *script = R"PY(
import json, sys, vobject
c = vobject.readOne(open(sys.argv[1], encoding='utf-8', newline='').read())
n = c.n.value
d = {'fn': c.fn.value, 'n': [n.prefix, n.given, n.additional, n.family, n.suffix],
     'names': sorted({ch.name.lower() for ch in c.getChildren()})}
if hasattr(c, 'x_anniversary'): d['anniversary'] = c.x_anniversary.value
if hasattr(c, 'categories'): d['categories'] = c.categories.value
if hasattr(c, 'x_socialprofile'): d['social'] = c.x_socialprofile.value
if hasattr(c, 'photo'): d['photo'] = c.photo.value[:3].hex()
print(json.dumps(d))
)PY";
        QProcess python;
        python.start(QStringLiteral("/usr/bin/python3"),
                     {QStringLiteral("-c"), QString::fromUtf8(script), person.filePath});
        EXPECT_TRUE(python.waitForFinished(60000));
        EXPECT_EQ(python.exitCode(), 0) << python.readAllStandardError().toStdString();
        return QJsonDocument::fromJson(python.readAllStandardOutput()).object();
    };

    ContactCardController card(person, nullptr, dir.path());
    card.resize(420, 760);
    card.show();
    const QList<QLineEdit *> parts = card.namePartFields(); // prefix, first, middle, last, suffix
    // The order of the fields is fixed and the indices below rely on it: 0 prefix, 1 first, 2
    // middle, 3 last, 4 suffix.
    ASSERT_EQ(parts.size(), 5);
    EXPECT_EQ(parts[1]->text(), QStringLiteral("Erin"));
    EXPECT_FALSE(parts[1]->isVisible()); // viewing shows the name they make
    EXPECT_FALSE(card.choosePhotoButton()->isVisible());
    card.turnEdit();
    EXPECT_TRUE(parts[1]->isVisible());
    EXPECT_TRUE(card.choosePhotoButton()->isVisible());
    parts[0]->setText(QStringLiteral("Dr."));
    parts[2]->setText(QStringLiteral("Q"));
    parts[4]->setText(QStringLiteral("Jr."));
    // A file that is no picture is refused; a large picture is taken, scaled down.
    platform::RecordingAlertSink alerts;
    platform::Alerts::setSink(&alerts);
    EXPECT_FALSE(card.takePhotoFromFile(notAPicture));
    EXPECT_EQ(alerts.alerts().size(), 1);
    ASSERT_TRUE(card.takePhotoFromFile(widePath));
    EXPECT_TRUE(card.photoView()->isVisible());
    // An anniversary that is no date is refused, and the card stays in edit mode.
    card.anniversaryField()->setText(QStringLiteral("June"));
    card.turnEdit();
    EXPECT_TRUE(card.isEditing());
    // Two alerts by now: the refused picture and the refused date. A good picture taken in between
    // must not have raised one.
    EXPECT_EQ(alerts.alerts().size(), 2);
    platform::Alerts::setSink(nullptr);
    card.anniversaryField()->setText(QStringLiteral("2001-06-09"));
    qtsupport::grab(&card, QStringLiteral("contact-card-editing"));
    card.turnEdit();
    ASSERT_FALSE(card.isEditing());

    QJsonObject saved = readBack();
    EXPECT_EQ(saved[u"fn"].toString(),
              QStringLiteral("Dr. Erin Q Example Jr.")); // the name follows its parts
    EXPECT_EQ(saved[u"n"].toArray(), QJsonArray({"Dr.", "Erin", "Q", "Example", "Jr."}));
    EXPECT_EQ(saved[u"anniversary"].toString(), QStringLiteral("2001-06-09"));
    // The chosen file was a PNG, so the first bytes also show that the photo was converted before
    // it was stored.
    EXPECT_EQ(saved[u"photo"].toString(), QStringLiteral("ffd8ff")); // a JPEG
    EXPECT_EQ(saved[u"categories"].toArray(), QJsonArray({"Friends", "Work"}));
    EXPECT_EQ(saved[u"social"].toString(), QStringLiteral("@erin@example.social"));
    std::optional<platform::ABPerson> reread =
        platform::AddressBook(dir.path()).personWithUniqueId(person.uniqueId());
    ASSERT_TRUE(reread);
    QImage photo;
    ASSERT_TRUE(photo.loadFromData(reread->card.photo()));
    // 1200 by 600 keeps its ratio of two to one when the longer side is brought down to
    // kPhotoSize.
    EXPECT_EQ(photo.size(), QSize(ContactCardController::kPhotoSize, ContactCardController::kPhotoSize / 2));
    EXPECT_EQ(card.nameField()->text(), QStringLiteral("Dr. Erin Q Example Jr."));

    // A name edited by hand stays as typed; the photo and the anniversary are removed.
    card.turnEdit();
    // The full name is typed by hand while one of its parts changes too. The typed name wins for
    // "fn", yet the new last name must still reach "n"; the two are no longer tied together.
    card.nameField()->setText(QStringLiteral("E. Sample"));
    card.namePartFields()[3]->setText(QStringLiteral("Sample"));
    card.removePhoto();
    EXPECT_FALSE(card.photoView()->isVisible());
    card.anniversaryField()->clear();
    card.turnEdit();
    ASSERT_FALSE(card.isEditing());
    saved = readBack();
    EXPECT_EQ(saved[u"fn"].toString(), QStringLiteral("E. Sample"));
    EXPECT_EQ(saved[u"n"].toArray(), QJsonArray({"Dr.", "Erin", "Q", "Sample", "Jr."}));
    EXPECT_FALSE(saved.contains(u"anniversary"));
    EXPECT_FALSE(saved.contains(u"photo"));
    EXPECT_EQ(saved[u"social"].toString(), QStringLiteral("@erin@example.social"));

    // Cancel drops a chosen photo.
    card.turnEdit();
    // Taking a photo only changes the card. It must reach the file through a save, so after
    // cancelling neither the view nor the file may have it.
    ASSERT_TRUE(card.takePhotoFromFile(widePath));
    card.cancelEdit();
    EXPECT_FALSE(card.photoView()->isVisible());
    EXPECT_FALSE(readBack().contains(u"photo"));
}

// "Choose Photo…" pressed on a card in its pop-up, as the message header shows it: the card and
// its unsaved edits stay while the file dialog is open; a cancelled dialog changes nothing; the
// chosen picture becomes the photo that Save writes.
TEST(ContactCard, ChoosePhotoFromTheCardsPopup)
{
    QTemporaryDir dir;
    platform::ABPerson person;
    person.card.setFormattedName(QStringLiteral("Fay Photo"));
    ASSERT_TRUE(platform::AddressBook(dir.path()).save(person));
    QImage wide(1200, 600, QImage::Format_RGB32);
    wide.fill(Qt::darkGreen);
    // Kept in the folder of the address book itself, so the book also has to cope with a file
    // there that is no contact.
    const QString picture = dir.filePath(QStringLiteral("wide.png"));
    ASSERT_TRUE(wide.save(picture));

    CardInPopup shown;
    ASSERT_TRUE(shown.open(person, dir.path()));
    QPointer<QWidget> &popover = shown.popover;
    QPointer<ContactCardController> &card = shown.card;
    card->titleField()->setText(QStringLiteral("Unsaved title"));

    // Presses the button; `answer` handles the dialog once it is up. What was seen meanwhile:
    struct Seen {
        bool dialog = false, cardShown = false;
        QString title;
    };
    // The click does not return while the dialog is open, so a timer looks for the dialog from
    // inside its event loop. `seen` records the state of the card at that moment, before the
    // dialog is answered.
    const auto pressChoosePhoto = [&](const std::function<void(QFileDialog *)> &answer) {
        Seen seen;
        QTimer poll;
        poll.setInterval(20);
        QObject::connect(&poll, &QTimer::timeout, [&] {
            auto *dialog = qobject_cast<QFileDialog *>(QApplication::activeModalWidget());
            // The timer goes on firing while the dialog is up. This makes sure that the dialog is
            // answered only once.
            if (!dialog || seen.dialog)
                return;
            seen.dialog = true;
            seen.cardShown = popover && card && popover->isVisible() && card->isVisible();
            seen.title = card ? card->titleField()->text() : QString();
            answer(dialog);
        });
        poll.start();
        QTest::mouseClick(card->choosePhotoButton(), Qt::LeftButton);
        poll.stop();
        return seen;
    };

    // Cancelling must leave the card as it was: same pop-up, same unsaved title, no photo.
    Seen seen = pressChoosePhoto([](QFileDialog *dialog) { dialog->reject(); });
    EXPECT_TRUE(seen.dialog);
    EXPECT_TRUE(seen.cardShown);
    EXPECT_EQ(seen.title, QStringLiteral("Unsaved title"));
    ASSERT_TRUE(popover && card);
    EXPECT_TRUE(popover->isVisible());
    EXPECT_TRUE(popover->windowFlags().testFlag(Qt::Popup)); // a pop-up again once the dialog is gone
    EXPECT_FALSE(card->photoView()->isVisible());

    seen = pressChoosePhoto([&](QFileDialog *dialog) {
        qtsupport::grab(popover, QStringLiteral("contact-card-choosing-photo"));
        // The name of the input field inside Qt's own file dialog. A native dialog of the desktop
        // has no such child, so the test needs Qt's.
        auto *name = dialog->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"));
        ASSERT_TRUE(name);
        name->setText(picture); // typed, then Enter
        QTest::keyClick(name, Qt::Key_Return);
    });
    EXPECT_TRUE(seen.dialog);
    EXPECT_TRUE(seen.cardShown);
    ASSERT_TRUE(popover && card);
    // Choosing a photo is one more edit, not a save: the card stays in edit mode, and the title
    // typed before is still unsaved.
    EXPECT_TRUE(card->isEditing());
    EXPECT_EQ(card->titleField()->text(), QStringLiteral("Unsaved title"));
    EXPECT_TRUE(card->photoView()->isVisible());
    qtsupport::grab(popover, QStringLiteral("contact-card-photo-chosen"));

    QTest::mouseClick(card->editButton(), Qt::LeftButton); // Save
    ASSERT_FALSE(card->isEditing());
    const std::optional<platform::ABPerson> saved =
        platform::AddressBook(dir.path()).personWithUniqueId(person.uniqueId());
    ASSERT_TRUE(saved);
    // One save writes both, the title typed before the dialog was opened and the photo chosen in
    // it.
    EXPECT_EQ(saved->card.title(), QStringLiteral("Unsaved title"));
    QImage photo;
    ASSERT_TRUE(photo.loadFromData(saved->card.photo()));
    EXPECT_EQ(photo.size(), QSize(ContactCardController::kPhotoSize, ContactCardController::kPhotoSize / 2));
    popover->close();
    EXPECT_TRUE(qtsupport::waitFor([&] { return popover.isNull(); }));
}
