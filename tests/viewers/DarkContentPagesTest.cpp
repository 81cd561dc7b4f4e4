// DarkContentPagesTest.cpp: every text of a message page, of an RTF body and RTF notes, and of the
// print page reads at least 4.5:1 against what is actually behind it, in light and dark content
// and under a light and a dark interface, whatever colours the message sets and however firmly
// (inline !important, !important class and id rules, bgcolor, <font color>, background pictures);
// pictures keep their own colours and links stay distinct from the text around them. Colours are
// read back from the real views: the message viewer's web page (in our own script world), the
// text documents of the item viewers, the print page.
#include "ViewerTestSupport.h"
#include "WidgetTesting.h"

#include "ApplicationHarness.h"
#include "ColorMath.h"
#include "FullMessageView.h"
#include "ItemViewers.h"
#include "MessageBodyWebview.h"
#include "ModelTestSupport.h"
#include "MultiUseScrollTable.h"
#include "PSTPreferencesController.h"

#include "ItemKinds.h"
#include "PstFixture.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTextBlock>
#include <QTextBrowser>
#include <QTextCharFormat>
#include <QTextEdit>
#include <QTextFragment>
#include <QWebEnginePage>

#include <gtest/gtest.h>

#include <cstdlib>

namespace pf = pstfixture;
using namespace viewertest;
using namespace itemviewers;

