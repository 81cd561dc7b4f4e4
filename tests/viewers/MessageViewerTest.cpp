// MessageViewerTest.cpp: the message viewer on messages of our writer and on the real files:
// bodies by format with inline images, the format switch, hostile HTML, attachments, two viewers
// at once, cancelled loads, printing.
#include "ViewerTestSupport.h"
#include "WidgetTesting.h"
#include "RealFixtures.h"

#include "AddressBookPerson.h"
#include "AddressBook.h"
#include "Alerts.h"
#include "ApplicationHarness.h"
#include "AttachmentsButton.h"
#include "FullMessageView.h"
#include "HelperClass.h"
#include "LocalizedStrings.h"
#include "LocalWebServer.h"
#include "MessageBodyWebview.h"
#include "MessageHeaderView.h"
#include "MessagePages.h"
#include "PSTClass.h"
#include "PSTPreferencesController.h"
#include "RemoteContentView.h"
#include "SystemLook.h"

#include "CodePageCases.h"
#include "ItemKinds.h"
#include "PstFixture.h"
#include "pst_config.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMenu>
#include <QNetworkProxy>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>
#include <QSignalSpy>
#include <QTest>
#include <QThreadPool>
#include <QWebEnginePage>

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <cstring>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace pf = pstfixture;
using namespace viewertest;

namespace
{

// The web engine reads the proxy once, when it starts: the port of the test server that stands
// for the internet (HostileHtml...) is chosen before that.
quint16 freeLoopbackPort()
{
    // Plain sockets: there is no QCoreApplication yet.
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // Zero-initialised, so sin_port stays 0, and binding to port 0 lets the kernel choose a free
    // port.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    quint16 port = 0;
    // The chain stops at the first failure and leaves port at 0. After a successful bind,
    // getsockname overwrites address with what the kernel chose, and the port in it is in network
    // byte order, hence ntohs.
    if (fd >= 0 && bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0 &&
        getsockname(fd, reinterpret_cast<sockaddr *>(&address), &length) == 0)
        port = ntohs(address.sin_port);
    // Closing gives the port back, so that a LocalWebServer can listen on the same number later in
    // this process.
    if (fd >= 0)
        close(fd);
    return port;
}
// Runs while the globals of the program are being initialised, before any test and before a
// QApplication exists. The proxy is set for the whole process, so a page request to an outside
// host goes to this port even when no server listens there; the hostile HTML test must start its
// server on exactly this number.
const quint16 gInternetPort = [] {
    const quint16 port = freeLoopbackPort();
    QNetworkProxy::setApplicationProxy(
        QNetworkProxy(QNetworkProxy::HttpProxy, QStringLiteral("127.0.0.1"), port));
    return port;
}();

// Copies by iterators and not through a C string, so that zero bytes in pictures and binary
// attachments survive.
pf::Bytes bytesOf(const QByteArray &b)
{
    return pf::Bytes(b.begin(), b.end());
}

// Holds the path of the written file and the node ids of its messages, not references to them: the
// store that owns the messages is gone once the fixture has been built. Tests find a message again
// by its id in the opened file.
struct Fixture {
    QString path;
    uint32_t plain = 0, html = 0, rtf = 0, attachments = 0, hostileSubject = 0, red = 0, blue = 0;
    uint32_t coloured = 0;  // HTML with its own text and box colours, a link and an image
    uint32_t htmlInRtf = 0; // HTML only inside its RTF body (as Exchange keeps it), and a plain body
};

// Adds an inline PNG named `name` with Content-ID `cid` (hidden, as mail programs store them).
void addInlineImage(pf::Message &m, const char *name, const char *cid, const QByteArray &png)
{
    // The identifier is given without angle brackets, just as the cid: URLs of the bodies spell
    // it, while MessagePages::contentIdOfUrl returns it with brackets.
    pf::Attachment &a = m.addAttachment(name, bytesOf(png), "image/png");
    a.set(pf::text(0x3712, cid));
    // Hidden attachments stay out of the attachments button's list and count, which the
    // attachments test checks with a hidden part of its own.
    a.set(pf::boolean(0x7FFE, true));
}

// Builds the file on the first call and returns the same data from then on. The tests of this
// process share that file, so they must treat it as read-only; a test that needs other messages
// writes a store of its own. Building on demand also keeps the work out of global initialisation,
// when there is no application yet.
const Fixture &fixture()
{
    static const Fixture fx = [] {
        Fixture f;
        pf::Store store;
        pf::Folder &inbox = store.addFolder(store.ipmSubtree(), "Inbox");

        pf::Message &plain = pf::mail::plain(inbox, "Plain message", "Hello plain text\r\n");
        plain.addRecipient(PST_RECIPIENT_TO, "Bob", "bob@example.com");
        f.plain = plain.nid;

        // Has both an HTML and a plain body but no RTF. The format switch test depends on all
        // three facts: it expects the fallback text for plain, the notice for RTF and then the
        // HTML again.
        pf::Message &html = pf::mail::plain(inbox, "HTML message", "plain fallback");
        pf::mail::setHtml(html, "<html><body><p>Hello <b>HTML</b></p>"
                                "<img id=a src=\"cid:logo@example\"><IMG id=b SRC='cid:logo@example'>"
                                "</body></html>");
        // Pictures in these messages differ in width, and the tests read the width back from the
        // page. Seeing 12 therefore shows that this very attachment was delivered and decoded, not
        // just that some image appeared.
        addInlineImage(html, "logo.png", "logo@example", pngBytes(12, Qt::red));
        f.html = html.nid;

        pf::Message &rtf = pf::mail::plain(inbox, "RTF message", "plain fallback");
        pf::mail::setRtf(rtf,
                         "{\\rtf1\\ansi\\deff0 {\\fonttbl {\\f0 Times;}}\\f0 Hello {\\b RTF body}\\par}");
        // Marks RTF as the item's own format, as the value 3 does for HTML in the wrapped message
        // further down.
        rtf.set(pf::i32(0x1016, 2));
        f.rtf = rtf.nid;

        // Gives the dark content test colours that a simple swap of the page background would
        // leave unreadable. The second cell is the hardest: #e6e6e5 on #cdcecd has a contrast of
        // only about 1.3:1 as written, while the test asks for at least 4.5:1 after the change.
        pf::Message &coloured = pf::mail::plain(inbox, "Coloured", "x");
        pf::mail::setHtml(
            coloured,
            "<html><body bgcolor=\"#fafafa\" text=\"#111111\">"
            "<table bgcolor=\"#ffffff\"><tr><td style=\"color:#000000\">Black on white</td>"
            "<td style=\"background:#cdcecd;color:#e6e6e5\">Light on grey</td></tr></table>"
            "<p><font color=\"#333333\">Grey text</font> <a href=\"https://example.com/\">a link</a>"
            "</p><img id=pic src=\"cid:square@example\"></body></html>");
        addInlineImage(coloured, "square.png", "square@example", pngBytes(40, Qt::red));
        f.coloured = coloured.nid;

        pf::Message &wrapped = pf::mail::plain(inbox, "HTML in RTF", "plain version");
        pf::mail::setRtf(wrapped, "{\\rtf1\\ansi\\ansicpg1252\\fromhtml1 \\deff0{\\fonttbl{\\f0 Arial;}"
                                  "{\\f1\\fcharset204 Arial Cyr;}}\\uc1 "
                                  "\\htmlrtf0 {\\*\\htmltag64 <html><body>}{\\*\\htmltag19 <p>}Hello "
                                  "{\\*\\htmltag19 <b>}wrapped HTML{\\*\\htmltag23 </b>}"
                                  " {\\f1 \\'cf\\'f0\\'e8\\'e2\\'e5\\'f2} Gr\\u252?n"
                                  "{\\*\\htmltag23 </p>}{\\*\\htmltag64 </body></html>}}");
        wrapped.set(pf::i32(0x1016, 3)); // the item's own format: HTML
        f.htmlInRtf = wrapped.nid;

        // Three visible attachments of 3000, 5 and 20 bytes and a hidden one of 3 bytes. The
        // button must therefore show a count of 3 and a total of 3025, leaving the hidden part out
        // of both.
        pf::Message &att = pf::mail::plain(inbox, "With attachments", "see attached");
        QByteArray pdf(3000, '\0');
        // Since 7 and 256 have no common factor, the values run through all 256 bytes before they
        // repeat. Zero bytes, line ends and bytes above 127 all occur, so a copy that passed
        // through text handling would get another hash.
        for (int i = 0; i < pdf.size(); ++i)
            pdf[i] = char(i * 7);
        att.addAttachment("report.pdf", bytesOf(pdf), "application/pdf");
        att.addAttachment("notes.txt", pf::Bytes{'n', 'o', 't', 'e', '\n'}, "text/plain");
        // The name tries to climb out of the folder the copies are written to. The list is
        // expected to show it as .._.._evil.sh, with the slashes replaced, so that it is a single
        // file name.
        att.addAttachment("../../evil.sh", bytesOf("#!/bin/sh\necho evil\n"), "application/x-sh");
        pf::Attachment &hidden =
            att.addAttachment("hidden.bin", pf::Bytes{1, 2, 3}, "application/octet-stream");
        hidden.set(pf::boolean(0x7FFE, true));
        f.attachments = att.nid;

        // A subject full of markup characters, which has to be escaped where it is put into the
        // HTML of the print page and must still print as the text seen here.
        pf::Message &hostile = pf::mail::plain(inbox, "<b>Bold</b> & \"quoted\" <script>x</script>", "body");
        f.hostileSubject = hostile.nid;

        // Two messages whose inline images share one Content-ID.
        pf::Message &red = pf::mail::plain(inbox, "Red", "x");
        // Both messages use the element id i and the same Content-ID, so only the width tells
        // whose picture a page received: 10 for this one, 20 for the blue one.
        pf::mail::setHtml(red, "<img id=i src=\"cid:same@example\">");
        addInlineImage(red, "red.png", "same@example", pngBytes(10, Qt::red));
        f.red = red.nid;
        pf::Message &blue = pf::mail::plain(inbox, "Blue", "x");
        pf::mail::setHtml(blue, "<img id=i src=\"cid:same@example\">");
        addInlineImage(blue, "blue.png", "same@example", pngBytes(20, Qt::blue));
        f.blue = blue.nid;

        f.path = ApplicationHarness::freshPath(QStringLiteral("viewer.pst"));
        // EXPECT and not ASSERT, because the ASSERT macros return without a value and this lambda
        // has to return a Fixture.
        EXPECT_TRUE(store.writeFile(f.path.toStdString()));
        return f;
    }();
    return fx;
}

// A viewer in a window of its own, with the preferences the tests expect.
struct Host {
    // The window is declared first and so destroyed last; the view is created with it as parent
    // and goes with it, which is why nothing here deletes the view.
    QWidget window;
    FullMessageView *view = nullptr;
    PSTFile::Ptr file;

