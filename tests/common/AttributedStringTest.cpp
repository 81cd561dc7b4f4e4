// Tests of AttributedString and the HTML escaper: styled text read from HTML and RTF without
// loading anything, written back as escaped HTML, and the colour and size transforms.
#include "AttributedString.h"
#include "ColorMath.h"
#include "HelperClass.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <optional>

namespace
{

TEST(HelperClassText, EscapeHTML_EscapesEveryCharacterWithAMeaning)
{
    // The "&amp;" row shows that text already escaped is escaped once more, so a text must pass
    // through the escaper exactly once. The last row shows that letters outside ASCII stay as they
    // are and do not become entities.
    struct Case {
        const char *in;
        const char *out;
    } cases[] = {
        {"", ""},
        {"plain text", "plain text"},
        {"a<b&c>d", "a&lt;b&amp;c&gt;d"},
        {"<script>alert('x')</script>", "&lt;script&gt;alert(&#39;x&#39;)&lt;/script&gt;"},
        {"\" onmouseover=\"x", "&quot; onmouseover=&quot;x"},
        {"&amp;", "&amp;amp;"},
        {"Grüße – 日本", "Grüße – 日本"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.in);
        EXPECT_EQ(HelperClass::escapeHTML(QString::fromUtf8(c.in)), QString::fromUtf8(c.out));
        EXPECT_EQ(HelperClass::escapeHTMLFromUTF8String(c.in), QString::fromUtf8(c.out));
    }
    // A null pointer is accepted and gives an empty string. The comparison does not tell a null
    // QString from an empty one, since Qt holds them equal.
    EXPECT_EQ(HelperClass::escapeHTMLFromUTF8String(nullptr), QString());
}

TEST(AttributedString, FromHtml_KeepsStylesAndBreaksBlocks)
{
    const AttributedString s = AttributedString::fromHtml(
        "<html><body><p>Hello <b>bold</b> <span style=\"color:#ff0000\">red</span></p>"
        "<p><a href=\"https://example.com/x\">link</a> <span style=\"font-size:20pt\">big</span></p>"
        "</body></html>");
    // The border between two paragraphs is one line break, and none follows the last paragraph.
    EXPECT_EQ(s.plainText(), QStringLiteral("Hello bold red\nlink big"));
    // The flags start false, so a style fails the test when it is wrong and also when no run has
    // exactly that text.
    bool sawBold = false, sawRed = false, sawLink = false, sawBig = false;
    for (const TextRun &run : s.runs()) {
        // Text without a font of its own in the HTML must still come back with one.
        EXPECT_TRUE(run.style.hasFont()) << run.text.toStdString();
        // The comparison is with the whole run: the spaces around the word must not end up in the
        // styled run.
        if (run.text == u"bold")
            sawBold = run.style.bold;
        if (run.text == u"red")
            sawRed = run.style.foreground && *run.style.foreground == QColor(255, 0, 0);
        if (run.text == u"link")
            sawLink = run.style.link == QUrl(QStringLiteral("https://example.com/x"));
        if (run.text == u"big")
            sawBig = run.style.pointSize == 20;
    }
    EXPECT_TRUE(sawBold);
    EXPECT_TRUE(sawRed);
    EXPECT_TRUE(sawLink);
    EXPECT_TRUE(sawBig);
    EXPECT_TRUE(AttributedString::fromHtml(QByteArray()).isEmpty());
}

TEST(AttributedString, FromHtml_LoadsNoResource)
{
    // A style sheet on disk that would colour the text red, named by a file: link and an @import,
    // and an image from disk: none of them may be read.
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    QFile css(dir.filePath(QStringLiteral("red.css")));
    ASSERT_TRUE(css.open(QIODevice::WriteOnly));
    // The rule covers each element around the text, so reading the sheet by either way would show
    // as red or bold below.
    css.write("span, p, body { color: #ff0000; font-weight: bold; }");
    css.close();
    const QByteArray url = QUrl::fromLocalFile(css.fileName()).toEncoded();
    const AttributedString s = AttributedString::fromHtml(
        "<html><head><link rel=\"stylesheet\" href=\"" + url + "\"><style>@import url(\"" + url +
        "\");</style></head><body><p><span>text</span><img src=\"file:///etc/passwd\"></p></body></html>");
    // The image leaves no placeholder character in the text either. The match also proves that
    // there is a run for the loop below to check.
    EXPECT_EQ(s.plainText(), QStringLiteral("text"));
    for (const TextRun &run : s.runs()) {
        EXPECT_FALSE(run.style.foreground && *run.style.foreground == QColor(255, 0, 0));
        EXPECT_FALSE(run.style.bold);
    }
}

TEST(AttributedString, FromHtml_TooLargeForTheTimeIsReadAsPlainText)
{
    // The head holds a style rule and a script because removing tags alone would leave their
    // content in the plain text.
    QByteArray html = "<html><head><style>p{color:red}</style><script>var x = 1;</script></head><body>";
    for (int i = 0; i < 2000; ++i)
        html += "<p>line &amp; more</p>";
    html += "</body></html>";
    // The second argument is the time allowed. It is so small that 2000 paragraphs cannot fit,
    // which forces the plain-text path.
    const AttributedString s = AttributedString::fromHtml(html, 1e-6);
    // A single run means that no styles were read.
    ASSERT_EQ(s.runs().size(), 1);
    EXPECT_FALSE(s.plainText().contains(u'<'));
    EXPECT_FALSE(s.plainText().contains(QStringLiteral("var x")));
    // The plain-text path still decodes entities, &amp; to &, and still ends a paragraph with a
    // line break.
    EXPECT_TRUE(s.plainText().startsWith(QStringLiteral("line & more\n")));
    // Running out of time must not cut the text short: each of the 2000 paragraphs is there.
    EXPECT_EQ(s.plainText().count(QStringLiteral("line & more")), 2000);
}

TEST(AttributedString, FromRtf_ReadsThroughTheCoreConverter)
{
    // The colour table begins with an empty entry, the one before the first semicolon, so \cf1
    // picks the blue.
    const AttributedString s =
        AttributedString::fromRtf("{\\rtf1\\ansi{\\fonttbl{\\f0 Arial;}}{\\colortbl;\\red0\\green0\\blue255;}"
                                  "\\f0\\fs24 plain {\\b bold} {\\cf1 blue}\\par next}");
    // trimmed() leaves white space at either end open; the single break made by \par is checked.
    EXPECT_EQ(s.plainText().trimmed(), QStringLiteral("plain bold blue\nnext"));
    bool sawBold = false, sawBlue = false;
    for (const TextRun &run : s.runs()) {
        // contains is used here, unlike in the HTML test, so a run may carry the spaces next to
        // the word.
        if (run.text.contains(QStringLiteral("bold")))
            sawBold = run.style.bold;
        if (run.text.contains(QStringLiteral("blue")))
            sawBlue = run.style.foreground && *run.style.foreground == QColor(0, 0, 255);
    }
    EXPECT_TRUE(sawBold);
    EXPECT_TRUE(sawBlue);
    EXPECT_TRUE(AttributedString::fromRtf("not rtf").isEmpty());
}

TEST(AttributedString, ToHtml_EscapesTextStylesAndLinks)
{
    // The quote and semicolon in the family name would end the font name and begin a new
    // declaration if they were copied into the style attribute unchanged.
    TextStyle hostile;
    hostile.fontFamily = QStringLiteral("Arial'; background: url(http://x/)");
    hostile.pointSize = 12;
    AttributedString s(QStringLiteral("<img src=x onerror=alert(1)>\n\"q\""), hostile);
    // A link with this scheme loses its target in the HTML but keeps its text, as the checks for
    // "javascript:" and "click" show.
    s.append(
        AttributedString::hyperlink(QStringLiteral("click"), QUrl(QStringLiteral("javascript:alert(1)"))));
    s.append(AttributedString::hyperlink(QStringLiteral("site"),
                                         QUrl(QStringLiteral("https://example.com/?a=1&b=\"2\""))));
    const QString html = s.toHtml();
    EXPECT_FALSE(html.contains(QStringLiteral("<img")));
    // The line break of the text becomes <br>, while the text's own angle brackets and quotes
    // become entities.
    EXPECT_TRUE(html.contains(QStringLiteral("&lt;img src=x onerror=alert(1)&gt;<br>&quot;q&quot;")));
    EXPECT_FALSE(html.contains(QStringLiteral("url(")));
    EXPECT_FALSE(html.contains(QStringLiteral("javascript:")));
    EXPECT_TRUE(html.contains(QStringLiteral("click")));
    // Two kinds of escaping meet in the address: the quotes are percent-encoded as %22 and the &
    // is written as &amp; for the attribute.
    EXPECT_TRUE(html.contains(QStringLiteral("<a href=\"https://example.com/?a=1&amp;b=%222%22\">")));
    // What toHtml writes reads back as the same text.
    EXPECT_EQ(AttributedString::fromHtml(html.toUtf8()).plainText(), s.plainText());
}

TEST(AttributedString, Transforms_TouchOnlyWhatTheyName)
{
    TextStyle red;
    red.foreground = QColor(Qt::red);
    red.pointSize = 10;
    AttributedString s(QStringLiteral("red "), red);
    // The second run has neither colour nor font, so it shows whether a transform adds a style
    // where there was none.
    s.append(QStringLiteral("plain")); // no colour, no font

    // withColor replaces colours that are there and leaves the uncoloured run without one.
    const AttributedString green = s.withColor(Qt::green);
    ASSERT_EQ(green.runs().size(), 2);
    EXPECT_EQ(*green.runs()[0].style.foreground, QColor(Qt::green));
    EXPECT_FALSE(green.runs()[1].style.foreground.has_value());

    // The counterpart of withColor: the red stays, and the run without a colour gets the blue.
    const AttributedString filled = s.fillingMissingColor(Qt::blue);
    EXPECT_EQ(*filled.runs()[0].style.foreground, QColor(Qt::red));
    EXPECT_EQ(*filled.runs()[1].style.foreground, QColor(Qt::blue));

    // The increment counts from the run's own size, 10 + 3 = 13. A run without a font has no size
    // to count from and stays without.
    const AttributedString bigger = s.withFontIncrement(3);
    EXPECT_EQ(bigger.runs()[0].style.pointSize, 13);
    EXPECT_FALSE(bigger.runs()[1].style.hasFont());
    // 10 - 50 would be -40; the size stops at 1, so it stays one that a font can have.
    EXPECT_EQ(s.withFontIncrement(-50).runs()[0].style.pointSize, 1);
    EXPECT_EQ(s.withChangedSize(20).runs()[0].style.pointSize, 20);
    EXPECT_FALSE(s.withChangedSize(20).runs()[1].style.hasFont());
    // The transforms return new strings, so s still has its text after them.
    EXPECT_EQ(s.plainText(), QStringLiteral("red plain"));
}

// Colours of a text's own on a dark and on a light background: what reads is kept; what does not
// keeps its hue at a lightness that reads (at least 4.5:1 against what is behind it: the run's own
// background, else the view's); a background that leaves the view's text unreadable moves away
// from it; runs without colours stay without.
TEST(AttributedString, ReadableOn_BringsEveryColourToAReadableLightness)
{
    const QColor dark(0x1e, 0x1e, 0x1e), light(Qt::white), darkText(0xe6, 0xe6, 0xe6);
    const struct Case {
        const char *what;
        QColor background, viewText;
        // An empty value means that the run has no such colour and is drawn with viewText or
        // background instead.
        std::optional<QColor> foreground, runBackground;
        bool kept; // the run's colours come back as they were
    } cases[] = {
        {"black on dark", dark, darkText, QColor(Qt::black), {}, false},
        {"near black on dark", dark, darkText, QColor(0x28, 0x28, 0x28), {}, false},
        {"dark red on dark", dark, darkText, QColor(0xa0, 0, 0), {}, false},
        {"dark blue on dark", dark, darkText, QColor(0, 0, 0x80), {}, false},
        {"light grey on dark", dark, darkText, QColor(0xcc, 0xcc, 0xcc), {}, true},
        {"black on its own yellow, on dark", dark, darkText, QColor(Qt::black), QColor(Qt::yellow), true},
        {"no colour on yellow, on dark", dark, darkText, {}, QColor(Qt::yellow), false},
        {"white on light", light, QColor(Qt::black), QColor(Qt::white), {}, false},
        {"yellow on light", light, QColor(Qt::black), QColor(Qt::yellow), {}, false},
        {"dark red on light", light, QColor(Qt::black), QColor(0xa0, 0, 0), {}, true},
        {"no colour on yellow, on light", light, QColor(Qt::black), {}, QColor(Qt::yellow), true},
    };
    // The case "no colour on yellow, on dark" is the one where the run's background moves: #e6e6e6
    // on yellow has a contrast of about 1.2:1. Black on the same yellow has about 19.6:1, so that
    // case is kept.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        TextStyle style;
        style.foreground = c.foreground;
        style.background = c.runBackground;
        AttributedString s(QStringLiteral("coloured "), style);
        // The second run has no colours and must come back unchanged in each case, as the last
        // check of the loop shows.
        s.append(QStringLiteral("plain"));
        const AttributedString r = s.readableOn(c.background, c.viewText);
        ASSERT_EQ(r.runs().size(), 2);
        const TextStyle &got = r.runs()[0].style;
        EXPECT_EQ(got.foreground.has_value(), c.foreground.has_value());
        EXPECT_EQ(got.background.has_value(), c.runBackground.has_value());
        // The contrast is measured between the colours actually seen, so a colour the run lacks is
        // taken from the view.
        const QColor text = got.foreground.value_or(c.viewText);
        const QColor behind = got.background.value_or(c.background);
        // Holds for kept cases too, which proves that they were readable to begin with.
        EXPECT_GE(helpers::contrastWithColor(text, behind), helpers::kReadableContrast)
            << text.name().toStdString() << " on " << behind.name().toStdString();
        if (c.kept) {
            EXPECT_EQ(got, style);
        } else {
            // The hue stays (a grey stays grey).
            const QColor before = c.foreground && !c.runBackground ? *c.foreground : *c.runBackground;
            // With both colours or with just a background, it is the background that is compared;
            // with just a foreground, the foreground.
            const QColor after = c.foreground && !c.runBackground ? *got.foreground : *got.background;
            // Two degrees allow for rounding when the colour goes to HSL and back. For greys Qt
            // gives the hue -1 on both sides, so a grey that gained a tint would fail.
            EXPECT_NEAR(after.toHsl().hslHue(), before.toHsl().hslHue(), 2) << after.name().toStdString();
        }
        EXPECT_EQ(r.runs()[1].style, TextStyle());
    }
    // Black on a dark page becomes the light grey of dark text.
    TextStyle black;
    black.foreground = QColor(Qt::black);
    // The names are compared, "#e6e6e6" here, so black must become exactly the view's text colour
    // and not just any readable grey.
    EXPECT_EQ(AttributedString(QStringLiteral("x"), black)
                  .readableOn(dark, darkText)
                  .runs()[0]
                  .style.foreground->name(),
              darkText.name());
}

} // namespace