namespace
{

pf::Bytes bytesOf(const QByteArray &b)
{
    return pf::Bytes(b.begin(), b.end());
}

void addInlineImage(pf::Message &m, const char *name, const char *cid, const QByteArray &png)
{
    pf::Attachment &a = m.addAttachment(name, bytesOf(png), "image/png");
    a.set(pf::text(0x3712, cid));
    a.set(pf::boolean(0x7FFE, true));
}

// The background pictures of the message are all of this one colour: text over one is measured
// against it.
const QColor kPictureColour = Qt::white;

// Each kind of colour a message sets, on an element whose id names it; the message reads well
// as it was written (dark text on white). A formula (MathML) comes first: what follows it is
// changed all the same. `decor` is a background picture without text over it. The first two
// elements take ids named as our own script's names are (an element's id shows as a property of
// window too), and the page is turned dark all the same: nothing the page holds can pass for the
// script's mark of a page already turned.
const char kAuthoredHtml[] =
    "<html><head><style>"
    ".ink { color: #222222 !important; }"
    ".paper { background-color: #ffffff !important; border: 1px solid #eeeeee; }"
    "#id-colour { color: #282828 !important; }"
    "#id-background { background-color: #fdfdfd !important; }"
    "body div#id-rule-deep p { color: #1a1a1a !important; }"
    "a { color: #1a0dab !important; }"
    "</style></head><body>"
    "<p id=\"veltrane-dark-mode\" style=\"color: #222222\">Named like the script's mark</p>"
    "<p id=\"veltraneDarkModeApplied\" style=\"color: #222222\">Named like its flag</p>"
    "<p id=\"formula\" style=\"color: #222222\">A formula <math><mi>x</mi></math> before the rest</p>"
    "<p id=\"inline-colour\" style=\"color: #222222 !important\">Inline important colour</p>"
    "<p id=\"inline-background\" style=\"background-color: #ffffff !important\">Inline important "
    "background</p>"
    "<p id=\"class-colour\" class=\"ink\">Class rule colour</p>"
    "<p id=\"class-background\" class=\"paper\">Class rule background</p>"
    "<p id=\"id-colour\">Id rule colour</p>"
    "<p id=\"id-background\">Id rule background</p>"
    "<div id=\"id-rule-deep\"><p>Id rule over a descendant</p></div>"
    "<table bgcolor=\"#ffffff\"><tr><td id=\"bgcolor-attribute\">Table with bgcolor</td></tr></table>"
    "<p><font id=\"font-colour\" color=\"#111111\">Font colour</font></p>"
    "<div id=\"background-image\" style=\"background-image: url(cid:white@example); color: #333333\">"
    "Text on a background image</div>"
    "<table background=\"cid:white@example\"><tr><td id=\"background-attribute\">Text on a background "
    "attribute</td></tr></table>"
    "<p id=\"link-paragraph\">Read <a id=\"link\" href=\"https://example.com/\">the link</a> here</p>"
    "<img id=\"image\" src=\"cid:red@example\">"
    "<div id=\"decor\" style=\"background-image: url(cid:red@example); width: 20px; height: 20px\"></div>"
    "</body></html>";

// RTF with explicit colours: black, #282828 and a dark red (colour table entries 1 to 3).
const char kColouredRtf[] =
    "{\\rtf1\\ansi\\deff0{\\fonttbl{\\f0 Arial;}}"
    "{\\colortbl;\\red0\\green0\\blue0;\\red40\\green40\\blue40;\\red160\\green0\\blue0;}"
    "\\f0 {\\cf1 Black words}\\par {\\cf2 Near black words}\\par {\\cf3 Red words}\\par}";

struct Fixture {
    QString path;
    uint32_t authored = 0, rtfBody = 0, journal = 0, task = 0, inbox = 0;
};

const Fixture &fixture()
{
    static const Fixture fx = [] {
        Fixture f;
        pf::Store store;
        pf::Folder &inbox = store.addFolder(store.ipmSubtree(), "Inbox");
        f.inbox = inbox.nid;

        pf::Message &authored = pf::mail::plain(inbox, "Colours of its own", "plain");
        pf::mail::setHtml(authored, kAuthoredHtml);
        addInlineImage(authored, "white.png", "white@example", pngBytes(64, Qt::white));
        addInlineImage(authored, "red.png", "red@example", pngBytes(20, Qt::red));
        authored.addRecipient(PST_RECIPIENT_TO, "Bob Reader", "bob@example.com");
        f.authored = authored.nid;

        pf::Message &rtf = pf::mail::plain(inbox, "Coloured RTF", "plain");
        pf::mail::setRtf(rtf, kColouredRtf);
        rtf.set(pf::i32(0x1016, 2)); // the item's own format: RTF
        f.rtfBody = rtf.nid;

        pf::JournalSpec j;
        j.subject = "Coloured notes";
        j.body = "Black words";
        pf::Message &entry = pf::journal(inbox, j);
        pf::mail::setRtf(entry, kColouredRtf);
        f.journal = entry.nid;

        pf::TaskSpec t;
        t.subject = "Coloured task";
        t.body = "Black words";
        pf::Message &task = pf::task(inbox, t);
        pf::mail::setRtf(task, kColouredRtf);
        task.set(pf::i32(0x1016, 2));
        f.task = task.nid;

        f.path = modeltest::writeStore(store, QStringLiteral("darkcontent"));
        return f;
    }();
    return fx;
}

// "rgb(r, g, b)" or "rgba(r, g, b, a)" as a colour.
QColor cssColour(const QString &css)
{
    static const QRegularExpression number(QStringLiteral("[\\d.]+"));
    QList<double> v;
    for (auto it = number.globalMatch(css); it.hasNext();)
        v << it.next().captured().toDouble();
    if (v.size() < 3)
        return QColor();
    return QColor::fromRgbF(float(v[0] / 255), float(v[1] / 255), float(v[2] / 255),
                            float(v.size() > 3 ? v[3] : 1.0));
}

// For every text of the page that shows (not blank, not transparent): the element it belongs to
// (the nearest id), the colour it is painted in, what is behind it (the first ancestor with a
// background picture, "picture", or with a background colour that is not transparent; "page" when
// none has), and whether it is part of a link. Then the pictures' state.
const QString kProbe = QStringLiteral(
    "(function(){"
    "function behind(e){for(;e;e=e.parentElement){var s=getComputedStyle(e);"
    "if(s.backgroundImage!=='none')return 'picture';"
    "if(!/^rgba\\(.*, 0\\)$/.test(s.backgroundColor)&&s.backgroundColor!=='transparent')"
    "return s.backgroundColor;}return 'page';}"
    "var texts=[],w=document.createTreeWalker(document.body,NodeFilter.SHOW_TEXT),n;"
    "while((n=w.nextNode())){if(!n.textContent.trim())continue;var e=n.parentElement;"
    "var s=getComputedStyle(e);if(s.display==='none'||s.visibility==='hidden')continue;"
    "var owner=e.closest('[id]');"
    "texts.push({id:owner?owner.id:'',text:n.textContent.trim(),colour:s.webkitTextFillColor,"
    "behind:behind(e),link:!!e.closest('a[href]')});}"
    "var img=document.getElementById('image'),decor=document.getElementById('decor');"
    "var pictures=img?{filter:getComputedStyle(img).filter,opacity:getComputedStyle(img).opacity,"
    "blend:getComputedStyle(img).mixBlendMode,width:img.complete?img.naturalWidth:-1,"
    "decor:decor?getComputedStyle(decor).backgroundImage:''}:null;"
    "return JSON.stringify({texts:texts,pictures:pictures});})()");

// The contrast of one probed text against what is behind it.
double contrastOf(const QJsonObject &text, const QColor &page)
{
    const QString behind = text.value(QStringLiteral("behind")).toString();
    const QColor background = behind == u"picture" ? kPictureColour
                              : behind == u"page"  ? page
                                                   : cssColour(behind);
    return helpers::contrastWithColor(cssColour(text.value(QStringLiteral("colour")).toString()), background);
}

// The hue (degrees) of a colour, -1 for a grey.
int hueOf(const QColor &c)
{
    return c.toHsl().hslHue();
}

// A message viewer in a window of its own.
struct Host {
    QWidget window;
    FullMessageView *view = nullptr;
    PSTFile::Ptr file;