    // The default argument is evaluated at each call that omits the path, so the first such Host
    // also triggers the writing of the shared file.
    explicit Host(const QString &path = fixture().path)
    {
        // The preferences object is shared by all tests of the process. These two are set anew for
        // each Host, before its first load, so that an earlier test's remote content or format
        // order does not decide what this viewer shows. A test that wants other values has to set
        // them after creating its Host.
        auto *prefs = PSTPreferencesController::sharedController();
        prefs->setLoadRemoteContent(false);
        prefs->setBody_format_order(1);
        window.resize(900, 700);
        view = new FullMessageView(&window);
        view->resize(900, 700);
        window.show();
        file = openFile(path);
    }
    // Loading goes on after loadMessage returns, so the wait is needed before anything is read
    // from the page or the header. The result is false when the load did not finish in time;
    // callers assert it, since later checks would look at the page before.
    bool show(uint32_t nid)
    {
        view->loadMessage(messageOf(file, nid));
        return waitForLoaded(view);
    }
    QWebEnginePage *page() const { return view->bodyPart()->page(); }
    // Width of an image of the page once it has loaded (0 when it did not).
    int imageWidth(const QString &id)
    {
        // A refused or broken image also counts as complete, with a natural width of 0. The script
        // gives -1 while the element is absent or still pending, which keeps "failed" apart from
        // "not yet known".
        const QString js = QStringLiteral("(function(){var i=document.getElementById('%1');"
                                          "return i && i.complete ? i.naturalWidth : -1;})()")
                               .arg(id);
        int width = -1;
        // The predicate stores the last answer as it polls. After a timeout width is still -1, so
        // a test that expects 0 for a refused image fails for one that is merely undecided.
        waitUntil([&] { return (width = evaluate(page(), js).toInt()) >= 0; }, 20000);
        return width;
    }
};

// Lower-case hex, the form Python's hexdigest() prints, so the two can be compared as strings.
QString sha256(const QByteArray &bytes)
{
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
}

} // namespace

// Works on the layout calculation alone: compute() takes texts, font and width and returns placed
// items, so no viewer, file or event loop has a part in the result.
TEST(MessageHeader, SummaryAndFullLayouts)
{
    MessageHeaderLayout::Input in;
    in.font = QFont(QStringLiteral("DejaVu Sans"), 12);
    in.dateText = QStringLiteral("Jan 15, 2024");
    in.showText = QStringLiteral("Show Details");
    in.hideText = QStringLiteral("Hide Details");
    in.moreFormat = QStringLiteral("and %1 more");
    in.toLabel = QStringLiteral("To: ");
    in.ccLabel = QStringLiteral("Cc: ");
    in.bccLabel = QStringLiteral("Bcc: ");
    in.subject = QStringLiteral("Subject");
    // The index gives the line an address belongs to: 0 is the sender, 1 To, 2 Cc and 3 Bcc.
    // HeaderItem::group and menuForAddress() count the same way.
    in.groups[0] = {QStringLiteral("Ann Sender")};
    in.groups[1] = {QStringLiteral("Recipient Number One"), QStringLiteral("Recipient Number Two"),
                    QStringLiteral("Recipient Number Three")};
    in.groups[2] = {QStringLiteral("Cc One"), QStringLiteral("Cc Two")};
    in.groups[3] = {QStringLiteral("Bcc One")};
    // Collects the texts of one kind in the order the layout lists them, so comparing with a
    // QStringList checks number and order at once.
    auto texts = [](const MessageHeaderLayout &l, HeaderItem::Kind kind) {
        QStringList out;
        for (const HeaderItem &i : l.items)
            if (i.kind == kind)
                out << i.text;
        return out;
    };
    // There are three To, two Cc and one Bcc addresses. At width 420 only one To address fits,
    // which leaves 2 + 2 + 1 = 5 to count; at 2000 all three fit and 2 + 1 = 3 remain. The full
    // list shows everybody, so it has no such text.
    const struct Case {
        double width;
        bool summary;
        QStringList more; // the "and N more" texts
        bool link;        // "Show Details" / "Hide Details" drawn
    } cases[] = {
        // Narrow: the To line ends with the To addresses not shown plus the Cc and Bcc ones.
        {420, true, {QStringLiteral("and 5 more")}, true},
        // Wide: every To address fits; the Cc and Bcc ones are counted.
        {2000, true, {QStringLiteral("and 3 more")}, true},
        // Full list: To and Cc and Bcc lines, more than one line used.
        {2000, false, {}, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.width);
        in.width = c.width;
        in.summaryMode = c.summary;
        const MessageHeaderLayout l = MessageHeaderLayout::compute(in);
        EXPECT_EQ(texts(l, HeaderItem::More), c.more);
        EXPECT_EQ(!l.showHideRect.isEmpty(), c.link);
        EXPECT_EQ(texts(l, HeaderItem::ShowHide),
                  c.link ? QStringList{c.summary ? in.showText : in.hideText} : QStringList{});
        // Addresses stay inside the header and never under the right column.
        for (const HeaderItem &i : l.items) {
            if (i.kind != HeaderItem::Address)
                continue;
            // The right edge keeps a margin of 10, with half a unit for rounding: at width 420 no
            // address may end beyond 410.5.
            EXPECT_LE(i.rect.right(), c.width - 10 + 0.5) << i.text.toStdString();
            EXPECT_FALSE(i.rect.intersects(l.showHideRect)) << i.text.toStdString();
        }
        EXPECT_EQ(texts(l, HeaderItem::Subject), QStringList{QStringLiteral("Subject")});
        EXPECT_GT(l.height, 40);
    }
    // The last address of a group goes without its comma.
    in.summaryMode = false;
    // The input object still has the width 2000 of the last case, so wrapping plays no part in
    // which addresses carry commas.
    const QStringList addresses = texts(MessageHeaderLayout::compute(in), HeaderItem::Address);
    EXPECT_EQ(addresses.first(), QStringLiteral("Ann Sender"));
    // The comma is part of the item's text, so the drawn text and the rectangle measured for it
    // agree. The first recipient has it, the third and last of the group does not, and the sender,
    // alone in its group, has none either.
    EXPECT_TRUE(addresses.contains(QStringLiteral("Recipient Number One,")));
    EXPECT_TRUE(addresses.contains(QStringLiteral("Recipient Number Three")));
}

