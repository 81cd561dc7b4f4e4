// SearchTokenField.cpp: the search token field (see the header).
#include "SearchTokenField.h"

#include "Alerts.h"
#include "LocalizedStrings.h"
#include "PSTPreferencesController.h"

#include <QAbstractTextDocumentLayout>
#include <QActionGroup>
#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QInputMethodEvent>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QKeyEvent>
#include <QMenu>
#include <QMimeData>
#include <QPainter>
#include <QPainterPath>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextLayout>
#include <QTimer>
#include <QToolButton>

#include <cmath>

namespace
{

// Keeps the search conditions in a text document where a token is a single object replacement
// character whose format carries the field tag and the text, so selecting, deleting and replacing
// tokens is ordinary text editing. An edit raises textChanged, checkForChangeInTokens compares the
// document with the state last reported, and the outer field passes the resulting signal on;
// listeners then read the conditions afresh from tokenContents. Layout, painting and hit testing
// share one geometry function, so they agree on where a capsule lies. The last used tag and the
// AND/OR choice live in the shared preferences controller.
constexpr double kLeftMargin = 6, kRightOfLeft = 4, kTextToTriangle = 3, kTriangle = 5;
// The left 6 of kRightMargins is repeated as a literal in drawObject, where the right text is
// drawn, so the two must change together.
constexpr double kCapsuleSeparation = 1, kRightMargins = 6 + 6, kTopPadding = 1, kRightPadding = 3;
// Stands for one token in the document. Plain text must not bring this character in, which is why
// oneLine drops it and plainRemainder removes it.
constexpr QChar kObjectChar = QChar::ObjectReplacementCharacter;

// The keys are read as Latin-1, so they have to stay within that character set.
QString localized(const char *key)
{
    return platform::localizedString(QString::fromLatin1(key));
}

// Menu tags and their menu titles, capsule titles and typed prefixes.
struct FieldTag {
    int tag;
    // Both titles are lookup keys for localized(), not text to show as it is.
    const char *menuTitle;
    const char *capsuleTitle;
};
// The tags run from 1 to 6 without gaps, and that range is also written out in lastTag,
// rememberTag, fieldForTag and insertFromMimeData. A further field needs all of those changed,
// along with kPrefixes.
constexpr FieldTag kTags[] = {
    {1, ":Any:", "=ANY="},         {2, ":From:", "=FROM="}, {3, ":Recipient:", "=RECIPIENT="},
    {4, ":Subject:", "=SUBJECT="}, {5, ":Body:", "=BODY="}, {6, ":Attachment:", "=ATTACHMENT="}};
// Several prefixes may lead to one tag, and the order counts: typedForm writes the first entry of
// a tag, so a recipient token is copied with the "==recipient:" wording, while the to, cc and bcc
// forms are only recognized on input.
const std::pair<const char *, int> kPrefixes[] = {{"==any:", 1},     {"==from:", 2}, {"==recipient:", 3},
                                                  {"==to:", 3},      {"==cc:", 3},   {"==bcc:", 3},
                                                  {"==subject:", 4}, {"==body:", 5}, {"==attachment:", 6}};

// The stored preference is not relied on to be in range: 0 or 9, for example, gives 1, so callers
// get a tag that has a title and a field code.
int lastTag()
{
    const qint64 tag = PSTPreferencesController::sharedController()->lastSearchFieldTag();
    return tag >= 1 && tag <= 6 ? int(tag) : 1;
}

// A tag outside 1 to 6 is ignored, and an unchanged one is not written again, which spares the
// preferences a needless set.
void rememberTag(int tag)
{
    PSTPreferencesController *prefs = PSTPreferencesController::sharedController();
    if (tag >= 1 && tag <= 6 && prefs->lastSearchFieldTag() != tag)
        prefs->setLastSearchFieldTag(tag);
}

// A token as typed: its field's prefix and its text ("from: smith").
QString typedForm(int tag, const QString &text)
{
    // Yields text that tagAndTextForString can turn back into the same tag and text, as long as
    // both run with the same localized prefixes.
    for (const auto &[key, prefixTag] : kPrefixes) {
        if (prefixTag == tag)
            return localized(key) + u' ' + text;
    }
    // Reached for a tag without a prefix; the text then goes out bare.
    return text;
}

// Copied tokens bigger than this are not read (the field's own copies are far smaller): their
// plain text is pasted instead.
constexpr qsizetype kMaxTokensPayload = 64 * 1024;

// At most the first `limit` characters of pasted text on the field's one line: line breaks, tabs
// and other control characters become spaces; token characters that came as plain text are
// dropped. Only as much of `text` is read as gives those characters.
QString oneLine(const QString &text, int limit)
{
    // Lengths here are 16-bit units, as in room() and textLength(). With a limit of 3, "ab"
    // followed by an emoji gives "ab", since the emoji needs two units and only one is left.
    QString line;
    // Reserves no more than the limit, so a huge clipboard text does not cause a huge allocation;
    // a negative limit counts as 0.
    line.reserve(std::min<qsizetype>(text.size(), std::max(limit, 0)));
    for (const QChar c : text) {
        // A character beyond the first 16-bit unit comes whole or not at all.
        if (line.size() >= limit || (c.isHighSurrogate() && line.size() + 2 > limit))
            break;
        // Without this, a pasted object character would have no token format behind it and would
        // count as typed text.
        if (c == kObjectChar)
            continue;
        const QChar::Category category = c.category();
        // Line and paragraph separators are not control characters in Unicode, so they are tested
        // apart from line feeds and tabs. Each character is replaced on its own: a carriage return
        // with a line feed becomes two spaces.
        const bool breaks = category == QChar::Other_Control || category == QChar::Separator_Line ||
                            category == QChar::Separator_Paragraph;
        line.append(breaks ? QChar(u' ') : c);
    }
    return line;
}

} // namespace