    Host()
    {
        auto *prefs = PSTPreferencesController::sharedController();
        prefs->setLoadRemoteContent(false);
        prefs->setBody_format_order(1);
        window.resize(900, 900);
        view = new FullMessageView(&window);
        view->resize(900, 900);
        window.show();
        file = openFile(fixture().path);
    }
    bool show(uint32_t nid)
    {
        view->loadMessage(messageOf(file, nid));
        return waitForLoaded(view);
    }
    QWebEnginePage *page() const { return view->bodyPart()->page(); }
};

// Reads the probe once the page shows the content mode asked for.
QJsonObject probePage(MessageBodyWebview *body, bool dark)
{
    QJsonObject result;
    waitUntil([&] {
        if (body->showingDarkMode() != dark)
            return false;
        result = QJsonDocument::fromJson(evaluate(body->page(), kProbe).toString().toUtf8()).object();
        const QJsonArray texts = result.value(QStringLiteral("texts")).toArray();
        // The page is loaded and, in dark content, its script has run.
        return !texts.isEmpty() &&
               (!dark || cssColour(evaluate(body->page(),
                                            QStringLiteral("getComputedStyle(document.body).backgroundColor"))
                                       .toString())
                                 .lightnessF() < 0.2);
    });
    return result;
}

struct Mode {
    qint64 content;   // 2 dark, 1 original
    qint64 interface; // 2 light, 3 dark
    const char *name;
};
const Mode kModes[] = {{1, 2, "light content, light interface"},
                       {1, 3, "light content, dark interface"},
                       {2, 2, "dark content, light interface"},
                       {2, 3, "dark content, dark interface"}};

class DarkContent : public ::testing::Test
{
protected:
    void TearDown() override
    {
        auto *prefs = PSTPreferencesController::sharedController();
        prefs->setContentMode(1);
        prefs->setInterfaceMode(2);
    }
    static void apply(const Mode &m)
    {
        auto *prefs = PSTPreferencesController::sharedController();
        prefs->setInterfaceMode(m.interface);
        prefs->setContentMode(m.content);
    }
};

} // namespace

