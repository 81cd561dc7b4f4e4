// AttributedString.cpp: styled runs, read from HTML or RTF and written as escaped HTML.
#include "AttributedString.h"

#include "ColorMath.h"
#include "HelperClass.h"
#include "pst_rtf.h"

#include <QRegularExpression>
#include <QTextBlock>
#include <QTextCharFormat>
#include <QTextDocument>
#include <QTextFragment>
#include <QTextStream>
#include <QVariant>

#include <cmath>

namespace
{

// A document that never loads anything: images, style sheets and every other resource named by
// the HTML come back empty, from whatever scheme they name.
class OfflineDocument : public QTextDocument
{
protected:
    QVariant loadResource(int, const QUrl &) override { return QVariant(); }
};

// HTML larger than this many bytes per second of the allowed time is not laid out as styled text
// but read as plain text (QTextDocument reads styled HTML at several MB per second).
constexpr double kStyledBytesPerSecond = 4.0 * 1024 * 1024;

// Size for HTML text that names none, and for the whole text when fromHtml() takes the plain-text
// path.
constexpr double kHtmlPointSize = 12;

// Colours stay unset unless the format carries the property. fillingMissingColor(), withColor()
// and readableOn() depend on that difference between no colour and a given one.
TextStyle styleOf(const QTextCharFormat &format)
{
    TextStyle style;
    if (format.hasProperty(QTextFormat::ForegroundBrush))
        style.foreground = format.foreground().color();
    if (format.hasProperty(QTextFormat::BackgroundBrush))
        style.background = format.background().color();
    // Only the first family is kept; the fallbacks after it in the list are dropped.
    const QStringList families = format.fontFamilies().toStringList();
    if (!families.isEmpty())
        style.fontFamily = families.first();
    // A point size wins over a pixel size. Pixels are taken over unconverted, so 16 px becomes 16
    // points.
    if (format.hasProperty(QTextFormat::FontPointSize))
        style.pointSize = format.fontPointSize();
    else if (format.hasProperty(QTextFormat::FontPixelSize))
        style.pointSize = format.intProperty(QTextFormat::FontPixelSize); // px read as points
    if (style.pointSize <= 0)
        style.pointSize = kHtmlPointSize;
    // The weight is reduced to a flag: semi-bold and heavier all count as bold, and toHtml()
    // writes them all as bold.
    style.bold = format.fontWeight() >= QFont::DemiBold;
    style.italic = format.fontItalic();
    style.underline = format.fontUnderline();
    style.strikeOut = format.fontStrikeOut();
    // An anchor without an address, such as a named jump target, is kept as ordinary text.
    if (format.isAnchor() && !format.anchorHref().isEmpty())
        style.link = QUrl(format.anchorHref());
    return style;
}

// Plain text of HTML without laying it out: tags dropped, line-breaking elements as "\n", the
// common entities decoded. Used for HTML too large to read as styled text in the time allowed.
QString plainTextOfHtml(const QByteArray &html)
{
    const QString text = QString::fromUtf8(html);
    QString out;
    out.reserve(text.size() / 2);
    qsizetype i = 0;
    const qsizetype n = text.size();
    bool skipping = false; // inside <script> or <style>
    while (i < n) {
        const QChar c = text.at(i);
        if (c == u'<') {
            // A "<" with no ">" after it ends the scan, and the text from there on is left out.
            const qsizetype end = text.indexOf(u'>', i);
            if (end < 0)
                break;
            QString tag = text.mid(i + 1, end - i - 1).trimmed().toLower();
            const bool closing = tag.startsWith(u'/');
            if (closing)
                tag.remove(0, 1);
            // The name ends at the first blank or slash, so "br/" gives "br" and "p class=x" gives
            // "p". The leading slash of a closing tag has to be removed before this, or the name
            // would come out empty.
            static const QRegularExpression separator(QStringLiteral("[\\s/]"));
            const QString name = tag.section(separator, 0, 0);
            // Opening and closing tags both add a line break, except a closing br. Two p elements
            // holding "a" and "b" therefore give "\na\n\nb\n", whose outer breaks fromHtml()
            // trims. While skipping, no tag adds a break.
            if (name == u"script" || name == u"style")
                skipping = !closing;
            else if (!skipping &&
                     (name == u"br" || name == u"p" || name == u"div" || name == u"tr" || name == u"li") &&
                     !(closing && name == u"br"))
                out += u'\n';
            i = end + 1;
            continue;
        }
        if (skipping) {
            ++i;
            continue;
        }
        // Decoded characters are not scanned again, since i moves past the whole entity:
        // "&amp;lt;" becomes the text "&lt;" and not "<". An entity missing from the table is
        // copied as it stands.
        if (c == u'&') {
            static const std::pair<const char *, char16_t> entities[] = {
                {"&amp;", u'&'},  {"&lt;", u'<'},    {"&gt;", u'>'},       {"&quot;", u'"'},
                {"&#39;", u'\''}, {"&apos;", u'\''}, {"&nbsp;", u'\u00a0'}};
            bool matched = false;
            for (const auto &[entity, value] : entities) {
                const QLatin1String e(entity);
                if (QStringView(text).mid(i, e.size()).compare(e, Qt::CaseInsensitive) == 0) {
                    out += QChar(value);
                    i += e.size();
                    matched = true;
                    break;
                }
            }
            if (matched)
                continue;
        }
        out += c;
        ++i;
    }
    return out;
}

// Opaque colours are written as #rrggbb. That form has no alpha, so others use rgba() with alpha
// from 0 to 1: an alpha of 128 is written as 0.502.
QString cssColor(const QColor &color)
{
    if (color.alpha() == 255)
        return color.name(QColor::HexRgb);
    return QStringLiteral("rgba(%1,%2,%3,%4)")
        .arg(color.red())
        .arg(color.green())
        .arg(color.blue())
        .arg(color.alphaF(), 0, 'f', 3);
}

// A font family name as a quoted CSS string: only letters, digits, blanks, "-" and "_" are kept,
// so that a name from a file can never end the declaration.
QString cssFamily(const QString &family)
{
    QString clean;
    for (const QChar c : family)
        if (c.isLetterOrNumber() || c == u' ' || c == u'-' || c == u'_')
            clean += c;
    // When no character survives, the result is empty and toHtml() writes no font-family at all.
    return clean.isEmpty() ? QString() : u'\'' + clean + u'\'';
}

// Decides which links toHtml() writes. Other schemes, and relative addresses, which have no
// scheme, keep their text but get no anchor.
bool isSafeLink(const QUrl &url)
{
    const QString scheme = url.scheme().toLower();
    return url.isValid() && (scheme == u"http" || scheme == u"https" || scheme == u"mailto");
}

} // namespace