const QString SearchTokenTextView::kTokensMimeType = QStringLiteral("application/x-pststrell-search-tokens");

// ---- the capsule ---------------------------------------------------------------------------------

QString SearchTokenCell::capsuleTitle(int tag)
{
    for (const FieldTag &t : kTags) {
        if (t.tag == tag)
            return localized(t.capsuleTitle);
    }
    // An unknown tag still yields a drawable capsule, with an empty left title.
    return QString();
}

// Takes the family from the document's font but fixes the size. Measuring and painting both have
// to use this function, or the title would no longer fit its capsule.
QFont SearchTokenCell::leftFont(const QFont &base)
{
    QFont font(base);
    font.setPointSizeF(9);
    font.setBold(true);
    return font;
}

// Larger than the left font and not made bold; the token's height follows the taller of the two.
QFont SearchTokenCell::rightFont(const QFont &base)
{
    QFont font(base);
    font.setPointSizeF(12);
    return font;
}

// Works from its arguments alone. With title and text advances of 20 and 30, leftWidth is 6 + 3 +
// 5 + 4 + 20 = 38, rightWidth is 12 + 30 = 42, and the cell is 38 + 1 + 42 + 3 = 84 wide.
SearchTokenCell::Geometry SearchTokenCell::tokenGeometry(const QString &leftTitle, const QString &text,
                                                         const QFont &leftFont, const QFont &rightFont)
{
    const QFontMetricsF left(leftFont), right(rightFont);
    Geometry g;
    g.leftWidth =
        kLeftMargin + kTextToTriangle + kTriangle + kRightOfLeft + left.horizontalAdvance(leftTitle);
    g.rightWidth = kRightMargins + right.horizontalAdvance(text.left(SearchTokenTextView::kMaxTextLength));
    // The 2 extra points leave a little air around the taller font; with line heights of 11 and 15
    // the capsule is 17 high and the cell 18.
    g.height = std::max(left.height(), right.height()) + 2;
    g.cellSize =
        QSizeF(g.leftWidth + kCapsuleSeparation + g.rightWidth + kRightPadding, g.height + kTopPadding);
    return g;
}

// The text layout calls this to reserve space for the token's character. It uses the same title,
// text and fonts as drawObject, so what is painted fills exactly what was reserved.
QSizeF SearchTokenCell::intrinsicSize(QTextDocument *doc, int, const QTextFormat &format)
{
    const QFont base = doc->defaultFont();
    return tokenGeometry(capsuleTitle(format.intProperty(kTagProperty)), format.stringProperty(kTextProperty),
                         leftFont(base), rightFont(base))
        .cellSize;
}