// The message viewer's page, for the HTML message with colours of every kind and the RTF body
// with explicit colours, in each mode: every text at least 4.5:1 against what is behind it (a
// background picture counts as its own colour), every kind present, links distinct from the text
// around them, the image neither filtered nor faded and the background picture without text kept;
// the RTF's dark red still red.
TEST_F(DarkContent, MessagePagesReadInEveryMode)
{
    const Fixture &fx = fixture();
    Host host;
    const QStringList kinds = {QStringLiteral("veltrane-dark-mode"),
                               QStringLiteral("veltraneDarkModeApplied"),
                               QStringLiteral("formula"),
                               QStringLiteral("inline-colour"),
                               QStringLiteral("inline-background"),
                               QStringLiteral("class-colour"),
                               QStringLiteral("class-background"),
                               QStringLiteral("id-colour"),
                               QStringLiteral("id-background"),
                               QStringLiteral("id-rule-deep"),
                               QStringLiteral("bgcolor-attribute"),
                               QStringLiteral("font-colour"),
                               QStringLiteral("background-image"),
                               QStringLiteral("background-attribute"),
                               QStringLiteral("link")};
    for (const Mode &mode : kModes) {
        SCOPED_TRACE(mode.name);
        apply(mode);
        const bool dark = mode.content == 2;
        for (const uint32_t nid : {fx.authored, fx.rtfBody}) {
            SCOPED_TRACE(nid == fx.authored ? "authored HTML" : "RTF body");
            ASSERT_TRUE(host.show(nid));
            const QJsonObject probe = probePage(host.view->bodyPart(), dark);
            const QJsonArray texts = probe.value(QStringLiteral("texts")).toArray();
            ASSERT_FALSE(texts.isEmpty()) << QJsonDocument(probe).toJson().toStdString();
            const QColor page = host.page()->backgroundColor();
            QStringList seen;
            QColor linkColour, besideLink, red;
            for (const QJsonValue &value : texts) {
                const QJsonObject t = value.toObject();
                const QString id = t.value(QStringLiteral("id")).toString();
                const QString text = t.value(QStringLiteral("text")).toString();
                seen << id;
                EXPECT_GE(contrastOf(t, page), helpers::kReadableContrast)
                    << text.toStdString() << ": " << QJsonDocument(t).toJson().toStdString();
                const QColor colour = cssColour(t.value(QStringLiteral("colour")).toString());
                if (t.value(QStringLiteral("link")).toBool())
                    linkColour = colour;
                else if (id == u"link-paragraph")
                    besideLink = colour;
                if (text == u"Red words")
                    red = colour;
            }
            if (nid == fx.authored) {
                for (const QString &kind : kinds)
                    EXPECT_TRUE(seen.contains(kind)) << kind.toStdString();
                ASSERT_TRUE(linkColour.isValid() && besideLink.isValid());
                const int distance = std::abs(linkColour.red() - besideLink.red()) +
                                     std::abs(linkColour.green() - besideLink.green()) +
                                     std::abs(linkColour.blue() - besideLink.blue());
                EXPECT_GE(distance, 60)
                    << linkColour.name().toStdString() << " beside " << besideLink.name().toStdString();
                const QJsonObject pictures = probe.value(QStringLiteral("pictures")).toObject();
                EXPECT_EQ(pictures.value(QStringLiteral("filter")).toString(), QStringLiteral("none"));
                EXPECT_EQ(pictures.value(QStringLiteral("opacity")).toString(), QStringLiteral("1"));
                EXPECT_EQ(pictures.value(QStringLiteral("blend")).toString(), QStringLiteral("normal"));
                EXPECT_TRUE(pictures.value(QStringLiteral("decor")).toString().contains(u"red@example"));
                int width = -1;
                waitUntil([&] {
                    width = evaluate(host.page(),
                                     QStringLiteral("(function(){var i=document.getElementById("
                                                    "'image');return i.complete?i.naturalWidth:-1;})()"))
                                .toInt();
                    return width >= 0;
                });
                EXPECT_EQ(width, 20);
            } else {
                // The dark red keeps its hue, whatever lightness the mode gives it.
                ASSERT_TRUE(red.isValid());
                EXPECT_TRUE(hueOf(red) <= 10 || hueOf(red) >= 350) << red.name().toStdString();
                EXPECT_GT(red.red(), red.green() + 60) << red.name().toStdString();
            }
            qtsupport::grab(&host.window, QStringLiteral("dark-content-page-%1-%2-%3")
                                              .arg(mode.content)
                                              .arg(mode.interface)
                                              .arg(QLatin1String(nid == fx.authored ? "html" : "rtf")));
        }
    }
}

namespace
{

// The text runs of a text view, each with its colour and what is behind it (its own background,
// else `behind`).
struct ShownRun {
    QString text;
    QColor colour, background;
};
QList<ShownRun> runsOf(const QTextEdit *view, const QColor &behind)
{
    QList<ShownRun> runs;
    for (QTextBlock b = view->document()->begin(); b.isValid(); b = b.next())
        for (auto it = b.begin(); !it.atEnd(); ++it) {
            const QTextFragment f = it.fragment();
            if (f.text().trimmed().isEmpty())
                continue;
            const QTextCharFormat format = f.charFormat();
            const bool ownColour = format.foreground().style() != Qt::NoBrush;
            const bool ownBackground = format.background().style() != Qt::NoBrush;
            runs << ShownRun{f.text().trimmed(),
                             ownColour ? format.foreground().color() : view->palette().color(QPalette::Text),
                             ownBackground ? format.background().color() : behind};
        }
    return runs;
}

} // namespace