// The header through the viewer: subjects and names with line breaks are one line; the summary
// line of many recipients ends the last address drawn without its comma, "and N more" in its
// place; a hovered address lies on the accent-coloured highlight with its small triangle.
TEST(MessageHeader, SummaryLineOneLineTextsAndHoveredAddress)
{
    pf::Store store;
    pf::Folder &inbox = store.addFolder(store.ipmSubtree(), "Inbox");
    // A line break in each of the two texts, CRLF in the subject and a bare LF in the sender's
    // name. Each must turn into one space, so the "Bcc:" in the subject stays part of the subject
    // and does not start a line that looks like a header.
    pf::Message &m = pf::mail::plain(inbox, "Subject with\r\nBcc: injected", "body", "Ann\nSender");
    for (const char *name : {"Bob Receiver", "Carol Recipient", "Dave Addressee", "Erin Reader"})
        m.addRecipient(PST_RECIPIENT_TO, name, "x@example.com");
    m.addRecipient(PST_RECIPIENT_CC, "Frank\r\nCopy", "frank@example.com");
    m.addRecipient(PST_RECIPIENT_BCC, "Grace Blind", "grace@example.com");
    const QString path = ApplicationHarness::freshPath(QStringLiteral("header.pst"));
    ASSERT_TRUE(store.writeFile(path.toStdString()));

    auto *prefs = PSTPreferencesController::sharedController();
    // Remembered because the preferences outlive this test; it is written back at the end.
    const bool showAddress = prefs->showAddressOnHeader();
    prefs->setMessageHideFullHeader(true);
    prefs->setShowAddressOnHeader(false);
    Host host(path);
    // Narrow enough that the four To addresses do not fit on one line. With the window's usual
    // width of 900 the summary might have nothing to cut.
    host.window.resize(520, 500);
    host.view->resize(520, 500);
    ASSERT_TRUE(host.show(m.nid));
    MessageHeaderView *header = host.view->header();
    ASSERT_TRUE(header->summaryMode());
    // The header gets its new width through the window's layout, possibly after the load has
    // finished. A layout read too early would belong to the wider header.
    ASSERT_TRUE(waitUntil([&] { return header->width() <= 520; }));

    MessageHeaderLayout layout = header->currentLayout();
    QList<HeaderItem> addresses, more;
    // One pass sorts the items into addresses and the "more" text, and checks on the way that no
    // text of any kind still holds a line break.
    for (const HeaderItem &i : layout.items) {
        if (i.kind == HeaderItem::Address)
            addresses << i;
        else if (i.kind == HeaderItem::More)
            more << i;
        EXPECT_FALSE(i.text.contains(u'\n') || i.text.contains(u'\r')) << i.text.toStdString();
        if (i.kind == HeaderItem::Subject) {
            EXPECT_EQ(i.text, QStringLiteral("Subject with Bcc: injected"));
        }
    }
    ASSERT_GE(addresses.size(), 2);
    EXPECT_EQ(addresses.first().text, QStringLiteral("Ann Sender"));
    ASSERT_EQ(more.size(), 1);
    // Addresses come in the order sender, To, so the last one must belong to group 1. An index
    // below 3 means that at least one of the four recipients, numbered 0 to 3, was left out.
    const HeaderItem &last = addresses.last();
    EXPECT_EQ(last.group, 1);
    EXPECT_LT(last.index, 3) << "the To line is cut short";
    EXPECT_FALSE(last.text.endsWith(u',')) << last.text.toStdString();
    // N counts the To addresses not shown and the Cc and Bcc ones.
    EXPECT_EQ(more.first().text, QStringLiteral("and %1 more").arg(4 - (last.index + 1) + 2));
    // It follows the address's text, past where its highlight would end.
    EXPECT_GT(more.first().rect.left(), last.rect.right());
    EXPECT_LT(more.first().rect.left(), last.rect.right() + layout.addressSeparation);
    // A hovered address has a highlight wider than its text. Moving the left edge of the "more"
    // text by half a unit allows for rounding where the two meet; any larger overlap would cover
    // the text.
    EXPECT_FALSE(MessageHeaderLayout::hoverHighlight(last.rect, layout.addressSeparation)
                     .rect.intersects(more.first().rect.adjusted(0.5, 0, 0, 0)));

    // Hovering the first To address: its highlight, the triangle in the space after its text.
    layout = header->currentLayout();
    // Gives a default item when the first To address is not in the layout, which the assertion
    // after it is there to catch before the mouse is moved to a meaningless place.
    const HeaderItem bob = [&] {
        for (const HeaderItem &i : layout.items)
            if (i.kind == HeaderItem::Address && i.group == 1 && i.index == 0)
                return i;
        return HeaderItem();
    }();
    ASSERT_EQ(bob.group, 1);
    // The layout's rectangles are in the header's own coordinates, so the centre can be used
    // directly. Hovering arrives as an event, hence the wait after it.
    QTest::mouseMove(header, bob.rect.center().toPoint());
    ASSERT_TRUE(waitUntil([&] { return header->hoveredAddress().has_value(); }));
    const std::optional<MessageHeaderLayout::Highlight> hl = header->hoverHighlight();
    ASSERT_TRUE(hl);
    const QRectF triangle = hl->triangle.boundingRect();
    EXPECT_GT(triangle.width(), 2);
    EXPECT_TRUE(hl->rect.contains(triangle)) << "inside the highlight";
    EXPECT_GE(triangle.left(), bob.rect.right() - 1) << "after the address's text";
    const QImage shot = qtsupport::grab(header, QStringLiteral("header-hovered-address"));
    // The triangle is only a few pixels wide and its edges blend into the highlight. A count of
    // nearly matching pixels in its bounding box, one unit larger on each side, is steadier than
    // the colour of one chosen point.
    EXPECT_GE(
        qtsupport::countNear(shot, header->textColorFor(bob, true), triangle.adjusted(-1, -1, 1, 1), 60), 3);
    // Sampled a little inside the corner, clear of the highlight's edge and left of the text,
    // where only the fill should show.
    EXPECT_TRUE(qtsupport::near(qtsupport::pixel(shot, hl->rect.topLeft().toPoint() + QPoint(4, 3)),
                                helpers::controlAccentColor(header->palette()), 30));
    prefs->setShowAddressOnHeader(showAddress);
}

// The header's address menu: an address the address book (the vCard folder, absent at first)
// does not know offers to add it; once the book has the person, the menu shows their addresses
// and the card.
TEST(MessageHeader, AddressMenuFollowsTheAddressBook)
{
    Host host;
    ASSERT_TRUE(host.show(fixture().plain));
    MessageHeaderView *header = host.view->header();
    // Turns a menu into a list of strings and then deletes it. Each call therefore needs a menu of
    // its own, which is why menuForAddress is called again for the second comparison.
    const auto entries = [](QMenu *menu) {
        QStringList out;
        for (QAction *a : menu->actions())
            out << (a->isSeparator()
                        ? QStringLiteral("--")
                        : a->text() + (a->isChecked() ? QStringLiteral(" (checked)") : QString()));
        delete menu;
        return out;
    };
    ASSERT_TRUE(helpers::addressBook());
    // A card for Bob left over from elsewhere would already change the first menu, so its absence
    // is asserted before anything is compared.
    ASSERT_FALSE(helpers::addressBook()->personWithEmail(QStringLiteral("bob@example.com")));
    const QString add = platform::localizedString(QStringLiteral("Add to Contacts"));
    const QString copy = platform::localizedString(QStringLiteral("Copy Address"));
    // To: Bob <bob@example.com>
    EXPECT_EQ(entries(header->menuForAddress(1, 0)),
              (QStringList{"bob@example.com (checked)", "--", add, "--", copy}));

    platform::ABPerson bob;
    bob.card.setFormattedName(QStringLiteral("Bob"));
    bob.card.setEmails({platform::VCardTypedValue{QStringLiteral("robert@example.org"), {}},
                        platform::VCardTypedValue{QStringLiteral("bob@example.com"), {}}});
    ASSERT_TRUE(helpers::addressBook()->save(bob));
    EXPECT_EQ(entries(header->menuForAddress(1, 0)),
              (QStringList{"robert@example.org", "bob@example.com (checked)", "--",
                           platform::localizedString(QStringLiteral("Show Contact Card")), "--", copy}));
    // Uses the path that save() has put into the person, and takes the card away so that later
    // tests again find an address book that does not know Bob.
    ASSERT_TRUE(QFile::remove(bob.filePath));
}