// Everything shown is read from the character's format at each repaint, so changing the format is
// enough to change the capsule.
void SearchTokenCell::drawObject(QPainter *painter, const QRectF &rect, QTextDocument *doc, int posInDocument,
                                 const QTextFormat &format)
{
    const QFont base = doc->defaultFont();
    const QString title = capsuleTitle(format.intProperty(kTagProperty));
    const QString text = format.stringProperty(kTextProperty).left(SearchTokenTextView::kMaxTextLength);
    const Geometry g = tokenGeometry(title, text, leftFont(base), rightFont(base));
    // Selected when its character lies in the view's selection.
    bool selected = false;
    // The parent is the text view that registered this handler. With another parent the token is
    // simply drawn as not selected.
    if (auto *view = qobject_cast<QTextEdit *>(parent())) {
        const QTextCursor c = view->textCursor();
        // The selection end is exclusive: a selection from 4 to 5 covers the token at 4 and not
        // the one at 5.
        selected =
            c.hasSelection() && c.selectionStart() <= posInDocument && posInDocument < c.selectionEnd();
    }
    const QPalette palette =
        qobject_cast<QWidget *>(parent()) ? qobject_cast<QWidget *>(parent())->palette() : QPalette();
    const QColor leftColor =
        selected ? palette.color(QPalette::Highlight) : QColor::fromRgbF(185 / 255., 185 / 255., 185 / 255.);
    const QColor rightColor =
        selected ? palette.color(QPalette::Highlight) : QColor::fromRgbF(222 / 255., 222 / 255., 222 / 255.);
    const QColor textColor =
        selected ? palette.color(QPalette::HighlightedText) : palette.color(QPalette::Text);

    // The painter belongs to the text layout, which goes on drawing with it, so pen, font and
    // render hint are put back by the restore at the end.
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    const double top = rect.y() + kTopPadding;
    const QRectF leftRect(rect.x(), top, g.leftWidth, g.height);
    const QRectF rightRect(leftRect.right() + kCapsuleSeparation, top, g.rightWidth, g.height);
    // Paints one half of the capsule. The outer corners stay round, with a radius of a sixth of
    // the height, and the half facing the other capsule is covered by a plain rectangle.
    const auto capsule = [&](const QRectF &r, bool roundLeft, const QColor &color) {
        const double radius = r.height() / 6;
        QPainterPath path;
        path.addRoundedRect(r, radius, radius);
        // Square the inner corners.
        path.addRect(roundLeft ? r.adjusted(r.width() / 2, 0, 0, 0) : r.adjusted(0, 0, -r.width() / 2, 0));
        // The rectangle overlaps the rounded shape. Under the default odd-even rule the overlap
        // would be left unpainted; the winding rule fills the union.
        path.setFillRule(Qt::WindingFill);
        // Runs from bottom to top, so the slightly darker shade lies at the lower edge.
        QLinearGradient gradient(r.bottomLeft(), r.topLeft());
        gradient.setColorAt(0, color.darker(111));
        gradient.setColorAt(1, color);
        painter->fillPath(path.simplified(), gradient);
    };
    capsule(leftRect, true, leftColor);
    capsule(rightRect, false, rightColor);
    painter->setPen(textColor);
    painter->setFont(leftFont(base));
    painter->drawText(leftRect.adjusted(kLeftMargin, 0, 0, 0), Qt::AlignLeft | Qt::AlignVCenter, title);
    painter->setFont(rightFont(base));
    painter->drawText(rightRect.adjusted(6, 0, 0, 0), Qt::AlignLeft | Qt::AlignVCenter, text);
    // The menu triangle, pointing down.
    const double w = kTriangle, h = w * 0.5 / 0.57735;
    // Matches the parts of leftWidth: counted from the capsule's right edge, 4 are margin, the
    // next 5 are the triangle, and 3 more separate it from the title.
    const double xr = leftRect.right() - kRightOfLeft, yt = top + (g.height - h) / 2;
    QPainterPath triangle;
    triangle.moveTo(xr - w, yt);
    triangle.lineTo(xr, yt);
    triangle.lineTo(xr - w / 2, yt + h);
    triangle.closeSubpath();
    painter->fillPath(triangle, textColor);
    painter->restore();
}

// ---- the text view -------------------------------------------------------------------------------

SearchTokenTextView::SearchTokenTextView(QWidget *parent) : QTextEdit(parent), m_typing(new QTimer(this))
{
    setObjectName(QStringLiteral("searchTokenView"));
    setAcceptRichText(false);
    // The field is one line that scrolls sideways with the caret; with wrapping on, tokens would
    // move to lines that the fixed height hides.
    setLineWrapMode(QTextEdit::NoWrap);
    setWordWrapMode(QTextOption::NoWrap);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setFrameShape(QFrame::NoFrame);
    // Tab moves on to the next widget instead of typing a tab character into the condition.
    setTabChangesFocus(true);
    setFixedHeight(22);
    document()->setDocumentMargin(2);
    viewport()->setAutoFillBackground(false);
    // Only the view itself is see-through: a style sheet without a selector would also reach the
    // token menu, a child window of this view, and leave it without a background.
    setStyleSheet(QStringLiteral("#searchTokenView { background: transparent; }"));
    // The layout does not take ownership of the handler, so the view does, as its parent. That
    // same parent gives drawObject access to the selection and the palette. Without a registered
    // handler the layout could neither size nor paint tokens.
    document()->documentLayout()->registerHandler(SearchTokenCell::kObjectType, new SearchTokenCell(this));
    m_typing->setSingleShot(true);
    m_typing->setInterval(300);
    connect(m_typing, &QTimer::timeout, this, &SearchTokenTextView::checkForChangeInTokens);
    // Starting a running timer restarts it, so the pause counts from the last key. Text typed and
    // deleted again within the pause reports nothing, because checkForChangeInTokens compares once
    // more when the timer fires. Spaces at either end start no timer, as plainRemainder trims
    // them.
    connect(this, &QTextEdit::textChanged, this, [this] {
        // Token edits count at once; typed text after a pause.
        if (tokens() != m_lastTokens)
            checkForChangeInTokens();
        else if (plainRemainder() != m_lastRemainder)
            m_typing->start();
    });
}

void SearchTokenTextView::setTypingDelay(int ms)
{
    // If a pause is already running, Qt starts it over with the new length.
    m_typing->setInterval(ms);
}

// Reads the document itself, not a cached list, so the result is right in the middle of a change
// signal too.
QList<std::pair<int, QString>> SearchTokenTextView::tokens() const
{
    QList<std::pair<int, QString>> list;
    for (QTextBlock block = document()->begin(); block.isValid(); block = block.next()) {
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            const QTextCharFormat format = fragment.charFormat();
            if (format.objectType() != SearchTokenCell::kObjectType)
                continue;
            // Neighbouring characters with equal formats share one fragment. Two identical tokens
            // side by side are a single fragment of length 2 and have to give two entries.
            for (int i = 0; i < fragment.length(); ++i)
                list.append({format.intProperty(SearchTokenCell::kTagProperty),
                             format.stringProperty(SearchTokenCell::kTextProperty)});
        }
    }
    return list;
}