AttributedString::AttributedString(const QString &text, const TextStyle &style)
{
    append(text, style);
}

AttributedString AttributedString::fromHtml(const QByteArray &html, double timeoutSeconds)
{
    AttributedString result;
    if (html.isEmpty())
        return result;
    // The limit is judged from the size alone; no clock runs. With 2 seconds allowed, HTML above 8
    // MiB is read as plain text in a single style. A timeout of 0 or less turns the limit off.
    if (timeoutSeconds > 0 && double(html.size()) > timeoutSeconds * kStyledBytesPerSecond) {
        TextStyle style;
        style.pointSize = kHtmlPointSize;
        result.append(plainTextOfHtml(html).trimmed(), style);
        return result;
    }
    OfflineDocument document;
    document.setHtml(QString::fromUtf8(html));
    bool firstBlock = true;
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
        // Breaks go between blocks, so three blocks give two. An empty block has no fragments but
        // still gets its break, which keeps blank lines.
        if (!firstBlock) {
            TextStyle style = styleOf(block.charFormat());
            // The break takes the block's style without its link, so a link does not extend over
            // the line end.
            style.link = QUrl();
            result.append(QStringLiteral("\n"), style);
        }
        firstBlock = false;
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            if (!fragment.isValid())
                continue;
            QString text = fragment.text();
            // Images and other objects are one replacement character each; line separators
            // (<br>) are U+2028.
            text.remove(QChar::ObjectReplacementCharacter);
            text.replace(QChar::LineSeparator, u'\n');
            text.replace(QChar::ParagraphSeparator, u'\n');
            text.replace(QChar::Nbsp, u' ');
            // A fragment that held only an image is empty by now, and append() ignores it.
            result.append(text, styleOf(fragment.charFormat()));
        }
    }
    return result;
}