TEST(MessageViewer, BodiesByFormatWithInlineImages)
{
    const Fixture &fx = fixture();
    Host host;
    // The numbers are those of bodyType(): 1 for HTML, 2 for RTF and 4 for plain text. The HTML
    // and RTF messages hold a plain body as well, so the case also shows that their richer body is
    // preferred under format order 1.
    const struct Case {
        uint32_t nid;
        int bodyType;
        QString text;
    } cases[] = {
        {fx.plain, 4, QStringLiteral("Hello plain text")},
        {fx.html, 1, QStringLiteral("Hello HTML")},
        {fx.rtf, 2, QStringLiteral("Hello RTF body")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        ASSERT_TRUE(host.show(c.nid));
        EXPECT_EQ(host.view->bodyPart()->bodyType(), c.bodyType);
        EXPECT_TRUE(pageText(host.page()).contains(c.text)) << pageText(host.page()).toStdString();
        EXPECT_EQ(host.view->fullMessage()->nid(), c.nid);
        ApplicationHarness::screenshot(&host.window, QStringLiteral("viewer-body-%1").arg(c.bodyType));
    }
    // The HTML message's image, by Content-ID, in double quotes (rewritten to quz:) and single.
    ASSERT_TRUE(host.show(fx.html));
    EXPECT_EQ(host.imageWidth(QStringLiteral("a")), 12);
    EXPECT_EQ(host.imageWidth(QStringLiteral("b")), 12);
    // Parts taken from the message itself are no remote content, so the bar that offers to load
    // such content has no reason to appear.
    EXPECT_TRUE(host.view->remoteContentView()->isHidden());
}

TEST(MessageViewer, FormatSwitchAndMissingFormats)
{
    const Fixture &fx = fixture();
    Host host;
    ASSERT_TRUE(host.show(fx.html));
    // The three formats are forced one after another on the same loaded message. A format the
    // message lacks still becomes the body type, with a notice for a body: type 2 and the text of
    // noBodyText(). HTML comes last, which shows that the real body returns after the notice.
    const struct Case {
        int format;
        int bodyType;
        QString text;
    } cases[] = {
        {MessageBodyWebview::Plain, 4, QStringLiteral("plain fallback")},
        {MessageBodyWebview::Rtf, 2, MessageBodyWebview::noBodyText(MessageBodyWebview::Rtf)},
        {MessageBodyWebview::Html, 1, QStringLiteral("Hello HTML")},
    };
    for (const Case &c : cases) {
        host.view->populateBodyWithForcedFormat(c.format);
        // Forcing a format starts another page load, so the page has to be waited for again; the
        // text read at once could still be that of the previous format.
        ASSERT_TRUE(waitForLoaded(host.view));
        EXPECT_EQ(host.view->bodyPart()->bodyType(), c.bodyType);
        EXPECT_TRUE(pageText(host.page()).contains(c.text)) << pageText(host.page()).toStdString();
    }
}

// Dark content: plain, HTML (with colours of its own) and RTF pages show light text on a dark
// page, every text at least 4.5:1 against what it is drawn on, as read back from the page; nothing
// is inverted, so pictures keep their own colours. Back to original content, the page is as it
// was loaded.
TEST(MessageViewer, DarkContentIsReadable)
{
    const Fixture &fx = fixture();
    Host host;
    auto *prefs = PSTPreferencesController::sharedController();
    // The lowest contrast of any text against its background, the page's luminance, and whether
    // any element is filtered (a filter would change what is drawn, the picture's colours too).
    const QString probe = QStringLiteral(
        "(function(){"
        "function rgba(s){var m=(s.match(/[\\d.]+/g)||[0,0,0,0]).map(Number);"
        "return {r:m[0],g:m[1],b:m[2],a:m.length>3?m[3]:1};}"
        "function lum(c){function ch(v){v/=255;return v<=0.03928?v/12.92:Math.pow((v+0.055)/1.055,2.4);}"
        "return 0.2126*ch(c.r)+0.7152*ch(c.g)+0.0722*ch(c.b);}"
        "function bg(e){for(;e;e=e.parentElement){var c=rgba(getComputedStyle(e).backgroundColor);"
        "if(c.a>0)return c;}return {r:255,g:255,b:255,a:1};}"
        "var min=1000,count=0,w=document.createTreeWalker(document.body,NodeFilter.SHOW_TEXT),n;"
        "while((n=w.nextNode())){if(!n.textContent.trim())continue;var e=n.parentElement;"
        "var a=lum(rgba(getComputedStyle(e).color)),b=lum(bg(e));"
        "var r=(Math.max(a,b)+0.05)/(Math.min(a,b)+0.05);if(r<min)min=r;++count;}"
        "var filtered=Array.prototype.some.call(document.querySelectorAll('*'),function(e){"
        "return getComputedStyle(e).filter!=='none';});"
        "return JSON.stringify({min:min,count:count,page:lum(bg(document.body)),filtered:filtered});"
        "})()");
    const struct Case {
        uint32_t nid;
        const char *name;
    } cases[] = {{fx.plain, "plain"}, {fx.coloured, "html"}, {fx.rtf, "rtf"}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Each message is loaded with original content first and switched afterwards. That tests
        // the change on a page already shown, not only a page that was dark from the start.
        prefs->setContentMode(1);
        ASSERT_TRUE(host.show(c.nid));
        prefs->setContentMode(2);
        QJsonObject dark;
        // The switch reaches the page a little later, so the probe is repeated until both the
        // viewer and the page report dark. A missing answer counts as luminance 1, which is white,
        // and so never passes for dark.
        ASSERT_TRUE(waitUntil([&] {
            dark = QJsonDocument::fromJson(evaluate(host.page(), probe).toString().toUtf8()).object();
            return host.view->bodyPart()->showingDarkMode() &&
                   dark.value(QStringLiteral("page")).toDouble(1) < 0.05;
        })) << QJsonDocument(dark).toJson().toStdString();
        // Without this a page with no text would pass: the probe starts its minimum at 1000 and
        // lowers it only when it meets text.
        EXPECT_GT(dark.value(QStringLiteral("count")).toInt(), 0);
        EXPECT_GE(dark.value(QStringLiteral("min")).toDouble(), 4.5)
            << QJsonDocument(dark).toJson().toStdString();
        EXPECT_FALSE(dark.value(QStringLiteral("filtered")).toBool());
        qtsupport::grab(&host.window, QStringLiteral("viewer-dark-%1").arg(QString::fromUtf8(c.name)));
    }
    // Original content again: the page as loaded, black text on white.
    prefs->setContentMode(1);
    QJsonObject light;
    // The page here is that of the last case, the RTF message, which has not been loaded again.
    // This time a missing answer counts as 0, black, so the wait ends only on a real reading of a
    // light page.
    ASSERT_TRUE(waitUntil([&] {
        light = QJsonDocument::fromJson(evaluate(host.page(), probe).toString().toUtf8()).object();
        return !host.view->bodyPart()->showingDarkMode() &&
               light.value(QStringLiteral("page")).toDouble(0) > 0.9;
    })) << QJsonDocument(light).toJson().toStdString();
}

// A message whose HTML lives only inside its RTF body, beside a plain body, under each order of
// the preference: where the order tries HTML before the others found, the HTML taken out of the
// RTF is shown, as body type 1, and the body format menu checks HTML.
TEST(MessageViewer, HtmlOnlyInsideTheRtfIsShownAsHtml)
{
    const Fixture &fx = fixture();
    Host host;
    auto *prefs = PSTPreferencesController::sharedController();
    // Rows give the preference value, the expected body type and the name of the checked menu
    // entry. The message has a plain body and an RTF body with HTML inside, so each order has
    // something to choose: orders 1, 6 and 7 end at HTML, 2 and 3 at plain, 4 and 5 at RTF.
    const struct Case {
        int64_t order;
        int bodyType;
        const char *menuChecked;
    } cases[] = {{1, 1, "HTML"}, {2, 4, "Plain Text"}, {3, 4, "Plain Text"}, {4, 2, "RTF"},
                 {5, 2, "RTF"},  {6, 1, "HTML"},       {7, 1, "HTML"}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.order);
        // Set before the load, because the body to show is chosen when the message is loaded; the
        // constructor of Host had set it to 1.
        prefs->setBody_format_order(c.order);
        ASSERT_TRUE(host.show(fx.htmlInRtf));
        EXPECT_EQ(host.view->bodyPart()->bodyType(), c.bodyType);
        const QString text = pageText(host.page());
        // The plain body has a text of its own, so reading it tells the bodies apart. HTML and RTF
        // share their words, and the check of the bold element below separates those two.
        if (c.bodyType == 4)
            EXPECT_TRUE(text.contains(QStringLiteral("plain version"))) << text.toStdString();
        else
            EXPECT_TRUE(text.contains(QStringLiteral("Hello wrapped HTML") +
                                      QString::fromUtf8(" \xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82 "
                                                        "Gr\xC3\xBCn")))
                << text.toStdString();
        if (c.bodyType == 1) {
            // The page is the message's own HTML: its bold text is a <b> element.
            EXPECT_EQ(evaluate(host.page(), QStringLiteral("(function(){var b=document.querySelector('p b');"
                                                           "return b ? b.textContent : '';})()"))
                          .toString(),
                      QStringLiteral("wrapped HTML"));
        }

        // The body format menu of the page's context menu (a right click on the page) checks the
        // format shown.
        MessageBodyWebview *body = host.view->bodyPart();
        // The menu is a popup of its own and is reached from a timer, not from the code after the
        // click: the timer also fires when the popup runs an event loop of its own. It notes the
        // checked entries of all submenus and closes the popup, which would otherwise go on taking
        // the input.
        QStringList checked;
        bool menuSeen = false;
        QTimer poll;
        poll.setInterval(20);
        QObject::connect(&poll, &QTimer::timeout, [&] {
            auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget());
            // Ticks before the popup is there, or after it has been read once, do nothing, so no
            // entry is recorded twice.
            if (!menu || menuSeen)
                return;
            menuSeen = true;
            for (QAction *action : menu->actions())
                if (QMenu *sub = action->menu())
                    for (QAction *item : sub->actions())
                        if (item->isChecked())
                            checked << item->text();
            menu->close();
        });
        poll.start();
        // The web view hands its input to an inner widget, its focus proxy. A click sent to the
        // view itself would not reach the page.
        QWidget *surface = body->focusProxy() ? body->focusProxy() : body;
        QTest::mouseClick(surface, Qt::RightButton, Qt::NoModifier, QPoint(30, 30));
        EXPECT_TRUE(waitUntil([&] { return menuSeen; }, 10000));
        poll.stop();
        // Compares the whole list, so a second checked entry in any submenu fails as well as a
        // wrong one.
        EXPECT_EQ(checked, QStringList{QString::fromUtf8(c.menuChecked)});
        if (c.order == 7)
            ApplicationHarness::screenshot(&host.window, QStringLiteral("viewer-html-in-rtf"));
    }
    prefs->setBody_format_order(1);
}