// Tokens appear in the plain text as object characters, so taking those out leaves what was typed.
// Text of spaces alone counts as empty.
QString SearchTokenTextView::plainRemainder() const
{
    QString text = toPlainText();
    text.remove(kObjectChar);
    return text.trimmed();
}

// A token occupies one character of the document but counts with the length of its text: typed
// "ab" next to a token "smith" makes 7, not 3.
int SearchTokenTextView::textLength() const
{
    int length = 0;
    for (QTextBlock block = document()->begin(); block.isValid(); block = block.next()) {
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            const QTextCharFormat format = fragment.charFormat();
            // The fragment length multiplies the token text for the same reason as in tokens():
            // equal neighbours are merged.
            length +=
                format.objectType() == SearchTokenCell::kObjectType
                    ? fragment.length() * int(format.stringProperty(SearchTokenCell::kTextProperty).size())
                    : fragment.length();
        }
    }
    return length;
}

// Replacing a selection frees its text, so that is added back: with 990 of 1000 characters used
// and a token "smith" selected, 1000 - 990 + 5 = 15 fit. It must therefore be asked before the
// selection is removed.
int SearchTokenTextView::room() const
{
    int selected = 0;
    const QTextCursor selection = textCursor();
    for (int i = selection.selectionStart(); i < selection.selectionEnd(); ++i) {
        QTextCursor one(document());
        one.setPosition(i);
        one.setPosition(i + 1, QTextCursor::KeepAnchor);
        // A cursor reports the format of the character before its position, hence the step to i +
        // 1 to learn about character i.
        const QTextCharFormat format = one.charFormat();
        selected += format.objectType() == SearchTokenCell::kObjectType
                        ? int(format.stringProperty(SearchTokenCell::kTextProperty).size())
                        : 1;
    }
    return std::max(0, kMaxTextLength - textLength() + selected);
}

// The caller's cursor ends up behind the new token. The text must already be within the field's
// limit, as nothing is shortened here.
void SearchTokenTextView::insertToken(QTextCursor &cursor, int tag, const QString &text)
{
    QTextCharFormat format;
    format.setObjectType(SearchTokenCell::kObjectType);
    format.setProperty(SearchTokenCell::kTagProperty, tag);
    format.setProperty(SearchTokenCell::kTextProperty, text);
    format.setVerticalAlignment(QTextCharFormat::AlignMiddle);
    cursor.insertText(QString(kObjectChar), format);
    // Text inserted next through this cursor would otherwise take on the token's format and be
    // read as further tokens.
    cursor.setCharFormat(QTextCharFormat());
}

// Called on Return, on a press beside the tokens and on loss of focus. The runs are collected
// first and replaced afterwards, because editing while walking the blocks would upset the
// iteration.
void SearchTokenTextView::makeTextIntoAttachment()
{
    // Runs of typed text, last first so that positions stay valid.
    QList<std::pair<int, int>> runs;
    for (QTextBlock block = document()->begin(); block.isValid(); block = block.next()) {
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            if (fragment.charFormat().objectType() != SearchTokenCell::kObjectType)
                runs.append({fragment.position(), fragment.length()});
        }
    }
    if (runs.isEmpty())
        return;
    QTextCursor cursor(document());
    // Groups all replacements into one undo step and one change notice, so listeners do not see
    // half-converted text.
    cursor.beginEditBlock();
    // Each run shrinks to one character or none. With runs at 0 and 8, replacing the one at 0
    // first would leave the stored 8 pointing at the wrong place.
    for (auto it = runs.crbegin(); it != runs.crend(); ++it) {
        cursor.setPosition(it->first);
        cursor.setPosition(it->first + it->second, QTextCursor::KeepAnchor);
        const auto [tag, text] = SearchTokenField::tagAndTextForString(cursor.selectedText());
        cursor.removeSelectedText();
        // A field prefix with nothing behind it, or spaces alone, is removed without leaving a
        // token and does not alter the remembered tag.
        if (!text.isEmpty()) {
            insertToken(cursor, tag, text);
            rememberTag(tag);
        }
    }
    cursor.endEditBlock();
    QTextCursor end(document());
    end.movePosition(QTextCursor::End);
    setTextCursor(end);
    // The caret now stands right behind a token, and typing there would continue with its format;
    // the reset keeps new text plain.
    setCurrentCharFormat(QTextCharFormat());
    // Reports at once, even where only typed text vanished and the change handler would have
    // waited for the pause.
    checkForChangeInTokens();
}

// The one place where the view emits its change signal. It can be called freely: if neither the
// tokens nor the trimmed typed text differ from the last report, nothing is sent.
void SearchTokenTextView::checkForChangeInTokens()
{
    m_typing->stop();
    const QList<std::pair<int, QString>> now = tokens();
    const QString remainder = plainRemainder();
    if (now == m_lastTokens && remainder == m_lastRemainder)
        return;
    // The new state is stored before the signal goes out, so a listener that causes another check
    // does not set off a second report of the same change.
    m_lastTokens = now;
    m_lastRemainder = remainder;
    emit tokensChanged();
}