// The RTF notes of a journal entry (its notes view) and of a task (the text view of its table),
// with explicit black, near-black and dark red, in each mode: every run at least 4.5:1 against
// what is behind it, the red still red; a change of the content mode while the item is shown
// takes effect at once.
TEST_F(DarkContent, RtfNotesReadInEveryMode)
{
    const Fixture &fx = fixture();
    const PSTFile::Ptr file = openFile(fx.path);
    const auto item = [&](uint32_t nid) { return PSTItem::itemWithPSTFile(file, nid, fx.inbox); };
    JournalViewController journal;
    TaskViewController task;
    for (ItemViewerBase *viewer :
         {static_cast<ItemViewerBase *>(&journal), static_cast<ItemViewerBase *>(&task)}) {
        viewer->resize(700, 600);
        viewer->show();
    }
    QSignalSpy journalShown(&journal, &ItemViewerBase::loadShown),
        taskShown(&task, &ItemViewerBase::loadShown);
    journal.loadJournalEntry(std::dynamic_pointer_cast<PSTJournal>(item(fx.journal)));
    task.loadTask(std::dynamic_pointer_cast<PSTTask>(item(fx.task)));
    ASSERT_TRUE(journalShown.count() > 0 || journalShown.wait(20000));
    ASSERT_TRUE(taskShown.count() > 0 || taskShown.wait(20000));

    for (const Mode &mode : kModes) {
        SCOPED_TRACE(mode.name);
        apply(mode); // while the items are shown
        QCoreApplication::processEvents();
        QWidget *cell = task.dataTable()->findChild<QWidget *>(QStringLiteral("textViewCell"));
        ASSERT_TRUE(cell);
        const struct View {
            const char *name;
            const QTextEdit *text;
            QColor behind;
        } views[] = {
            {"journal notes", journal.notesView(), journal.notesView()->palette().color(QPalette::Base)},
            {"task notes", cell->findChild<QTextEdit *>(), cell->palette().color(QPalette::Window)},
        };
        for (const View &v : views) {
            SCOPED_TRACE(v.name);
            ASSERT_TRUE(v.text);
            const QList<ShownRun> runs = runsOf(v.text, v.behind);
            ASSERT_EQ(runs.size(), 3) << v.text->toPlainText().toStdString();
            for (const ShownRun &r : runs) {
                EXPECT_GE(helpers::contrastWithColor(r.colour, r.background), helpers::kReadableContrast)
                    << r.text.toStdString() << ": " << r.colour.name().toStdString() << " on "
                    << r.background.name().toStdString();
                if (r.text == u"Red words") {
                    EXPECT_TRUE(hueOf(r.colour) <= 10 || hueOf(r.colour) >= 350)
                        << r.colour.name().toStdString();
                    EXPECT_GT(r.colour.red(), r.colour.green() + 60) << r.colour.name().toStdString();
                }
            }
        }
        qtsupport::grab(&journal,
                        QStringLiteral("dark-content-journal-%1-%2").arg(mode.content).arg(mode.interface));
        qtsupport::grab(&task,
                        QStringLiteral("dark-content-task-%1-%2").arg(mode.content).arg(mode.interface));
    }
}

// The print page, made in each mode (and told of a content mode change while it exists): it stays
// light, as paper is, and every text of it, the header's labels, addresses and attachment sizes
// among them, reads at least 4.5:1.
TEST_F(DarkContent, PrintPageReadsOnPaper)
{
    const Fixture &fx = fixture();
    Host host;
    QTemporaryDir dir;
    QFile attached(dir.filePath(QStringLiteral("minutes.txt")));
    ASSERT_TRUE(attached.open(QIODevice::WriteOnly));
    attached.write("minutes");
    attached.close();
    for (const Mode &mode : kModes) {
        SCOPED_TRACE(mode.name);
        apply(mode);
        ASSERT_TRUE(host.show(fx.authored));
        MessageBodyWebview print;
        print.setAttribute(Qt::WA_DontShowOnScreen);
        print.setUseForPrintJob(true);
        print.setAttachmentsForPrintJob(QVariantList{
            QVariant(QVariantMap{{QStringLiteral("url"), QUrl::fromLocalFile(attached.fileName())}})});
        print.resize(800, 1000);
        QSignalSpy loaded(&print, &MessageBodyWebview::loadedWithExitCode);
        print.loadMessage(host.view->fullMessage(), MessageBodyWebview::Automatic);
        ASSERT_TRUE(loaded.wait(60000));
        // The screen's mode announced again while the page exists.
        PSTPreferencesController::sharedController()->setContentMode(mode.content);
        QCoreApplication::processEvents();
        EXPECT_FALSE(print.showingDarkMode());
        const QJsonObject probe = probePage(&print, false);
        const QJsonArray texts = probe.value(QStringLiteral("texts")).toArray();
        QStringList seen;
        for (const QJsonValue &value : texts) {
            const QJsonObject t = value.toObject();
            const QString text = t.value(QStringLiteral("text")).toString();
            seen << text;
            EXPECT_GE(contrastOf(t, Qt::white), helpers::kReadableContrast)
                << text.toStdString() << ": " << QJsonDocument(t).toJson().toStdString();
        }
        for (const char *expected :
             {"From:", "To:", "Subject:", "Attachments:", "<bob@example.com>", "(7 bytes)"})
            EXPECT_TRUE(seen.contains(QString::fromUtf8(expected)))
                << expected << " in " << seen.join(u'|').toStdString();
    }
}