// The test's web server stands for the internet as the web engine's HTTP proxy (the requests it
// gets name their host); addresses of the machine and its network are never asked for, through
// the proxy or straight, before or after the user allows remote content.
TEST(MessageViewer, HostileHtmlRunsNothingAndLoadsNothingUntilAllowed)
{
    LocalWebServer server(LocalWebServer::Http);
    // The port is the one the application proxy was set to before main; on another port the page's
    // requests for images.example.com would not arrive here.
    ASSERT_TRUE(server.start(gInternetPort)) << server.error().toStdString();
    // As a proxy the server gets absolute URLs, so target and the entries of requests() keep the
    // host that the page asked for. Unknown paths are answered too, so a request that should not
    // happen succeeds and is recorded instead of ending in an error.
    server.setHandler([](const QUrl &target) {
        LocalWebServer::Response r;
        // A cookie in the form a browser sends along from another site's page.
        r.headers =
            "Set-Cookie: track=" + target.path().toUtf8().toHex() + "; Path=/; SameSite=None; Secure\r\n";
        if (target.path() == u"/img.png") {
            r.body = pngBytes(7, Qt::green);
            r.contentType = "image/png";
        } else if (target.path() == u"/style.css") {
            r.body = "p { color: red; }";
            r.contentType = "text/css";
        } else {
            r.body = "<html><body>frame</body></html>";
            r.contentType = "text/html";
        }
        return r;
    });
    const QString port = QString::number(gInternetPort);
    const QString web = QStringLiteral("http://images.example.com");
    // The local network in the spellings a browser accepts, the test server's own address first.
    const QStringList local = {server.baseUrl(),
                               "http://localhost:" + port,
                               "http://mail.localhost:" + port,
                               "http://[::1]:" + port,
                               "http://0.0.0.0:" + port,
                               "http://2130706433:" + port,
                               "http://127.1:" + port,
                               "http://0x7f.1:" + port,
                               "http://0177.0.0.1:" + port,
                               "http://[::ffff:127.0.0.1]:" + port,
                               "http://10.0.0.1",
                               "http://192.168.1.1",
                               "http://172.16.0.1",
                               "http://169.254.169.254",
                               "http://100.64.0.1",
                               "http://[fd00::1]",
                               "http://[fe80::1]"};
    QString localHtml;
    // Each address is tried in six ways, as image, frame, object, prefetch, stylesheet and
    // background picture, since these take different routes through the web engine. The images get
    // the ids l0, l1 and so on, by which the test asks for their widths later.
    for (int i = 0; i < local.size(); ++i)
        localHtml +=
            QStringLiteral("<img id=l%1 src=\"%2/img.png\"><iframe src=\"%2/frame.html\"></iframe>"
                           "<object data=\"%2/object\"></object><link rel=prefetch href=\"%2/prefetch\">"
                           "<link rel=stylesheet href=\"%2/style.css\">"
                           "<div style=\"background-image:url(%2/background.png)\">x</div>")
                .arg(i)
                .arg(local[i]);
    // The two-argument arg() fills both places in a single pass, so a percent sign inside
    // localHtml could not be taken for a place marker. The refresh, the script and the form are
    // there to show by the title, the page URL and the request list that none of them did
    // anything.
    const std::string html =
        QStringLiteral("<html><head><title>Original</title>"
                       "<meta http-equiv=\"refresh\" content=\"0; url=%1/refresh\">"
                       "<link rel=stylesheet href=\"%1/style.css\"></head><body>"
                       "<script>document.title='pwned';</script>"
                       "<img id=passwd src=\"file:///etc/passwd\"><img id=remote src=\"%1/img.png\">"
                       "<iframe src=\"%1/frame.html\"></iframe>"
                       "<form id=f action=\"%1/form\" method=post><input name=q value=1></form>%2"
                       "<p>Hostile body</p></body></html>")
            .arg(web, localHtml)
            .toStdString();
    pf::Store store;
    pf::Folder &inbox = store.addFolder(store.ipmSubtree(), "Inbox");
    pf::Message &m = pf::mail::plain(inbox, "Hostile", "x");
    pf::mail::setHtml(m, html);
    pf::Message &remoteOnly = pf::mail::plain(inbox, "Remote image only", "x");
    pf::mail::setHtml(remoteOnly, QStringLiteral("<img src=\"%1/img.png\">").arg(web).toStdString());
    pf::Message &again = pf::mail::plain(inbox, "Remote again", "x");
    // Asks for a path that no earlier message used, so a copy of /img.png kept by the web engine
    // cannot stand in for the request that the test waits for.
    pf::mail::setHtml(again,
                      QStringLiteral("<img src=\"%1/again.png\">%2").arg(web, localHtml).toStdString());
    pf::Message &localOnly = pf::mail::plain(inbox, "Local only", "x");
    pf::mail::setHtml(localOnly, localHtml.toStdString());
    const QString path = ApplicationHarness::freshPath(QStringLiteral("hostile.pst"));
    ASSERT_TRUE(store.writeFile(path.toStdString()));

    // Everything that does not name the one internet host counts as local, so an address in a
    // spelling nobody thought of would be reported too.
    const auto localRequests = [&] {
        QStringList out;
        for (const QUrl &u : server.requests())
            if (u.host() != u"images.example.com")
                out << u.toString();
        return out;
    };
    QList<QUrl> opened;
    // The opener writes to a local list, so it has to be taken out again before this function
    // ends.
    MessageBodyWebview::setExternalUrlOpenerForTesting([&](const QUrl &url) { opened << url; });
    Host host(path);
    // The two simple messages go first to separate the reasons for the bar: a refused internet
    // image shows it, refused local addresses alone do not, as allowing remote content would not
    // load them either.
    ASSERT_TRUE(host.show(remoteOnly.nid));
    EXPECT_FALSE(host.view->remoteContentView()->isHidden());
    // Only local content: nothing to offer, nothing loaded.
    ASSERT_TRUE(host.show(localOnly.nid));
    EXPECT_TRUE(host.view->remoteContentView()->isHidden());
    // Connected only now, after the two earlier loads, so that it counts the ends of the hostile
    // page alone.
    QSignalSpy finished(host.view->bodyPart(), &MessageBodyWebview::loadedWithExitCode);
    ASSERT_TRUE(host.show(m.nid));
    EXPECT_FALSE(host.view->remoteContentView()->isHidden()); // the bar says content was refused
    QTest::qWait(1500);                                       // a refresh or a late request would show by now
    EXPECT_TRUE(server.requests().isEmpty());
    EXPECT_EQ(host.page()->title(), QStringLiteral("Original"));
    // An obeyed refresh would have taken the page to another address, and a script that ran would
    // have changed the title checked above.
    EXPECT_EQ(host.page()->url(), host.view->bodyPart()->pageUrl());
    EXPECT_EQ(host.imageWidth(QStringLiteral("passwd")), 0);
    EXPECT_EQ(host.imageWidth(QStringLiteral("remote")), 0);
    // One end for the page, whatever its refused frame reports.
    ASSERT_EQ(finished.size(), 1);
    EXPECT_EQ(finished.first().first().toInt(), 2);

    // The user allows remote content: the image, the stylesheet and the frame load from the
    // internet, over http; nothing of the local network does.
    host.view->remoteContentView()->loadButton()->click();
    ASSERT_TRUE(waitForLoaded(host.view));
    // Waits first for the three requests that must come, then for a fixed time for any that must
    // not. A wait for the number alone would stop before a late request to the local network.
    ASSERT_TRUE(waitUntil([&] { return server.requests().size() >= 3; }));
    QTest::qWait(1500);
    QStringList paths;
    for (const QUrl &u : server.requests())
        paths << u.path();
    // The engine may ask in any order and more than once, so repeats are dropped and the rest is
    // sorted. /refresh and /form are missing from the expected list because remote content being
    // allowed does not extend to navigation.
    paths.removeDuplicates();
    paths.sort();
    EXPECT_EQ(paths, (QStringList{"/frame.html", "/img.png", "/style.css"}));
    EXPECT_EQ(localRequests(), QStringList());
    EXPECT_EQ(host.imageWidth(QStringLiteral("remote")), 7);
    EXPECT_EQ(host.imageWidth(QStringLiteral("passwd")), 0);
    // A width of 0 means that the image was refused and finished; one still pending would give -1
    // and fail.
    for (int i = 0; i < local.size(); ++i)
        EXPECT_EQ(host.imageWidth(QStringLiteral("l%1").arg(i)), 0) << local[i].toStdString();
    EXPECT_EQ(host.page()->title(), QStringLiteral("Original"));
    EXPECT_TRUE(host.view->remoteContentView()->isHidden());
    // Nothing in the page may leave through the desktop's browser either, neither the refresh nor
    // the form.
    EXPECT_TRUE(opened.isEmpty());
    ApplicationHarness::screenshot(&host.window, QStringLiteral("viewer-hostile"));
    MessageBodyWebview::setExternalUrlOpenerForTesting({});

    // Another message with remote content always allowed: the server's cookies never come back,
    // and the local network stays out of reach.
    const qsizetype before = server.requests().size();
    PSTPreferencesController::sharedController()->setLoadRemoteContent(true);
    ASSERT_TRUE(host.show(again.nid));
    // Keeps the outcome and asserts it only after the preference has been put back. An assertion
    // here would leave the function with remote content still allowed for the tests that follow.
    const bool requested = waitUntil([&] { return server.requests().size() > before; });
    QTest::qWait(1000);
    PSTPreferencesController::sharedController()->setLoadRemoteContent(false);
    ASSERT_TRUE(requested);
    EXPECT_EQ(localRequests(), QStringList());
    // Goes through the headers of all requests so far. A Cookie header can stand first or after a
    // line break, and testing for these two positions avoids a match in the middle of a value.
    for (const QByteArray &headers : server.requestHeaders())
        EXPECT_FALSE(headers.toLower().contains("\r\ncookie:") || headers.toLower().startsWith("cookie:"))
            << headers.constData();
}

TEST(MessageViewer, LinksLeaveOnlyForWebAndMail)
{
    QList<QUrl> opened;
    MessageBodyWebview::setExternalUrlOpenerForTesting([&](const QUrl &url) { opened << url; });
    // Only http, https and mailto may be handed to the desktop. The quz: scheme is the viewer's
    // own for inline parts and means nothing outside it, while file:, smb: and the others would
    // open something the message has chosen.
    const struct Case {
        const char *url;
        bool leaves;
    } cases[] = {
        {"https://example.com/a", true}, {"http://example.com/", true},  {"mailto:ann@example.com", true},
        {"file:///etc/passwd", false},   {"javascript:alert(1)", false}, {"data:text/html,x", false},
        {"quz:logo@example", false},     {"ftp://example.com/", false},  {"smb://host/share", false},
    };
    for (const Case &c : cases) {
        opened.clear();
        EXPECT_EQ(MessageBodyWebview::openExternally(QUrl(QString::fromLatin1(c.url))), c.leaves) << c.url;
        // The return value and the opener are checked separately: a refused link must not reach
        // the opener, and an accepted one must reach it exactly once.
        EXPECT_EQ(opened.size(), c.leaves ? 1 : 0) << c.url;
    }
    MessageBodyWebview::setExternalUrlOpenerForTesting({});
}