// The hit test works in document coordinates, so the horizontal scroll offset is added to the
// point, while tokenRect answers in viewport coordinates and is compared with the point as given.
int SearchTokenTextView::tokenAt(const QPoint &point, bool *onLeft) const
{
    const int position = document()->documentLayout()->hitTest(
        point + QPoint(horizontalScrollBar()->value(), 0), Qt::ExactHit);
    if (position < 0)
        return -1;
    // The hit test returns a caret position, which for the right part of a character is the one
    // behind it. For a token at 4, a click there may give 5, so both 5 and 4 are tried.
    for (const int candidate : {position, position - 1}) {
        if (candidate < 0)
            continue;
        const QRect r = tokenRect(candidate);
        if (r.isEmpty())
            continue;
        const int x = point.x() - r.x();
        if (x < 0 || x > r.width())
            continue;
        // The caller may pass null when the half does not matter. The value is written only if a
        // token was hit, so it needs an initial value.
        if (onLeft) {
            QTextCursor cursor(document());
            cursor.setPosition(candidate);
            cursor.setPosition(candidate + 1, QTextCursor::KeepAnchor);
            const QTextCharFormat format = cursor.charFormat();
            *onLeft =
                x < SearchTokenCell::tokenGeometry(
                        SearchTokenCell::capsuleTitle(format.intProperty(SearchTokenCell::kTagProperty)),
                        format.stringProperty(SearchTokenCell::kTextProperty),
                        SearchTokenCell::leftFont(document()->defaultFont()),
                        SearchTokenCell::rightFont(document()->defaultFont()))
                        .leftWidth;
        }
        return candidate;
    }
    return -1;
}

// Also serves as the test for whether a token is at a position, since an empty rectangle means
// there is none.
QRect SearchTokenTextView::tokenRect(int position) const
{
    // The character count includes the paragraph end that even an empty document has, so the last
    // real character is at count - 2.
    if (position < 0 || position >= document()->characterCount() - 1)
        return QRect();
    QTextCursor cursor(document());
    cursor.setPosition(position);
    cursor.setPosition(position + 1, QTextCursor::KeepAnchor);
    const QTextCharFormat format = cursor.charFormat();
    if (format.objectType() != SearchTokenCell::kObjectType || cursor.selectedText() != QString(kObjectChar))
        return QRect();
    const SearchTokenCell::Geometry g = SearchTokenCell::tokenGeometry(
        SearchTokenCell::capsuleTitle(format.intProperty(SearchTokenCell::kTagProperty)),
        format.stringProperty(SearchTokenCell::kTextProperty),
        SearchTokenCell::leftFont(document()->defaultFont()),
        SearchTokenCell::rightFont(document()->defaultFont()));
    // The line holding the token gives its top and bottom; the cursor before it, its left end.
    const QTextBlock block = document()->findBlock(position);
    const QTextLayout *layout = block.layout();
    const QTextLine line = layout ? layout->lineForTextPosition(position - block.position()) : QTextLine();
    QTextCursor start(document());
    start.setPosition(position);
    const QRect caret = cursorRect(start);
    // Before the block has been laid out there is no line to measure, and the caret's own height
    // has to do.
    if (!line.isValid())
        return QRect(caret.x(), caret.y(), int(g.cellSize.width()), caret.height());
    const QPointF origin = document()->documentLayout()->blockBoundingRect(block).topLeft();
    const int top = int(origin.y() + line.y()) - verticalScrollBar()->value();
    // The height is rounded up so that a fractional line height does not cut off the last pixel
    // row.
    return QRect(caret.x(), top, int(g.cellSize.width()), int(std::ceil(line.height())));
}

QPoint SearchTokenTextView::tokenMenuPosition(int position) const
{
    const QRect r = tokenRect(position);
    // QRect::bottom() is the last row inside the rectangle: with top 2 and height 18 it is 19, so
    // 1 leads to the edge at 20 and 5 more to the menu at 25.
    return viewport()->mapToGlobal(QPoint(r.left(), r.bottom() + 1 + 5));
}

// Does nothing when the position no longer holds a token or the tag is the same, so a menu choice
// made after the text changed does not turn plain text into a token.
void SearchTokenTextView::setTokenTag(int position, int tag)
{
    QTextCursor cursor(document());
    cursor.setPosition(position);
    cursor.setPosition(position + 1, QTextCursor::KeepAnchor);
    QTextCharFormat format = cursor.charFormat();
    if (format.objectType() != SearchTokenCell::kObjectType ||
        format.intProperty(SearchTokenCell::kTagProperty) == tag)
        return;
    // The format is a copy of the token's own with one property changed, which keeps the token's
    // text.
    format.setProperty(SearchTokenCell::kTagProperty, tag);
    cursor.setCharFormat(format);
    rememberTag(tag);
    checkForChangeInTokens();
}

// The caller must see to the menu's deletion; otherwise each one lives as long as the view.
QMenu *SearchTokenTextView::buildMenu(int position)
{
    auto *menu = new QMenu(this);
    menu->setObjectName(QStringLiteral("searchTokenFieldMenu"));
    menu->setMinimumWidth(200);
    for (const FieldTag &t : kTags) {
        QAction *action = menu->addAction(localized(t.menuTitle));
        action->setData(t.tag);
        const int tag = t.tag;
        // The position is captured as a number and does not follow later edits, which is why
        // setTokenTag checks what stands there.
        connect(action, &QAction::triggered, this, [this, position, tag] { setTokenTag(position, tag); });
    }
    return menu;
}

