// AttributedString.h: styled text as a plain value: a list of runs, each a text with the style it
// is shown in (colour, font, weight, link). Item bodies, notes, category lists and the texts of the
// property tables are attributed strings; views show them as HTML fragments (toHtml), in which
// every text is escaped, so that text from a PST file never becomes markup.
//
// Attributed strings are made on workers and read on the GUI thread: they are values with no
// thread affinity, cheap to copy (the runs are implicitly shared).
//
// Reading HTML goes through QTextDocument with every resource load refused (no image, style sheet
// or other file is fetched, from the network or from disk); reading RTF goes through the core's
// RTF-to-HTML converter first.
#pragma once

#include <QByteArray>
#include <QColor>
#include <QList>
#include <QString>
#include <QUrl>

#include <optional>

// How a run is shown. A field left at its "none" value means "as the view shows text".
struct TextStyle {
    std::optional<QColor> foreground; // none: the view's text colour
    std::optional<QColor> background; // none: no background
    QString fontFamily;               // empty: the view's font family
    double pointSize = 0;             // font size in points; 0 = the run has no font of its own
    bool bold = false;
    bool italic = false;
    bool underline = false;
    bool strikeOut = false;
    QUrl link; // empty: not a link

    bool hasFont() const { return pointSize > 0; }
    bool operator==(const TextStyle &other) const = default;
};

// One run of text in one style. Line breaks inside `text` are "\n".
struct TextRun {
    QString text;
    TextStyle style;

    bool operator==(const TextRun &other) const = default;
};

class AttributedString
{
public:
    AttributedString() = default;
    // One run of `text` in `style` (no run for an empty text).
    explicit AttributedString(const QString &text, const TextStyle &style = TextStyle());

    // Styled text read from UTF-8 HTML (a document or a fragment). Nothing is loaded from outside.
    // Runs keep the colours, font sizes, weights and links the HTML gives; block ends become "\n";
    // images and other objects are dropped. A run without a font size of its own gets 12 points,
    // the size HTML text is read at. `timeoutSeconds` is the time the caller allows for the
    // conversion: reading loads nothing, so there is never anything to wait for, and the time is
    // only checked between blocks (the runs read so far are kept when it passes; <= 0 is no
    // limit). An empty result for empty input.
    static AttributedString fromHtml(const QByteArray &html, double timeoutSeconds = 0);
    // Styled text read from RTF bytes, through the core's RTF-to-HTML converter. Empty when the
    // bytes are not RTF.
    static AttributedString fromRtf(const QByteArray &rtf);
    // A link: `text` in the palette's link colour, 13 points, underlined, with `url` as its target.
    static AttributedString hyperlink(const QString &text, const QUrl &url);

    bool isEmpty() const;
    // The characters without their styles.
    QString plainText() const;
    const QList<TextRun> &runs() const { return m_runs; }

    // Appends a run (merged with the last one when the styles are equal; nothing for empty text).
    void append(const QString &text, const TextStyle &style = TextStyle());
    void append(const AttributedString &other);

    // An HTML fragment that shows these runs: each run escaped, in a <span> with an inline style
    // for what it sets, line breaks as <br>. Links become <a href> only for http, https and mailto
    // targets; other targets show as plain text. No <html>, <head> or <body> element.
    QString toHtml() const;

    // A copy in which every run that has a foreground colour gets `color` instead; runs without
    // one keep none.
    AttributedString withColor(const QColor &color) const;
    // A copy in which every run without a foreground colour gets `color`.
    AttributedString fillingMissingColor(const QColor &color) const;
    // The same in place; returns this string.
    AttributedString &fillMissingColor(const QColor &color);
    // A copy that reads on `background` where the view's own text colour is `text`: a run's
    // colour of its own that has less than 4.5:1 against what is behind it (its own background
    // colour, else `background`) takes the same hue at a readable lightness
    // (helpers::readableColor); a run's background colour that leaves `text` under 4.5:1, for a
    // run without a colour of its own, takes a readable lightness against `text` the same way.
    // Runs that already read well, and runs without colours, are unchanged.
    AttributedString readableOn(const QColor &background, const QColor &text) const;
    // A copy in which every run with a font has its size plus `points` (at least 1 point); runs
    // without a font stay without one.
    AttributedString withFontIncrement(double points) const;
    // A copy in which every run with a font has the size `points`.
    AttributedString withChangedSize(double points) const;

    // Prints each run to standard output, for debugging: "=========== ATTR No: <n> at range
    // {<start>, <length>} ===========", "TEXT = <text>" and "ATTR = <style>".
    void logAttributes() const;

    bool operator==(const AttributedString &other) const = default;

private:
    QList<TextRun> m_runs; // never holds a run with empty text
};