TEST(MessageViewer, AttachmentsListedAndSavedAsThePstHoldsThem)
{
    const Fixture &fx = fixture();
    Host host;
    ASSERT_TRUE(host.show(fx.attachments));
    AttachmentsButton *button = host.view->header()->attachmentButton();
    // The copies are extracted after the message has been shown. Not loading is no proof by
    // itself, since the button is in that state before it starts too, so a filled list is asked
    // for as well.
    ASSERT_TRUE(waitUntil([&] { return !button->isLoading() && !button->attachments().isEmpty(); }));
    EXPECT_FALSE(button->isHidden());
    EXPECT_TRUE(button->text().endsWith(QStringLiteral("(3)"))) << button->text().toStdString();
    QStringList titles;
    for (QAction *a : button->menu()->actions())
        if (!a->isSeparator())
            titles << a->text();
    // A first entry, the three attachments and at least "Save all" make five. The check guards the
    // positions used next: the attachments are entries 1 to 3 and "Save all" is the last.
    ASSERT_GE(titles.size(), 5);
    EXPECT_EQ(titles.mid(1, 3), (QStringList{AttachmentsButton::titleForText("report.pdf", 3000),
                                             AttachmentsButton::titleForText("notes.txt", 5),
                                             AttachmentsButton::titleForText(".._.._evil.sh", 20)}));
    EXPECT_EQ(titles.last(),
              AttachmentsButton::titleForText(platform::localizedString(QStringLiteral("Save all")), 3025));

    // Every copy lies in the button's private folder, as a plain, non-executable file.
    const QString folder = button->attachmentsFolder();
    EXPECT_TRUE(QFileInfo(folder).fileName().startsWith(QStringLiteral("atts-")));
    // Neither the group nor others may read the folder, as the copies are mail contents lying in a
    // place for temporary files.
    EXPECT_EQ(QFileInfo(folder).permissions() & (QFile::ReadGroup | QFile::ReadOther), QFile::Permissions());
    QStringList hashes;
    for (const QVariant &v : button->attachments()) {
        // Each entry is a map whose "url" points to the extracted copy. Its parent must be exactly
        // the button's folder, which also proves that the name with ../ in it did not lead
        // elsewhere.
        const QFileInfo info(v.toMap().value(QStringLiteral("url")).toUrl().toLocalFile());
        EXPECT_EQ(info.absolutePath(), QFileInfo(folder).absoluteFilePath());
        EXPECT_TRUE(info.isFile() && !info.isSymLink() && !info.isExecutable())
            << info.filePath().toStdString();
        QFile f(info.filePath());
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        hashes << sha256(f.readAll());
    }

    // The same bytes as pstdump's message text holds, read back by Python's e-mail parser.
    QProcess dump;
    // A second way to the same bytes: pstdump writes the message as e-mail text and Python decodes
    // it, so an error in the viewer's extraction is not repeated in the expected value.
    dump.start(QStringLiteral(PSTSTRELL_BINARY_DIR "/bin/pstdump"),
               {QStringLiteral("--eml"), QString::number(fx.attachments), fx.path});
    ASSERT_TRUE(dump.waitForFinished(60000));
    const QByteArray eml = dump.readAllStandardOutput();
    QProcess python;
    python.start(QStringLiteral("/usr/bin/python3"),
                 {QStringLiteral("-c"),
                  QStringLiteral("import sys, email, hashlib\n"
                                 "m = email.message_from_bytes(sys.stdin.buffer.read())\n"
                                 "for p in m.walk():\n"
                                 "    if p.get_filename():\n"
                                 "        print(hashlib.sha256(p.get_payload(decode=True)).hexdigest())\n")});
    python.write(eml);
    // The script reads its input to the end, so without closing the channel it would wait and
    // waitForFinished would time out.
    python.closeWriteChannel();
    ASSERT_TRUE(python.waitForFinished(60000));
    QStringList fromDump =
        QString::fromLatin1(python.readAllStandardOutput()).split(u'\n', Qt::SkipEmptyParts);
    // The hidden attachment is in the message text but not in the list.
    for (const QString &h : hashes)
        EXPECT_TRUE(fromDump.contains(h)) << h.toStdString();

    // A newer load removes the old copies.
    ASSERT_TRUE(host.show(fx.plain));
    // The folder goes away some time after the next message is shown, and with it the copies whose
    // hashes were taken above; paths from an earlier load must not be kept.
    EXPECT_TRUE(waitUntil([&] { return !QFileInfo::exists(folder); }));
}

// Opening an attachment that can run as a program asks first; cancelled, nothing is opened or saved.
TEST(MessageViewer, AnExecutableAttachmentAsksBeforeOpening)
{
    const Fixture &fx = fixture();
    Host host;
    ASSERT_TRUE(host.show(fx.attachments));
    AttachmentsButton *button = host.view->header()->attachmentButton();
    ASSERT_TRUE(waitUntil([&] { return !button->isLoading() && button->attachments().size() == 3; }));
    // Makes sure that index 2, used below, is the shell script. With another order the test would
    // open a harmless file and say nothing about programs.
    ASSERT_TRUE(button->attachments()[2]
                    .toMap()
                    .value(QStringLiteral("url"))
                    .toUrl()
                    .toLocalFile()
                    .endsWith(QStringLiteral("evil.sh")));
    platform::ScopedRecordingAlerts alerts; // answers the first button, "Cancel"
    int saveAsked = 0;
    // Replaces the file dialog and counts how often it is asked for. The empty path it returns
    // stands for a cancelled dialog, so no file could be written even then.
    AttachmentsButton::setSaveAsPathProviderForTesting([&](const QString &) {
        ++saveAsked;
        return QString();
    });
    button->openWithDefaultApp(2);
    // Taken out before the first assertion, because the provider refers to a local counter and a
    // failed assertion leaves the function at once.
    AttachmentsButton::setSaveAsPathProviderForTesting({});
    ASSERT_EQ(alerts.alerts().size(), 1);
    EXPECT_EQ(alerts.alerts()[0].message, platform::localizedString(QStringLiteral("Open a program?")));
    EXPECT_EQ(saveAsked, 0);
}

// Inline parts are served only as images (a part of another type gives nothing), and "Save Image
// As…" writes the attachment's own bytes; an image from elsewhere is never saved from the page.
TEST(MessageViewer, InlinePartsAreImagesOnlyAndSaveTheAttachmentsBytes)
{
    pf::Store store;
    pf::Folder &inbox = store.addFolder(store.ipmSubtree(), "Inbox");
    pf::Message &m = pf::mail::plain(inbox, "Parts", "x");
    pf::mail::setHtml(m, "<img id=a src=\"cid:logo@example\"><iframe src=\"cid:page@example\"></iframe>");
    const QByteArray png = pngBytes(9, Qt::green);
    addInlineImage(m, "logo.png", "logo@example", png);
    pf::Attachment &page =
        m.addAttachment("page.html", bytesOf("<html><body>page</body></html>"), "text/html");
    page.set(pf::text(0x3712, "page@example"));
    // PNG data under a general type and a name without an extension. The part must still be
    // served, as image/png, so the type comes from the bytes and not from what the attachment
    // claims.
    pf::Attachment &sniffed = m.addAttachment("sniffed", bytesOf(png), "application/octet-stream");
    sniffed.set(pf::text(0x3712, "sniffed@example"));
    const QString path = ApplicationHarness::freshPath(QStringLiteral("parts.pst"));
    ASSERT_TRUE(store.writeFile(path.toStdString()));
    Host host(path);
    ASSERT_TRUE(host.show(m.nid));
    EXPECT_EQ(host.imageWidth(QStringLiteral("a")), 9);

    const PSTMessageFull::Ptr full = host.view->fullMessage();
    // Follows the path of a page request without a page: the URL gives the Content-ID, and that
    // gives the part. The result is empty for the HTML part, although the message does hold an
    // attachment with this Content-ID.
    const auto served = [&](const char *url) {
        return MessagePages::inlineImage(full, MessagePages::contentIdOfUrl(QUrl(QString::fromLatin1(url))));
    };
    ASSERT_TRUE(served("cid:logo@example"));
    EXPECT_EQ(served("cid:logo@example")->bytes, png);
    EXPECT_EQ(served("cid:logo@example")->mimeType, QByteArray("image/png"));
    EXPECT_FALSE(served("cid:page@example"));
    ASSERT_TRUE(served("cid:sniffed@example"));
    EXPECT_EQ(served("cid:sniffed@example")->mimeType, QByteArray("image/png"));

    QTemporaryDir dir;
    QStringList asked;
    // Records each proposed name and answers with a numbered path. Only the logo may come this
    // far, so a single question and the file saved-1.png are expected; the HTML part and the image
    // from the web must be turned down before a path is asked for.
    AttachmentsButton::setSaveAsPathProviderForTesting([&](const QString &proposed) {
        asked << proposed;
        return dir.filePath(QStringLiteral("saved-%1.png").arg(asked.size()));
    });
    host.view->downloadImageFromWebView(QUrl(QStringLiteral("cid:logo@example")));
    host.view->downloadImageFromWebView(QUrl(QStringLiteral("cid:page@example")));
    host.view->downloadImageFromWebView(QUrl(QStringLiteral("http://127.0.0.1:9/logo.png")));
    AttachmentsButton::setSaveAsPathProviderForTesting({});
    ASSERT_EQ(asked.size(), 1);
    EXPECT_TRUE(asked[0].endsWith(QStringLiteral("logo.png"))) << asked[0].toStdString();
    QFile saved(dir.filePath(QStringLiteral("saved-1.png")));
    ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
    // Byte for byte the attachment, not the picture as the page drew it and encoded it again.
    EXPECT_EQ(saved.readAll(), png);
}

TEST(MessageViewer, SaveAsReplacesOnlyWhenTheCopyIsComplete)
{
    QTemporaryDir dir;
    const QString source = dir.filePath(QStringLiteral("source.bin"));
    const QString target = dir.filePath(QStringLiteral("target.bin"));
    QFile s(source);
    ASSERT_TRUE(s.open(QIODevice::WriteOnly));
    s.write(QByteArray(5000, 'a'));
    s.close();
    QFile t(target);
    ASSERT_TRUE(t.open(QIODevice::WriteOnly));
    t.write("user's file");
    t.close();

    // The order of the rows matters, as they share one target: the two failures run while it still
    // holds the user's text, and the successful copy comes last. An empty targetAfter means that
    // the row writes elsewhere and the target's contents are not compared.
    const struct Case {
        QString from, to;
        bool ok;
        QByteArray targetAfter;
    } cases[] = {
        {dir.filePath(QStringLiteral("missing")), target, false, "user's file"},
        {source, dir.filePath(QStringLiteral("no-folder/x.bin")), false, QByteArray()},
        {source, target, true, QByteArray(5000, 'a')},
    };
    for (const Case &c : cases) {
        QString error;
        EXPECT_EQ(AttachmentsButton::replaceFileWithCopy(c.from, c.to, &error), c.ok) << c.to.toStdString();
        // The error text must be set on failure and stay empty on success, so a caller can show it
        // without further checks.
        EXPECT_EQ(c.ok, error.isEmpty());
        QFile after(target);
        ASSERT_TRUE(after.open(QIODevice::ReadOnly));
        if (!c.targetAfter.isEmpty()) {
            EXPECT_EQ(after.readAll(), c.targetAfter);
        }
    }
    // Nothing is left beside the target.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).size(), 2);
}