// Return never reaches the base class, so no line break is typed and the document keeps to one
// line.
void SearchTokenTextView::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        makeTextIntoAttachment();
        event->accept();
        return;
    }
    // A key that types text types nothing into a full field.
    const QString typed = event->text();
    // Backspace, Delete and control shortcuts carry control characters as their text, so they
    // still work in a full field. A selection counts as room, so typing over one is allowed as
    // well.
    if (!typed.isEmpty() && typed.at(0).category() != QChar::Other_Control && room() < typed.size()) {
        event->accept();
        return;
    }
    QTextEdit::keyPressEvent(event);
}

void SearchTokenTextView::inputMethodEvent(QInputMethodEvent *event)
{
    // What an input method commits is typed text too: a full field takes only what fits.
    const QString committed = event->commitString();
    const int left = std::max(room(), 0);
    if (committed.size() > left) {
        // The event is rebuilt with the same preedit text, attributes and replacement range, so
        // that the composition goes on normally and only the committed text is shortened: with
        // room for 3, a commit of 5 characters gives its first 3.
        QInputMethodEvent cut(event->preeditString(), event->attributes());
        cut.setCommitString(oneLine(committed, left), event->replacementStart(), event->replacementLength());
        QTextEdit::inputMethodEvent(&cut);
        event->accept();
        return;
    }
    QTextEdit::inputMethodEvent(event);
}

// Fills two forms side by side: the JSON runs for this field and plain text for other programs.
// The caller owns the returned object.
QMimeData *SearchTokenTextView::createMimeDataFromSelection() const
{
    const QTextCursor selection = textCursor();
    const int from = selection.selectionStart(), to = selection.selectionEnd();
    QJsonArray runs;
    QStringList typed;
    for (QTextBlock block = document()->begin(); block.isValid(); block = block.next()) {
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            // Clips the fragment to the selection. For a selection from 3 to 8 and a fragment
            // starting at 5 with length 10, characters 5 to 7 are taken, which are 0 to 2 of the
            // fragment's text.
            const int start = std::max(from, fragment.position());
            const int end = std::min(to, fragment.position() + fragment.length());
            if (start >= end)
                continue;
            const QTextCharFormat format = fragment.charFormat();
            if (format.objectType() == SearchTokenCell::kObjectType) {
                const int tag = format.intProperty(SearchTokenCell::kTagProperty);
                const QString text = format.stringProperty(SearchTokenCell::kTextProperty);
                for (int i = start; i < end; ++i) {
                    // Written once per character, so equal tokens merged into one fragment are
                    // copied as many times as they appear.
                    runs.append(QJsonObject{{QStringLiteral("tag"), tag}, {QStringLiteral("text"), text}});
                    typed.append(typedForm(tag, text));
                }
            } else {
                QString text = fragment.text().mid(start - fragment.position(), end - start);
                text.remove(kObjectChar);
                runs.append(QJsonObject{{QStringLiteral("tag"), 0}, {QStringLiteral("text"), text}});
                typed.append(text);
            }
        }
    }
    auto *data = new QMimeData;
    data->setText(typed.join(u' '));
    data->setData(kTokensMimeType, QJsonDocument(runs).toJson(QJsonDocument::Compact));
    return data;
}

// Must accept what insertFromMimeData can use, as the text view asks here before it offers a paste
// or takes a drop.
bool SearchTokenTextView::canInsertFromMimeData(const QMimeData *source) const
{
    return source && (source->hasFormat(kTokensMimeType) || source->hasText());
}

void SearchTokenTextView::insertFromMimeData(const QMimeData *source)
{
    // Everything is decided here: the text view's own insertion is never asked, as it fails on a
    // clipboard that offers no format at all (an empty clipboard of a new desktop session).
    if (!source || isReadOnly())
        return;
    // What does not fit into the field is dropped.
    int left = room();
    QTextCursor cursor = textCursor();
    // Removing the selection and inserting the new content become one undo step.
    cursor.beginEditBlock();
    cursor.removeSelectedText();
    bool inserted = false;
    const QByteArray tokens =
        source->hasFormat(kTokensMimeType) ? source->data(kTokensMimeType) : QByteArray();
    if (!tokens.isEmpty() && tokens.size() <= kMaxTokensPayload) {
        // Data that does not parse gives an empty array, so the loop adds nothing and the plain
        // text below is used.
        const QJsonDocument json = QJsonDocument::fromJson(tokens);
        for (const QJsonValue &value : json.array()) {
            const QJsonObject run = value.toObject();
            // A missing or non-numeric tag becomes -1 and the run is skipped, while 0 has to stay
            // apart as the mark of typed text.
            const int tag = run.value(QStringLiteral("tag")).toInt(-1);
            const QString text = oneLine(run.value(QStringLiteral("text")).toString(), left);
            if (tag >= 1 && tag <= 6 && !text.trimmed().isEmpty()) {
                // The trimmed text is what is stored and what is charged: "  smith " uses 5
                // characters. Once nothing is left, oneLine returns empty text and later tokens
                // are skipped.
                insertToken(cursor, tag, text.trimmed());
                left -= int(text.trimmed().size());
            } else if (tag == 0) {
                cursor.insertText(text, QTextCharFormat());
                left -= int(text.size());
            } else {
                continue;
            }
            inserted = true;
        }
    }
    // A fallback only: if the runs had been inserted too, the same content would appear twice.
    if (!inserted && source->hasText())
        cursor.insertText(oneLine(source->text(), left), QTextCharFormat());
    cursor.endEditBlock();
    setTextCursor(cursor);
    setCurrentCharFormat(QTextCharFormat());
}