AttributedString AttributedString::fromRtf(const QByteArray &rtf)
{
    if (rtf.isEmpty())
        return AttributedString();
    // RTF takes the detour through HTML so that fromHtml() does all the style reading.
    pst_data html = pst_rtf_to_html(size_t(rtf.size()), reinterpret_cast<const uint8_t *>(rtf.constData()));
    AttributedString result;
    if (html.bytes && html.length > 0)
        result = fromHtml(QByteArray(reinterpret_cast<const char *>(html.bytes), qsizetype(html.length)));
    // The converter's buffer is released whether or not it held anything. The QByteArray above
    // made its own copy, so the result does not refer to this memory. A conversion that yields no
    // bytes gives an empty string.
    pst_data_free(&html);
    return result;
}

// Any URL is stored here; its scheme is checked only when toHtml() writes the link.
AttributedString AttributedString::hyperlink(const QString &text, const QUrl &url)
{
    TextStyle style; // no colour of its own: shown in the link colour of the palette it is shown with
    style.pointSize = 13;
    style.underline = true;
    style.link = url;
    return AttributedString(text, style);
}

bool AttributedString::isEmpty() const
{
    // Testing the runs is enough, because append() never adds one without text.
    return m_runs.isEmpty();
}

QString AttributedString::plainText() const
{
    QString text;
    for (const TextRun &run : m_runs)
        text += run.text;
    return text;
}

void AttributedString::append(const QString &text, const TextStyle &style)
{
    if (text.isEmpty())
        return;
    // Neighbouring runs of equal style are joined: bold "ab" followed by bold "c" is one run
    // "abc". The methods that return a changed copy build it through append(), so runs that become
    // alike merge there too.
    if (!m_runs.isEmpty() && m_runs.last().style == style)
        m_runs.last().text += text;
    else
        m_runs.append(TextRun{text, style});
}

void AttributedString::append(const AttributedString &other)
{
    for (const TextRun &run : other.m_runs)
        append(run.text, run.style);
}

QString AttributedString::toHtml() const
{
    QString html;
    for (const TextRun &run : m_runs) {
        const TextStyle &s = run.style;
        QStringList css;
        if (s.foreground)
            css << QStringLiteral("color: %1").arg(cssColor(*s.foreground));
        if (s.background)
            css << QStringLiteral("background-color: %1").arg(cssColor(*s.background));
        const QString family = cssFamily(s.fontFamily);
        if (!family.isEmpty())
            css << QStringLiteral("font-family: %1").arg(family);
        // Four significant digits, without trailing zeros: 12 gives "12pt" and 10.5 gives
        // "10.5pt".
        if (s.hasFont())
            css << QStringLiteral("font-size: %1pt").arg(s.pointSize, 0, 'g', 4);
        if (s.bold)
            css << QStringLiteral("font-weight: bold");
        if (s.italic)
            css << QStringLiteral("font-style: italic");
        // Both lines share one declaration, because a second text-decoration would replace the
        // first instead of adding to it.
        if (s.underline || s.strikeOut)
            css << QStringLiteral("text-decoration:%1%2")
                       .arg(s.underline ? QStringLiteral(" underline") : QString(),
                            s.strikeOut ? QStringLiteral(" line-through") : QString());
        // Escape first, then insert the breaks; the other way round the br tags would be escaped
        // and shown as text.
        QString text = HelperClass::escapeHTML(run.text);
        text.replace(u'\n', QStringLiteral("<br>"));
        QString piece =
            css.isEmpty() ? text : QStringLiteral("<span style=\"%1\">%2</span>").arg(css.join(u"; "), text);
        // Address and piece go in through a single arg() call. With chained calls, a "%2F" in the
        // encoded address would be taken for the place marker %2 and overwritten.
        if (isSafeLink(s.link))
            piece = QStringLiteral("<a href=\"%1\">%2</a>")
                        .arg(HelperClass::escapeHTML(QString::fromUtf8(s.link.toEncoded())), piece);
        html += piece;
    }
    return html;
}