// Every spelling of one cid: URL is one part, read once for the page; a page gets at most
// InlineParts::kMaxParts distinct parts.
TEST(MessageViewer, InlinePartsAreReadOncePerPageAndBounded)
{
    pf::Store store;
    pf::Folder &inbox = store.addFolder(store.ipmSubtree(), "Inbox");
    pf::Message &spellings = pf::mail::plain(inbox, "Spellings", "x");
    // The spellings differ in the case of the scheme, in percent encoding, in slashes and in the
    // scheme itself. For example %6C is l, %6F is o and %40 is @, so cid:%6Cogo@example and
    // cid:logo%40example both name logo@example.
    const char *const sources[] = {
        "cid:logo@example",       "cid:%6Cogo@example", "CID:logo@example",   "cid://localhost//logo@example",
        "pastedcid:logo@example", "quz:logo@example",   "cid:logo%40example", "Cid:%6c%6Fgo@example"};
    std::string html;
    int n = 0;
    for (const char *src : sources)
        html += "<img id=i" + std::to_string(n++) + " src=\"" + src + "\">";
    pf::mail::setHtml(spellings, html);
    addInlineImage(spellings, "logo.png", "logo@example", pngBytes(11, Qt::red));
    pf::Message &many = pf::mail::plain(inbox, "Many parts", "x");
    // Twenty more than the limit, so a page that stops at the limit can be told from one that
    // loads everything. The names differ from part to part, as equal ones would count as one.
    const int parts = InlineParts::kMaxParts + 20;
    std::string manyHtml;
    for (int i = 0; i < parts; ++i) {
        const std::string cid = "p" + std::to_string(i) + "@example";
        manyHtml += "<img id=m" + std::to_string(i) + " src=\"cid:" + cid + "\">";
        addInlineImage(many, ("p" + std::to_string(i) + ".png").c_str(), cid.c_str(), pngBytes(2, Qt::blue));
    }
    pf::mail::setHtml(many, manyHtml);
    const QString path = ApplicationHarness::freshPath(QStringLiteral("spellings.pst"));
    ASSERT_TRUE(store.writeFile(path.toStdString()));

    Host host(path);
    ASSERT_TRUE(host.show(spellings.nid));
    for (int i = 0; i < n; ++i)
        EXPECT_EQ(host.imageWidth(QStringLiteral("i%1").arg(i)), 11) << sources[i];
    // Finds the entry of the page now shown by the token in its URL and asks how many parts were
    // read from the message. An unknown page gives -1, which cannot be mistaken for a count.
    const auto readsOfPage = [&] {
        const auto page =
            MessagePages::shared().find(MessagePages::tokenOf(host.view->bodyPart()->pageUrl()));
        return page ? page->parts->partsRead() : -1;
    };
    // Eight images in eight spellings and a single read: the spellings are reduced to one
    // Content-ID before the part is looked up.
    EXPECT_EQ(readsOfPage(), 1);
    host.view->bodyPart()->reloadMessage(); // the same page again: served from its copies
    ASSERT_TRUE(waitUntil([&] { return host.view->bodyPart()->messageLoaded(); }));
    EXPECT_EQ(host.imageWidth(QStringLiteral("i0")), 11);
    EXPECT_EQ(readsOfPage(), 1);

    ASSERT_TRUE(host.show(many.nid));
    // Counts finished images in d and visible ones in n, and answers -1 until all have finished.
    // An answer of 0 or more is therefore final, and images refused because of the limit are
    // finished with a width of 0.
    const QString countLoaded =
        QStringLiteral("(function(){var n=0,d=0;for(var i=0;i<%1;++i){var e=document."
                       "getElementById('m'+i);if(e.complete){++d;if(e.naturalWidth>0)++n;}}"
                       "return d==%1?n:-1;})()")
            .arg(parts);
    int loaded = -1;
    ASSERT_TRUE(waitUntil([&] { return (loaded = evaluate(host.page(), countLoaded).toInt()) >= 0; }));
    EXPECT_EQ(loaded, InlineParts::kMaxParts);
    EXPECT_EQ(readsOfPage(), InlineParts::kMaxParts);
}

TEST(MessageViewer, TwoViewersShowTheirOwnMessagesAndParts)
{
    const Fixture &fx = fixture();
    Host red, blue;
    // Both loads are started before either is waited for, so that they overlap. Loaded one after
    // the other, the viewers would not show whether a part can be taken from the wrong message.
    red.view->loadMessage(messageOf(red.file, fx.red));
    blue.view->loadMessage(messageOf(blue.file, fx.blue));
    ASSERT_TRUE(waitForLoaded(red.view));
    ASSERT_TRUE(waitForLoaded(blue.view));
    // One Content-ID, two messages: each page gets its own message's image.
    EXPECT_EQ(red.imageWidth(QStringLiteral("i")), 10);
    EXPECT_EQ(blue.imageWidth(QStringLiteral("i")), 20);
    // A token of another page, or none, gets nothing.
    EXPECT_EQ(MessagePages::tokenOf(QUrl(QStringLiteral("quz:same@example"))), QString());
    // The same URL still gives a Content-ID, with angle brackets added. What it lacks is the token
    // that names a page, and without that no message can be found to take the part from.
    EXPECT_EQ(MessagePages::contentIdOfUrl(QUrl(QStringLiteral("quz:same@example"))),
              QByteArray("<same@example>"));
}

TEST(MessageViewer, ANewerLoadWins)
{
    const Fixture &fx = fixture();
    Host host;
    int finishes = 0;
    // Adds 1 for true and 0 for false, so only completed loads are counted, not the changes back
    // to loading.
    QObject::connect(host.view, &FullMessageView::finishedLoadingChanged,
                     [&](bool done) { finishes += done; });
    // Four loads without returning to the event loop in between. The three replaced ones must not
    // report an end, so the count stays at 1, and the message that remains is the last one asked
    // for.
    for (uint32_t nid : {fx.plain, fx.attachments, fx.rtf, fx.html})
        host.view->loadMessage(messageOf(host.file, nid));
    ASSERT_TRUE(waitForLoaded(host.view));
    EXPECT_EQ(host.view->fullMessage()->nid(), fx.html);
    EXPECT_EQ(finishes, 1);
    // Headers replaced while their attachments are still being extracted leave no copies behind.
    for (uint32_t nid : {fx.attachments, fx.plain, fx.attachments, fx.rtf, fx.attachments, fx.html}) {
        host.view->loadMessage(messageOf(host.file, nid));
        // Gives the extraction a moment to begin, so that the next load interrupts it midway. The
        // result is ignored on purpose: a message without visible attachments may never show this
        // state, and then the 200 ms simply pass.
        waitUntil([&] { return host.view->header()->attachmentButton()->isLoading(); }, 200);
    }
    ASSERT_TRUE(waitForLoaded(host.view));
    EXPECT_EQ(host.view->fullMessage()->nid(), fx.html);
    // Extraction work that was overtaken may still be running in the pool. It is waited for first
    // and its results are then delivered by the event loop; looking at the folder earlier could
    // miss a copy that is written late or is about to be removed.
    QThreadPool::globalInstance()->waitForDone();
    QCoreApplication::processEvents();
    const QDir temp(HelperClass::tempAttachmentsFolder().toLocalFile());
    EXPECT_EQ(temp.entryList({QStringLiteral("atts-*")}, QDir::Dirs), QStringList());
}

TEST(MessageViewer, PrintPageEscapesTheSubject)
{
    const Fixture &fx = fixture();
    Host host;
    ASSERT_TRUE(host.show(fx.hostileSubject));
    // Checks the composed HTML directly, as the printed text below could not tell an escaped tag
    // from one that was lost.
    const QString header = MessageBodyWebview::composeHeaderForMsg(host.view->fullMessage(), {});
    EXPECT_FALSE(header.contains(QStringLiteral("<b>Bold")));
    EXPECT_TRUE(header.contains(QStringLiteral("&lt;b&gt;Bold&lt;/b&gt; &amp; ")));

    QTemporaryDir dir;
    const QString pdf = dir.filePath(QStringLiteral("print.pdf"));
    // Empty until the callback has run, which keeps "not finished yet" apart from "finished
    // without success".
    std::optional<bool> result;
    host.view->printMessageToPdf(pdf, [&](bool ok) { result = ok; });
    ASSERT_TRUE(waitUntil([&] { return result.has_value(); }, 60000));
    ASSERT_TRUE(*result);
    QProcess text;
    // Reads the text back out of the PDF. The subject must appear with its angle brackets as plain
    // characters; interpreted as markup, the tags would be missing and only "Bold" would be left.
    text.start(QStringLiteral("pdftotext"), {pdf, QStringLiteral("-")});
    ASSERT_TRUE(text.waitForFinished(60000));
    const QString printed = QString::fromUtf8(text.readAllStandardOutput());
    EXPECT_TRUE(printed.contains(QStringLiteral("<b>Bold</b> & \"quoted\""))) << printed.toStdString();

    // A page that does not finish in time gives up with a message, and nothing is written.
    platform::RecordingAlertSink alerts;
    platform::Alerts::setSink(&alerts);
    const QString late = dir.filePath(QStringLiteral("late.pdf"));
    result.reset();
    // The last argument is the time allowed for preparing the page, so short here that it runs out
    // before the page is ready.
    host.view->printMessageToPdf(
        late, [&](bool ok) { result = ok; }, 1);
    ASSERT_TRUE(waitUntil([&] { return result.has_value(); }, 60000));
    EXPECT_FALSE(*result);
    // The sink is a local object, so it is taken out before the assertions, any of which could
    // leave the function.
    platform::Alerts::setSink(nullptr);
    ASSERT_EQ(alerts.alerts().size(), 1);
    EXPECT_EQ(alerts.alerts().first().message,
              QStringLiteral("The message could not be prepared for printing."));
    EXPECT_FALSE(QFileInfo::exists(late));
}