// Typed text is converted only when no token was hit. Conversion shortens the runs, so doing it
// after tokenAt found a token would make that position stale.
void SearchTokenTextView::mousePressEvent(QMouseEvent *event)
{
    bool onLeft = false;
    const int token = event->button() == Qt::LeftButton ? tokenAt(event->position().toPoint(), &onLeft) : -1;
    if (token < 0) {
        makeTextIntoAttachment();
        QTextEdit::mousePressEvent(event);
        return;
    }
    QTextCursor cursor(document());
    cursor.setPosition(token);
    cursor.setPosition(token + 1, QTextCursor::KeepAnchor);
    // Selecting the single character makes the next key or Delete act on the whole token. The base
    // class is not called here, as it would put the caret at the click instead.
    setTextCursor(cursor);
    viewport()->update();
    event->accept();
    if (onLeft) {
        QMenu *menu = buildMenu(token);
        menu->popup(tokenMenuPosition(token));
        // The menu is still closing when it announces that it hides, so its deletion is queued for
        // the event loop and not done within the signal.
        connect(menu, &QMenu::aboutToHide, menu, &QObject::deleteLater, Qt::QueuedConnection);
    }
}

void SearchTokenTextView::focusOutEvent(QFocusEvent *event)
{
    // Opening a menu takes the focus as a popup; the unfinished text stays as typed then, because
    // the user has not left the field.
    if (event->reason() != Qt::PopupFocusReason)
        makeTextIntoAttachment();
    QTextEdit::focusOutEvent(event);
}

void SearchTokenTextView::contextMenuEvent(QContextMenuEvent *event)
{
    event->accept(); // no context menu
}

// ---- the field -----------------------------------------------------------------------------------

SearchTokenField::SearchTokenField(QWidget *parent)
    : QFrame(parent), m_tokenView(new SearchTokenTextView(this)), m_operand(new QToolButton(this)),
      m_clear(new QToolButton(this)), m_operatorMenu(new QMenu(this))
{
    setObjectName(QStringLiteral("searchTokenField"));
    setFrameShape(QFrame::StyledPanel);
    setMinimumWidth(1);
    setMaximumWidth(500);
    m_operand->setObjectName(QStringLiteral("searchOperand"));
    m_operand->setIcon(QIcon::fromTheme(QStringLiteral("edit-find")));
    m_operand->setText(QStringLiteral("⌕"));
    // The glyph stands in for a missing icon; assistive technology reads the tooltip's words.
    m_operand->setToolTip(localized("Search"));
    m_operand->setAccessibleName(m_operand->toolTip());
    m_operand->setAutoRaise(true);
    m_operand->setPopupMode(QToolButton::InstantPopup);
    m_operand->setMenu(m_operatorMenu);
    m_clear->setObjectName(QStringLiteral("searchClear"));
    m_clear->setIcon(QIcon::fromTheme(QStringLiteral("edit-clear")));
    m_clear->setText(QStringLiteral("×"));
    m_clear->setAutoRaise(true);
    m_clear->setToolTip(localized("Clear"));
    m_clear->setAccessibleName(m_clear->toolTip());

    // The menu starts from the stored choice. Its check mark is set before the actions are
    // connected, so building the field does not count as a change of operand.
    const bool orOperand = PSTPreferencesController::sharedController()->searchWithOROperand();
    // The group is exclusive by default, so checking one of the two actions unchecks the other.
    auto *group = new QActionGroup(m_operatorMenu);
    QAction *andAction = m_operatorMenu->addAction(localized("Must match all search conditions (AND)"));
    QAction *orAction = m_operatorMenu->addAction(localized("Must match at least one condition (OR)"));
    for (QAction *a : {andAction, orAction}) {
        a->setCheckable(true);
        group->addAction(a);
    }
    andAction->setObjectName(QStringLiteral("searchOperandAnd"));
    orAction->setObjectName(QStringLiteral("searchOperandOr"));
    (orOperand ? orAction : andAction)->setChecked(true);
    connect(andAction, &QAction::triggered, this, [this] { changedOperand(false); });
    connect(orAction, &QAction::triggered, this, [this] { changedOperand(true); });

    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(2, 0, 2, 0);
    layout->setSpacing(0);
    layout->addWidget(m_operand);
    layout->addWidget(m_tokenView, 1);
    layout->addWidget(m_clear);
    connect(m_clear, &QToolButton::clicked, this, &SearchTokenField::clearField);
    // Passes on the view's signal, with its pause for typed text. The clear button below follows
    // textChanged directly and so appears with the first character.
    connect(m_tokenView, &SearchTokenTextView::tokensChanged, this, &SearchTokenField::tokensChanged);
    connect(m_tokenView, &QTextEdit::textChanged, this, &SearchTokenField::updateClearButton);
    updateClearButton();
}