// Recolours only runs that have a colour of their own; the rest stay without one and can still be
// filled by fillingMissingColor().
AttributedString AttributedString::withColor(const QColor &color) const
{
    AttributedString copy;
    for (TextRun run : m_runs) {
        if (run.style.foreground)
            run.style.foreground = color;
        copy.append(run.text, run.style);
    }
    return copy;
}

AttributedString AttributedString::fillingMissingColor(const QColor &color) const
{
    AttributedString copy;
    for (TextRun run : m_runs) {
        if (!run.style.foreground)
            run.style.foreground = color;
        copy.append(run.text, run.style);
    }
    return copy;
}

// Changes this string in place and returns it, so that calls can be chained.
AttributedString &AttributedString::fillMissingColor(const QColor &color)
{
    *this = fillingMissingColor(color);
    return *this;
}

AttributedString AttributedString::readableOn(const QColor &background, const QColor &text) const
{
    AttributedString copy;
    for (TextRun run : m_runs) {
        TextStyle &style = run.style;
        // A fully transparent background shows nothing, so it is dropped first; otherwise the text
        // colour would be matched against it instead of the background really seen behind the
        // text.
        if (style.background && style.background->alpha() == 0)
            style.background.reset();
        // A run's own text colour is adjusted against its own background, or the given one if it
        // has none. A run with only a background is drawn in the colour `text`, so there the
        // background is adjusted instead. A run with neither stays as it is.
        if (style.foreground)
            style.foreground =
                helpers::readableColor(*style.foreground, style.background.value_or(background));
        else if (style.background)
            style.background = helpers::readableColor(*style.background, text);
        copy.append(run.text, style);
    }
    return copy;
}

AttributedString AttributedString::withFontIncrement(double points) const
{
    AttributedString copy;
    for (TextRun run : m_runs) {
        // The size never falls below 1 point: 12 with an increment of -20 gives 1. Runs for which
        // hasFont() is false are copied unchanged.
        if (run.style.hasFont())
            run.style.pointSize = std::max(1.0, run.style.pointSize + points);
        copy.append(run.text, run.style);
    }
    return copy;
}

AttributedString AttributedString::withChangedSize(double points) const
{
    AttributedString copy;
    for (TextRun run : m_runs) {
        // A size of 0 or less is ignored, and the copy then keeps its sizes.
        if (run.style.hasFont() && points > 0)
            run.style.pointSize = points;
        copy.append(run.text, run.style);
    }
    return copy;
}

void AttributedString::logAttributes() const
{
    QTextStream out(stdout);
    // Offset of the run within plainText(), in UTF-16 units. The range printed is start and
    // length, not start and end: runs "Hello" and " you" are shown as {0, 5} and {5, 4}.
    qsizetype start = 0;
    for (qsizetype i = 0; i < m_runs.size(); ++i) {
        const TextRun &run = m_runs.at(i);
        const TextStyle &s = run.style;
        QStringList attributes;
        if (s.foreground)
            attributes << QStringLiteral("color %1").arg(s.foreground->name(QColor::HexArgb));
        if (s.background)
            attributes << QStringLiteral("background %1").arg(s.background->name(QColor::HexArgb));
        if (!s.fontFamily.isEmpty() || s.hasFont())
            attributes << QStringLiteral("font \"%1\" %2pt").arg(s.fontFamily, QString::number(s.pointSize));
        if (s.bold)
            attributes << QStringLiteral("bold");
        if (s.italic)
            attributes << QStringLiteral("italic");
        if (s.underline)
            attributes << QStringLiteral("underline");
        if (s.strikeOut)
            attributes << QStringLiteral("strike-out");
        if (!s.link.isEmpty())
            attributes << QStringLiteral("link %1").arg(s.link.toString());
        out << "=========== ATTR No: " << i << " at range {" << start << ", " << run.text.size()
            << "} ===========\n";
        out << "TEXT = " << run.text << "\n";
        out << "ATTR = {" << attributes.join(QStringLiteral("; ")) << "}\n";
        start += run.text.size();
    }
}