TEST(MessageViewer, EveryRealMessageShows)
{
    REQUIRE_REAL_FIXTURES();
    for (const QString &name : {QStringLiteral("mixed-items.pst"), QStringLiteral("contacts-6.pst")}) {
        const QString path = ApplicationHarness::realFixture(name);
        Host host(path);
        ASSERT_TRUE(host.file);
        // The list comes from the file itself, so messages of all folders are tried without the
        // test knowing their number. It must not be empty, or the loop would pass without showing
        // anything.
        const QList<uint32_t> nids = PSTClass::messageNidsForPst(host.file->_file()->pst());
        ASSERT_FALSE(nids.isEmpty());
        for (uint32_t nid : nids) {
            // Adds the node id to each failure, the only way to tell which of the many messages
            // was at fault.
            SCOPED_TRACE(nid);
            const PSTMessage::Ptr message = messageOf(host.file, nid);
            ASSERT_TRUE(message);
            host.view->loadMessage(message);
            ASSERT_TRUE(waitForLoaded(host.view));
            EXPECT_TRUE(host.view->fullMessage());
            const int type = host.view->bodyPart()->bodyType();
            EXPECT_TRUE(type == 1 || type == 2 || type == 4 || type == 7 || type == 8 || type == 9) << type;
            // Every inline image the message holds is shown.
            const QString js = QStringLiteral(
                "(function(){var a=Array.from(document.images).filter(function(i){return "
                "/^(cid|quz):/i.test(i.getAttribute('src')||'');});"
                "if(a.some(function(i){return !i.complete;}))return -1;"
                "return a.filter(function(i){return i.naturalWidth==0;}).map(function(i){return "
                "i.getAttribute('src');}).join(' ');})()");
            // Holds the number -1 while images are pending and a string once they are done. An
            // empty string converts to 0 and so ends the wait; otherwise the string lists the
            // sources that failed, and the comparison after the wait prints them.
            QVariant missing;
            EXPECT_TRUE(waitUntil([&] {
                return (missing = evaluate(host.page(), js)).toInt() != -1 ||
                       missing.typeId() == QMetaType::QString;
            }));
            EXPECT_EQ(missing.toString(), QString());
            ApplicationHarness::screenshot(
                &host.window, QStringLiteral("viewer-%1-%2").arg(QFileInfo(name).baseName()).arg(nid));
        }
    }
}

// In an ANSI file, an HTML body stored in the Internet code page 65001 as UTF-8 shows its own
// characters; one of that code page whose bytes are no UTF-8 still reads as Windows-1252. UTF-8
// HTML without an Internet code page shows its characters by its own declaration, or by the
// message code page 65001.
TEST(MessageViewer, Utf8HtmlOfAnAnsiFileShowsItsCharacters)
{
    pf::Store store;
    pf::Folder &inbox = store.addFolder(store.ipmSubtree(), "Inbox");
    pf::Message &utf8 = pf::mail::plain(inbox, "UTF-8", "plain");
    // The code page passed here is stored with the HTML, and the bytes really are UTF-8. The next
    // message gives the same code page to bytes that are not.
    pf::mail::setHtml(utf8, "<html><body><p>\xC3\xA9\xC3\xA9 caf\xC3\xA9 \xE2\x82\xAC</p></body></html>",
                      65001);
    pf::Message &latin = pf::mail::plain(inbox, "Latin", "plain");
    // Here E9 is followed by a space and 80 stands alone, which UTF-8 does not allow. Read as
    // Windows-1252 they are é and the euro sign, the text expected below.
    pf::mail::setHtml(latin, "<html><body><p>caf\xE9 \x80</p></body></html>", 65001);
    pf::Message &declared = pf::mail::plain(inbox, "Declared", "plain");
    // The body is set as raw bytes, so no code page is stored beside it and the meta element is
    // all there is to go by. The literal is split before the e because a hex escape takes every
    // hex digit that follows: \x9Fe would be one escape and not ß's last byte and a letter.
    declared.set(pf::binary(0x1013, std::string("<html><head><meta http-equiv=\"Content-Type\" "
                                                "content=\"text/html; charset=utf-8\"></head>"
                                                "<body><p>Gr\xC3\xBC\xC3\x9F"
                                                "e</p></body></html>")));
    pf::Message &coded = pf::mail::plain(inbox, "Message code page", "plain");
    coded.set(pf::binary(0x1013, std::string("<p>Gr\xC3\xBC\xC3\x9F"
                                             "e aus K\xC3\xB6ln</p>")));
    // With neither a stored Internet code page nor a declaration in the HTML, this message code
    // page is the only hint that the bytes are UTF-8.
    coded.set(pf::i32(0x3FFD, 65001));
    const QString path = ApplicationHarness::freshPath(QStringLiteral("ansi-utf8.pst"));
    pf::Knobs knobs;
    // The store is written in the older ANSI layout, whose strings are kept in a code page and not
    // in Unicode; that is the situation in which the bytes of an HTML body could be misread.
    knobs.layout = pf::Layout::Ansi;
    ASSERT_TRUE(store.writeFile(path.toStdString(), knobs));
    Host host(path);
    const struct {
        uint32_t nid;
        QString text;
    } cases[] = {
        {utf8.nid, QString::fromUtf8("\xC3\xA9\xC3\xA9 caf\xC3\xA9 \xE2\x82\xAC")},
        {latin.nid, QString::fromUtf8("caf\xC3\xA9 \xE2\x82\xAC")},
        {declared.nid, QString::fromUtf8("Gr\xC3\xBC\xC3\x9F"
                                         "e")},
        {coded.nid, QString::fromUtf8("Gr\xC3\xBC\xC3\x9F"
                                      "e aus K\xC3\xB6ln")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        ASSERT_TRUE(host.show(c.nid));
        EXPECT_EQ(host.view->bodyPart()->bodyType(), 1);
        const QString text = pageText(host.page());
        EXPECT_TRUE(text.contains(c.text)) << text.toStdString();
        // UTF-8 read as Windows-1252 turns é, the bytes C3 A9, into two characters, the first of
        // them this one. None of the expected texts contains it.
        EXPECT_FALSE(text.contains(QString::fromUtf8("\xC3\x83"))) << text.toStdString(); // no "Ã"
        ApplicationHarness::screenshot(&host.window, QStringLiteral("viewer-ansi-html-%1").arg(c.nid));
    }
}

// HTML stored in a Windows code page shows every character the core reads, in both conversion
// back ends, also those the code page has beyond what its MIME name gives a browser: cp949's
// extra Hangul (no EUC-KR), cp932's NEC row 13 (no Shift_JIS); one bad byte costs one character.
TEST(MessageViewer, HtmlOfAWindowsCodePageShowsEveryCharacter)
{
    // The texts are written in UTF-8 and converted to each code page when the messages are made.
    // The bytes in the last column have no character in their code page, so each must show as one
    // replacement character; the first row has none.
    const struct {
        const char *charset;
        uint32_t codepage;
        const char *text; // UTF-8
        const char *bad;  // bytes put after the text, read as U+FFFD
    } cases[] = {
        {"CP949", 949, "\xEB\x98\xA0\xEB\xB0\xA9\xEA\xB0\x81\xED\x95\x98 \xED\x96\x8F \xEB\xB7\x81", ""},
        {"CP932", 932, "\xE2\x91\xA0\xE2\x91\xA1\xE2\x85\xA2\xE3\x88\xB1 \xE6\x97\xA5\xE6\x9C\xAC", "\xFF"},
        {"CP874", 874,
         "\xE2\x82\xAC \xE0\xB8\xAA\xE0\xB8\xA7\xE0\xB8\xB1\xE0\xB8\xAA\xE0\xB8\x94\xE0\xB8\xB5", "\xDB"},
        {"CP1253", 1253, "\xCE\x9A\xCE\xB1\xCE\xBB\xCE\xB7\xCE\xBC\xCE\xAD\xCF\x81\xCE\xB1", "\xAA"},
    };
    pf::Store store;
    pf::Folder &inbox = store.addFolder(store.ipmSubtree(), "Inbox");
    std::vector<uint32_t> nids;
    for (const auto &c : cases) {
        pf::Message &m = pf::mail::plain(inbox, c.charset, "plain");
        const std::string bytes = pstfixture::codepages::encode(c.text, c.charset);
        // The bad byte directly follows the text, so a decoder that gives up at it, or drops what
        // came before, would fail the comparison. The closing tag after it must survive as well.
        m.set(pf::binary(0x1013, "<html><body><p>" + bytes + c.bad + "</p></body></html>"));
        m.set(pf::i32(0x3FFD, c.codepage));
        nids.push_back(m.nid);
    }
    const QString path = ApplicationHarness::freshPath(QStringLiteral("windows-html.pst"));
    ASSERT_TRUE(store.writeFile(path.toStdString(), pf::Knobs{}));
    // Static, because the hook is a plain function pointer: a lambda can become one only without
    // captures, and a static variable needs none.
    static bool useIcu = false;
    // Answers for one key only and gives 0 for the others, so other settings asked for through the
    // hook are not switched on by accident.
    const pst_config_hooks hooks{
        [](const char *key) -> int32_t { return strcmp(key, "UseIcuLib") == 0 && useIcu; }, nullptr};
    pst_config_set_hooks(&hooks);
    Host host(path);
    for (bool icu : {false, true}) {
        // Changes what the hook answers from the next load on. All messages are then loaded again
        // in the same viewer, so both back ends are held to the same expected text.
        useIcu = icu;
        for (size_t i = 0; i < std::size(cases); ++i) {
            SCOPED_TRACE(std::string(cases[i].charset) + (icu ? " ICU" : " iconv"));
            ASSERT_TRUE(host.show(nids[i]));
            // The replacement character is expected only for rows with a bad byte and must come
            // straight after the last character of the text.
            const QString expected =
                QString::fromUtf8(cases[i].text) + (cases[i].bad[0] ? QStringLiteral("\uFFFD") : QString());
            const QString text = pageText(host.page());
            EXPECT_TRUE(text.contains(expected)) << text.toStdString();
        }
    }
    // Taken out again because hooks is a local object, and so that later tests run with the usual
    // settings.
    pst_config_set_hooks(nullptr);
}