QSize SearchTokenField::sizeHint() const
{
    return {260, 26};
}

qint64 SearchTokenField::fieldForTag(int tag)
{
    // The fallback tag is itself within 1 to 6, so tag 0 with a last used tag of 4 gives Subject.
    // Any is reached through the default branch.
    switch (tag >= 1 && tag <= 6 ? tag : lastTag()) {
    case 2:
        return TokenQueryParams::From;
    case 3:
        return TokenQueryParams::Recipient;
    case 4:
        return TokenQueryParams::Subject;
    case 5:
        return TokenQueryParams::Body;
    case 6:
        return TokenQueryParams::Attachment;
    default:
        return TokenQueryParams::Any;
    }
}

// With a localized prefix of "from:", the input " From: smith " is trimmed, matched without regard
// to case and returned as 2 and "smith".
std::pair<int, QString> SearchTokenField::tagAndTextForString(const QString &text)
{
    const QString stripped = text.trimmed();
    for (const auto &[key, tag] : kPrefixes) {
        const QString prefix = localized(key);
        // Every string starts with the empty string, so an empty translation would otherwise claim
        // all input for its tag.
        if (!prefix.isEmpty() && stripped.startsWith(prefix, Qt::CaseInsensitive))
            return {tag, stripped.mid(prefix.size()).trimmed()};
    }
    return {lastTag(), stripped};
}

// Text still being typed goes through the same prefix parsing as makeTextIntoAttachment, but the
// document and the remembered tag stay untouched.
QList<TokenQueryParams> SearchTokenField::tokenContents() const
{
    QList<TokenQueryParams> list;
    for (const auto &[tag, text] : m_tokenView->tokens())
        list.append({text, fieldForTag(tag)});
    const QString rest = m_tokenView->plainRemainder();
    if (!rest.isEmpty()) {
        const auto [tag, text] = tagAndTextForString(rest);
        list.append({text, fieldForTag(tag)});
    }
    return list;
}

void SearchTokenField::clearField()
{
    // An empty field told its listeners when it became empty: clearing it again is no change.
    if (m_tokenView->document()->isEmpty())
        return;
    m_tokenView->clear();
    // Sent directly so that the search follows at once even if the field held only typed text, for
    // which the view would wait out its pause.
    emit tokensChanged();
}

void SearchTokenField::tryToGainFocus()
{
    m_tokenView->setFocus(Qt::ShortcutFocusReason);
}

// With the text view hidden, a click in its place lands on this frame, whose mousePressEvent shows
// the explanation.
void SearchTokenField::setSearchDisabled(bool disabled)
{
    m_searchDisabled = disabled;
    m_tokenView->setVisible(!disabled);
    m_clear->setVisible(!disabled && !m_tokenView->document()->isEmpty());
    m_operand->setEnabled(!disabled);
}

void SearchTokenField::setFieldDisabled(bool disabled)
{
    m_fieldDisabled = disabled;
    m_tokenView->setReadOnly(disabled);
    // Has to follow setReadOnly, which sets interaction flags of its own and would leave the text
    // selectable in a disabled field.
    m_tokenView->setTextInteractionFlags(disabled ? Qt::NoTextInteraction : Qt::TextEditorInteraction);
    // Goes through clearField so that listeners learn that the conditions are gone.
    if (disabled && !m_tokenView->document()->isEmpty())
        clearField();
    update();
}

// Serves the menu and callers in code alike. The stored preference decides whether anything
// changed, so choosing the current entry again sends no signal.
void SearchTokenField::changedOperand(bool orOperand)
{
    PSTPreferencesController *prefs = PSTPreferencesController::sharedController();
    if (prefs->searchWithOROperand() == orOperand)
        return;
    prefs->setSearchWithOROperand(orOperand);
    // Needed when the call did not come from the menu, as the check marks would then still show
    // the old choice. The entries are told apart by the object names given in the constructor.
    for (QAction *action : m_operatorMenu->actions())
        action->setChecked((action->objectName() == QLatin1String("searchOperandOr")) == orOperand);
    emit searchOperandChanged();
}

void SearchTokenField::mousePressEvent(QMouseEvent *event)
{
    // Tested first: while the field as a whole is disabled a click does nothing, not even show the
    // alert about disabled indexes.
    if (m_fieldDisabled)
        return;
    if (m_searchDisabled) {
        warnSearchDisabled();
        return;
    }
    tryToGainFocus();
    QFrame::mousePressEvent(event);
}

void SearchTokenField::warnSearchDisabled()
{
    platform::Alert alert;
    alert.style = platform::Alert::Warning;
    alert.message = localized("Search is not available");
    alert.informativeText =
        localized("Search is not available when indexes are disabled. You may enable indexing "
                  "from the Preferences window.\n\nAlternatively, you may still use the filter "
                  "field located at the bottom of the item list.");
    alert.buttons = {localized("OK")};
    platform::Alerts::run(alert);
}

// Called for each change of the text and once from the constructor, where it hides the button of
// the still empty field. setSearchDisabled applies the same condition, so the two have to be kept
// alike.
void SearchTokenField::updateClearButton()
{
    m_clear->setVisible(!m_searchDisabled && !m_tokenView->document()->isEmpty());
}
