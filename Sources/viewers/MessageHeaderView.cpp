// MessageHeaderView.cpp: the message header strip. See MessageHeaderView.h.
#include "MessageHeaderView.h"

#include "AddressBookPerson.h"
#include "AddressBook.h"
#include "AttachmentsButton.h"
#include "HelperClass.h"
#include "LocalizedStrings.h"
#include "OutlinePaths.h"
#include "PSTFile.h"
#include "PSTMessageFolder.h"
#include "PSTPreferencesController.h"
#include "SystemLook.h"

#include "StringHelpers.h"
#include "pst_message.h"

#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QAccessibleObject>
#include <QAccessibleWidget>
#include <QApplication>
#include <QClipboard>
#include <QFontMetricsF>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

namespace
{

// The gap, in pixels, between the strip's edges and its contents and between the photo and the
// right column. The layout, the button's placing in relayout and the bottom line in paintEvent all
// use it, so a change moves them together.
constexpr double kMargin = 10;

QString localized(const char *key)
{
    return platform::localizedString(QString::fromUtf8(key));
}

// The room a frameless line edit keeps around its text, left and right, top and bottom.
constexpr int kFieldMarginX = 2, kFieldMarginY = 1;

// The subject: selectable and not editable, drawn as the painted texts around it were (no frame,
// no background, the header's font and label colour). While it has no focus and nothing in it is
// selected, a subject wider than the field ends with an ellipsis; the whole text stays its own, so
// a selection, a copy and a screen reader get all of it.
class HeaderSubjectField : public QLineEdit
{
public:
    // Click focus keeps the field out of the Tab chain while the mouse can still select in it.
    // Read-only still allows selecting and copying.
    explicit HeaderSubjectField(QWidget *parent) : QLineEdit(parent)
    {
        setObjectName(QStringLiteral("headerSubject"));
        setReadOnly(true);
        setFrame(false);
        setFocusPolicy(Qt::ClickFocus);
        setAccessibleName(localized("Subject"));
    }

protected:
    // With focus or a selection the base class must draw, because the caret and the selection are
    // placed against the whole text, not against a shortened one. The base class also draws a text
    // that fits.
    void paintEvent(QPaintEvent *event) override
    {
        // placeSubjectField widens the field by these same margins, so taking them off again gives
        // the rectangle that the layout chose for the subject. Both places must keep using the
        // same two constants.
        const QRect area = rect().adjusted(kFieldMarginX, kFieldMarginY, -kFieldMarginX, -kFieldMarginY);
        const QFontMetricsF fm(font());
        if (hasFocus() || hasSelectedText() || fm.horizontalAdvance(text()) <= area.width()) {
            QLineEdit::paintEvent(event);
            return;
        }
        QPainter p(this);
        p.setPen(palette().color(QPalette::Text));
        p.drawText(area, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                   fm.elidedText(text(), Qt::ElideRight, area.width()));
    }
};

// ---- what the accessibility bus sees ----
// The header is one interface whose children are its painted texts (one small object each, which
// stands for the text at its index in the header's current layout) followed by its child widgets
// (the subject's field, the attachments button).

constexpr const char *kTextObjectName = "messageHeaderText";

// Holds an index only, not a text, so a new layout needs no new objects: each question reads the
// header's current items. It has no Q_OBJECT, so its meta-object reports the class name "QObject",
// which headerAccessibleFactory relies on. The header is its parent and deletes it.
class HeaderTextObject : public QObject
{
public:
    HeaderTextObject(MessageHeaderView *header, int index) : QObject(header), m_index(index)
    {
        setObjectName(QLatin1String(kTextObjectName));
    }
    // The cast holds because the constructor takes a MessageHeaderView as parent; the object must
    // not be given another parent.
    MessageHeaderView *header() const { return static_cast<MessageHeaderView *>(parent()); }
    int index() const { return m_index; }
    // Empty when the current layout has fewer texts than when the object was made: the object for
    // index 6 has no item once a switch to the short header leaves 4 texts. Callers must test for
    // that.
    std::optional<HeaderItem> item() const
    {
        const QList<HeaderItem> items = header()->accessibleItems();
        return m_index < items.size() ? std::optional<HeaderItem>(items.at(m_index)) : std::nullopt;
    }

private:
    int m_index;
};

// The interface for one painted text. Name, rectangle, role and state are all worked out from
// textObject()->item() at the time of the call, so they follow the layout without being told of a
// change.
class HeaderTextAccessible : public QAccessibleObject, public QAccessibleActionInterface
{
public:
    explicit HeaderTextAccessible(HeaderTextObject *object) : QAccessibleObject(object) {}

    HeaderTextObject *textObject() const { return static_cast<HeaderTextObject *>(object()); }
    QAccessibleInterface *parent() const override
    {
        return QAccessible::queryAccessibleInterface(textObject()->header());
    }
    QAccessibleInterface *child(int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface *) const override { return -1; }
    QWindow *window() const override { return textObject()->header()->window()->windowHandle(); }
    // Only the name is answered; a description, a value or a text object without an item gives an
    // empty string.
    QString text(QAccessible::Text t) const override
    {
        const std::optional<HeaderItem> item = textObject()->item();
        return item && t == QAccessible::Name ? MessageHeaderView::accessibleText(*item) : QString();
    }
    QRect rect() const override
    {
        const std::optional<HeaderItem> item = textObject()->item();
        if (!item)
            return {};
        // toAlignedRect grows the rectangle outwards to whole pixels, for example 10.4 to 20.2
        // becomes 10 to 21, so no part of the text lies outside it. Accessibility clients expect
        // screen coordinates, hence mapToGlobal.
        const QRect r = item->rect.toAlignedRect();
        return QRect(textObject()->header()->mapToGlobal(r.topLeft()), r.size());
    }
    QAccessible::Role role() const override
    {
        // The role can change during the object's life: the same index may be the link in one
        // layout and an address in the next.
        const std::optional<HeaderItem> item = textObject()->item();
        return item && item->kind == HeaderItem::ShowHide ? QAccessible::Link : QAccessible::StaticText;
    }
    QAccessible::State state() const override
    {
        QAccessible::State st;
        st.readOnly = true;
        // An object whose index is past the end of the current layout stays alive and reports
        // itself invisible.
        st.invisible = !textObject()->item() || !textObject()->header()->isVisible();
        return st;
    }
    void *interface_cast(QAccessible::InterfaceType type) override
    {
        // The action interface is given out only while the text is the link, so a screen reader
        // offers no press action on plain texts.
        return type == QAccessible::ActionInterface && role() == QAccessible::Link
                   ? static_cast<QAccessibleActionInterface *>(this)
                   : nullptr;
    }
    // The "Show Details" / "Hide Details" link is pressed as a click presses it.
    QStringList actionNames() const override
    {
        return role() == QAccessible::Link ? QStringList{pressAction()} : QStringList();
    }
    void doAction(const QString &name) override
    {
        // The role is tested again because the layout may have changed since the client read
        // actionNames(), and the index may now stand for another text.
        if (name == pressAction() && role() == QAccessible::Link)
            textObject()->header()->toggleSummaryMode();
    }
    QStringList keyBindingsForAction(const QString &) const override { return {}; }
};

// Joins two kinds of children under one numbering: texts take 0 to textCount() - 1, the child
// widgets follow. child() and indexOfChild() must stay each other's inverse; with 6 texts, child 6
// is the base class's child 0.
class HeaderAccessible : public QAccessibleWidget
{
public:
    explicit HeaderAccessible(MessageHeaderView *header) : QAccessibleWidget(header, QAccessible::Grouping) {}

    MessageHeaderView *header() const { return static_cast<MessageHeaderView *>(widget()); }
    int textCount() const { return int(header()->accessibleItems().size()); }
    int childCount() const override { return textCount() + QAccessibleWidget::childCount(); }
    QAccessibleInterface *child(int index) const override
    {
        const int texts = textCount();
        if (index < 0)
            return nullptr;
        // The text object is made on first demand; its interface then comes from
        // headerAccessibleFactory.
        if (index < texts)
            return QAccessible::queryAccessibleInterface(header()->accessibleTextObject(index));
        return QAccessibleWidget::child(index - texts);
    }
    int indexOfChild(const QAccessibleInterface *child) const override
    {
        if (!child)
            return -1;
        // The text may belong to another header or to an index the layout no longer has; both give
        // -1.
        if (const auto *text = dynamic_cast<const HeaderTextAccessible *>(child))
            return text->textObject()->header() == header() && text->textObject()->index() < textCount()
                       ? text->textObject()->index()
                       : -1;
        const int index = QAccessibleWidget::indexOfChild(child);
        // The base class's -1 must be passed on as it is: with 6 texts, adding the count would
        // turn it into 5, the index of a text.
        return index < 0 ? -1 : index + textCount();
    }
    QAccessibleInterface *childAt(int x, int y) const override
    {
        // Items are in the header's own coordinates, the question in screen coordinates. The loop
        // runs over the same list that child() counts, so i is the child's index; a point outside
        // the texts is left to the base class, which knows the widgets.
        const QPointF at = header()->mapFromGlobal(QPoint(x, y));
        const QList<HeaderItem> items = header()->accessibleItems();
        for (int i = 0; i < items.size(); ++i)
            if (items.at(i).rect.contains(at))
                return child(i);
        return QAccessibleWidget::childAt(x, y);
    }
};

// Asked for every object without an interface yet, also while it is made or destroyed: it tells
// its own objects by their class names and object name, not by casts.
QAccessibleInterface *headerAccessibleFactory(const QString &key, QObject *object)
{
    // Qt calls a factory with the object's class name and then with those of its base classes,
    // until one of them yields an interface.
    if (key == QLatin1String("MessageHeaderView"))
        return new HeaderAccessible(static_cast<MessageHeaderView *>(object));
    // The key "QObject" can turn up for any object in the program, so the object name and the
    // header as parent together pick out ours; the static_cast below rests on both.
    if (key == QLatin1String("QObject") && object->objectName() == QLatin1String(kTextObjectName) &&
        qobject_cast<MessageHeaderView *>(object->parent()))
        return new HeaderTextAccessible(static_cast<HeaderTextObject *>(object));
    return nullptr;
}

} // namespace

// Gives the x at which a line of height h starting at y must end. The three tests are: the line's
// top lies in the rectangle, its bottom does, or the rectangle lies within the line. Touching
// edges count. With max 390 and a date from x 300, y 10 to 30, a line at y 10 ends at 300 and one
// at y 34 ends at 390.
double MessageHeaderLayout::rightXForY(double y, double h, const QList<QRectF> &avoid, double max)
{
    double right = 100000000.0;
    for (const QRectF &r : avoid) {
        const bool overlaps = (y >= r.top() && y <= r.bottom()) ||
                              (y + h >= r.top() && y + h <= r.bottom()) ||
                              (r.top() >= y && r.bottom() <= y + h);
        if (overlaps)
            right = std::min(right, r.left());
    }
    return std::min(right, max);
}

// Shape behind a hovered address, with room for the menu triangle at its right. For a separation
// of 14 the right edge moves out by 3 + 8 = 11, so it stops 3 pixels short of the next address.
// The triangle's side is 14 / 2.5 = 5.6, centred within the last 11 pixels.
MessageHeaderLayout::Highlight MessageHeaderLayout::hoverHighlight(const QRectF &addressRect,
                                                                   double addressSeparation)
{
    Highlight h;
    h.rect = addressRect.adjusted(-3, -1, 3 + (addressSeparation - 6), 1);
    h.radius = addressRect.height() / 6;
    const double side = addressSeparation / 2.5;
    const double space = addressSeparation - 3;
    const QPointF centre(h.rect.right() - space + (space - side) / 2, h.rect.center().y());
    h.triangle = helpers::bezierForEquilateralTriangleCenterPoint(side, centre, true).path;
    return h;
}

// Works out all positions from its input alone. The right side comes first (photo, date, mailbox,
// the link's and the button's place) and fills `avoid`; the sender, the recipients and the subject
// then flow from the left and end where rightXForY lets them. The order of `items` is also the
// order of painting and of the accessible texts.
MessageHeaderLayout MessageHeaderLayout::compute(const Input &in)
{
    MessageHeaderLayout out;
    QFont bold = in.font;
    bold.setBold(true);
    const QFontMetricsF fm(in.font), bfm(bold);
    const double lh = fm.height();
    // The spacing scales with the font: for a line height of 20, lines are 4 apart and addresses
    // 14.
    const double sep = 0.2 * lh;
    const double addrSep = 0.7 * lh;
    out.addressSeparation = addrSep;
    const double w = in.width;
    QList<QRectF> avoid;
    double height = 0, buttonTop = 0;

    double photoSide = 0;
    if (in.hasPhoto) {
        // Three lines and the two gaps between them, for example 20 + 4 + 20 + 4 + 20 = 68, so the
        // photo is as tall as the date, mailbox and link rows beside it.
        photoSide = lh + sep + lh + sep + lh;
        const QRectF r(w - kMargin - photoSide, kMargin, photoSide, photoSide);
        out.items.append({HeaderItem::Photo, QString(), r});
        avoid << r;
        height = kMargin + kMargin + photoSide;
        buttonTop = kMargin + photoSide + kMargin;
    }
    // The right column ends left of the photo: in a width of 400 with a photo of 68 that is 400 -
    // 10 - 78 = 312, without a photo 390.
    const double rightEdge = w - kMargin - (in.hasPhoto ? photoSide + kMargin : 0);
    // The right column leaves the sender room on the first line, and takes at least a third of it:
    // at large fonts in a narrow header its texts are cut at their end rather than pushed out at
    // the left.
    const double lineWidth = std::max(0.0, rightEdge - kMargin);
    const double senderWidth =
        in.groups[0].isEmpty() ? 0.0 : bfm.horizontalAdvance(in.groups[0].first() + u',') + addrSep;
    // With 380 pixels of line and a sender of 120, the column may take 260. A sender of 300 would
    // leave only 80, so the column gets its third, about 127.
    const double columnWidth = std::max(lineWidth / 3, lineWidth - senderWidth);
    auto fitted = [&](const QString &text) {
        return fm.horizontalAdvance(text) <= columnWidth ? text
                                                         : fm.elidedText(text, Qt::ElideRight, columnWidth);
    };
    // Places one right-aligned text, cut to the column if need be. Each one joins `avoid` and
    // pushes down the least height and the button. `whole` is set only when the text was cut, so
    // an empty `whole` means that `text` is complete.
    auto rightColumn = [&](HeaderItem::Kind kind, const QString &whole, double y, bool add) {
        const QString text = fitted(whole);
        const double tw = fm.horizontalAdvance(text);
        const QRectF r(rightEdge - tw, y, tw, lh);
        if (add) {
            out.items.append({kind, text, r});
            if (text != whole)
                out.items.last().whole = whole;
        }
        avoid << r;
        height = std::max(height, r.bottom() + kMargin);
        buttonTop = std::max(buttonTop, r.bottom() + kMargin);
        return r;
    };
    rightColumn(HeaderItem::Date, in.dateText, kMargin, true);
    if (!in.mailbox.isEmpty())
        rightColumn(HeaderItem::Mailbox, in.mailbox, kMargin + lh + sep, true);
    // The link's place is kept free whether it is drawn or not.
    const QString linkText = fitted(in.summaryMode ? in.showText : in.hideText);
    const double linkTw = fm.horizontalAdvance(linkText);
    // Whether the link is needed is known only after the addresses are laid out, and their layout
    // depends on the room the link takes. Keeping its place free in both cases breaks that circle.
    const QRectF linkRect(rightEdge - linkTw, kMargin + lh + sep + lh + sep, linkTw, lh);
    avoid << linkRect;
    out.buttonTop = std::max(kMargin, buttonTop);
    if (!in.button.isEmpty())
        avoid << QRectF(QPointF(w - kMargin - in.button.width(), out.buttonTop), in.button);

    // One group of addresses from (x, y); returns its bottom.
    const double refX = kMargin, refW = w - 2 * kMargin;
    // With `summary` the group gets one line and stops at the first address that does not fit;
    // without it the group wraps over as many lines as it needs. `additional` is the number of
    // addresses in later groups, to be counted in "and N more". `lines` and `more` are results and
    // are reset on each call.
    auto drawGroup = [&](int group, double y, int additional, bool summary, int *lines, bool *more) {
        const QList<QString> &addresses = in.groups[group];
        // Group 0, the sender, is painted bold by paintEvent and must be measured bold; labels use
        // the normal font.
        const QFontMetricsF &m = group == 0 ? bfm : fm;
        const double h = m.height();
        double bottom = y, curX = refX, lineTop = y;
        if (group > 0) {
            const QString label = group == 1 ? in.toLabel : group == 2 ? in.ccLabel : in.bccLabel;
            const double labelW = fm.horizontalAdvance(label);
            out.items.append({HeaderItem::Label, label, QRectF(refX, y, labelW, fm.height())});
            bottom = y + fm.height();
            // Addresses start right after the label on its line; wrapped lines start at refX,
            // under the label.
            curX = refX + labelW;
        }
        // Asked again for each line, because a lower line may have passed the date, the photo or
        // the button and gain their width.
        auto right = [&](double top) { return rightXForY(top, h, avoid, refX + refW); };
        // Every address gets a comma here, and the last one loses it at the end of the group.
        // Group and index are stored so that the mouse code can find the address again through
        // addressOf.
        auto place = [&](int i, double x, double top, double width) {
            QString text = addresses.at(i) + u',';
            out.items.append({HeaderItem::Address, text, QRectF(x, top, std::max(0.0, width), h), group, i});
            bottom = std::max(bottom, top + h);
        };
        *lines = 1;
        *more = false;
        int stoppedWith = 0; // summary: the addresses left when one did not fit
        bool placedAny = false;
        // N is not known yet while addresses are being placed, so four wide letters stand in for
        // it when room for "and N more" is set aside.
        const QString sample = in.moreFormat.arg(QStringLiteral("XXXX"));
        const double reserve = m.horizontalAdvance(sample) + 2 * addrSep;
        for (int i = 0; i < addresses.size(); ++i) {
            const double tw = m.horizontalAdvance(addresses.at(i) + u',');
            if (!summary) {
                const double avail = right(lineTop) - curX;
                if (i == 0 || tw <= avail) {
                    // The first address stays on the label's line even when it is too wide, cut to
                    // the room there; paintEvent then draws it with an ellipsis.
                    const double placed = std::max(0.0, std::min(tw, avail));
                    place(i, curX, lineTop, placed);
                    curX += placed + addrSep;
                } else {
                    ++*lines;
                    lineTop += h + sep;
                    const double placed = std::min(tw, right(lineTop) - refX);
                    place(i, refX, lineTop, placed);
                    // The full width tw counts here, not the cut one. An address of 500 in a line
                    // of 380 puts curX past the line's end, so the next address finds no room and
                    // wraps.
                    curX = refX + tw + addrSep;
                }
                continue;
            }
            // Counts this address and all after it: in a group of 3 with 2 in later groups, the
            // second address (i = 1) gives 2 + 3 - 1 = 4. When only one remains, nothing can
            // follow it and no room is set aside for "and N more".
            const int remaining = additional + int(addresses.size()) - i;
            const double avail = right(lineTop) - curX - (remaining > 1 ? reserve : 0);
            // The first address is cut to its room; with no room for its first letters (very large
            // fonts) it is left out too.
            const auto least = [&] {
                return std::min(tw, m.horizontalAdvance(addresses.at(i).left(3) + u'\u2026'));
            };
            if ((i == 0 && avail >= least()) || tw <= avail) {
                const double placed = std::min(tw, avail);
                place(i, curX, lineTop, placed);
                curX += placed + addrSep;
                placedAny = true;
            } else {
                stoppedWith = remaining;
                break;
            }
        }
        // "and N more" follows the last address drawn, which loses its comma, where the highlight of
        // that address ends when it is hovered (3 points before the next address would start): N
        // counts the addresses left out here and those of the groups after this one.
        const int notShown = stoppedWith > 0 ? stoppedWith : summary ? additional : 0;
        if (notShown >= 1) {
            const double x = placedAny ? curX - 3 : curX;
            const double room = std::max(0.0, right(lineTop) - x);
            const QString whole = in.moreFormat.arg(notShown);
            // The text is cut when even the reserved room is too small, for example when the label
            // alone fills a narrow line.
            const QString text =
                m.horizontalAdvance(whole) > room ? m.elidedText(whole, Qt::ElideRight, room) : whole;
            out.items.append({HeaderItem::More, text, QRectF(x, lineTop, m.horizontalAdvance(text), h)});
            if (text != whole)
                out.items.last().whole = whole;
            *more = true;
        }
        // The last address of a group is drawn without its comma.
        for (auto it = out.items.rbegin(); it != out.items.rend(); ++it) {
            // The test of the group matters when this group placed no address: without it the
            // search would go on to an earlier group and take a letter off a text that has already
            // lost its comma.
            if (it->kind == HeaderItem::Address && it->group == group) {
                it->text.chop(1);
                break;
            }
        }
        return bottom;
    };

    double y = kMargin;
    int lines = 0;
    bool more = false;
    if (!in.groups[0].isEmpty())
        y = drawGroup(0, y, 0, true, &lines, &more) + sep;
    // Reset so that a cut sender line does not count towards the link, which depends on the
    // recipients alone.
    lines = 0;
    more = false;
    if (in.summaryMode) {
        // Only the first group with addresses is drawn; the others are just counted. With no To, 2
        // Cc and 1 Bcc, the line starts with the Cc label and `following` is 1.
        for (int g = 1; g <= 3; ++g) {
            if (in.groups[g].isEmpty())
                continue;
            int following = 0;
            for (int k = g + 1; k <= 3; ++k)
                following += int(in.groups[k].size());
            int used = 0;
            y = drawGroup(g, y, following, true, &used, &more) + sep;
            break;
        }
        out.linesUsed = 0;
    } else {
        for (int g = 1; g <= 3; ++g) {
            if (in.groups[g].isEmpty())
                continue;
            int used = 0;
            bool m = false;
            y = drawGroup(g, y, 0, false, &used, &m) + sep;
            // Lines add up over the groups, so one line of To and one of Cc already make 2.
            lines += used;
        }
        out.linesUsed = lines;
    }
    out.moreData = more;
    height = std::max(height, y);

    if (!in.subject.isEmpty()) {
        // The subject comes below the last group, yet may still stand beside the photo or the
        // right column, so its width is limited in the same way.
        const double right = rightXForY(y, lh, avoid, refX + refW);
        const QRectF r(refX, y, std::max(0.0, right - refX), lh);
        // The whole subject: its field cuts it at the end while nothing in it is selected.
        out.items.append({HeaderItem::Subject, in.subject, r});
        height = std::max(height, r.bottom() + kMargin);
    }
    // The short header offers the link when addresses were left out, the full one when the
    // recipients take more than one line. A single To line in full mode gives linesUsed 1 and no
    // link.
    if ((in.summaryMode && out.moreData) || (!in.summaryMode && out.linesUsed > 1)) {
        const QString &linkWhole = in.summaryMode ? in.showText : in.hideText;
        out.items.append({HeaderItem::ShowHide, linkText, linkRect});
        if (linkText != linkWhole)
            out.items.last().whole = linkWhole;
        // Stays empty when the link is not drawn; mousePressEvent relies on that to ignore clicks
        // on the place kept free.
        out.showHideRect = linkRect;
        height = std::max(height, linkRect.bottom() + kMargin);
        // The button must start below a link that is really shown: without a photo and with lines
        // of 20 the link ends at 78, so the button starts at 88 or lower.
        out.buttonTop = std::max(out.buttonTop, linkRect.bottom() + kMargin);
    }
    if (!in.button.isEmpty())
        height = std::max(height, out.buttonTop + in.button.height() + kMargin);
    // Rounded up because the size hints turn the height into an int and would otherwise lose part
    // of the last pixel row.
    out.height = std::max(1.0, std::ceil(height));
    return out;
}

// ---- the view ----

MessageHeaderView::MessageHeaderView(QWidget *parent) : QWidget(parent)
{
    // The static initializer runs once for the whole program, so further headers do not install
    // the factory again.
    static const bool factoryInstalled = [] {
        QAccessible::installFactory(headerAccessibleFactory);
        return true;
    }();
    Q_UNUSED(factoryInstalled);
    setObjectName(QStringLiteral("messageHeader"));
    // Without tracking, Qt sends mouse moves only while a button is held, and no address would
    // light up on hovering.
    setMouseTracking(true);
    // The height follows sizeHint, that is, the computed layout, which is why relayout must call
    // updateGeometry when the height changes.
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    m_summaryMode = PSTPreferencesController::sharedController()->messageHideFullHeader();
    m_button = new AttachmentsButton(this);
    // The layout reads the button's size hint and whether it is hidden, so a changed attachment
    // list needs a new layout, not only a resized button.
    connect(m_button, &AttachmentsButton::attachmentsChanged, this, [this] {
        m_button->adjustSize();
        relayout();
    });
    // headerFont and layoutInput read the preferences afresh on each relayout, so running it is
    // all that a changed preference needs.
    auto *prefs = PSTPreferencesController::sharedController();
    connect(prefs, &PSTPreferencesController::fontIncreaseForMessageChanged, this, [this] { relayout(); });
    connect(prefs, &PSTPreferencesController::headerFontSizeChanged, this, [this] { relayout(); });
    connect(prefs, &PSTPreferencesController::showAddressOnHeaderChanged, this, [this] { relayout(); });
    connect(prefs, &PSTPreferencesController::timezone_conversionChanged, this, [this] { relayout(); });
    relayout();
}

MessageHeaderView::~MessageHeaderView() = default; // the button cancels its extraction and cleans up

void MessageHeaderView::setupWithPSTMessageFull(const PSTMessageFull::Ptr &message)
{
    // Read again for each message, as the preference may have been changed elsewhere, for example
    // by the link in another header.
    m_summaryMode = PSTPreferencesController::sharedController()->messageHideFullHeader();
    const PSTMessage::Ptr item = message ? message->pstmessage() : nullptr;
    if (!message || !item) {
        relayout();
        return;
    }
    // The parent folder gives the mailbox name; an item without one has it looked up in its file
    // by node ID.
    if (const auto folder = item->parentFolder())
        m_mailbox = folder->folderName();
    else if (const auto file = item->pst())
        m_mailbox = file->folderNameForMessageNid(item->nid());
    m_subject = item->subject_string();
    // The date the lists show too: the submit time, else the delivery time.
    pst_datetime mailDate = pst_datetime_zero();
    if (pst_msg_handler *msg = message->msgHandler(); msg && pst_msg_mail_date(msg, &mailDate))
        m_date = HelperClass::dateFromOutlookDate(&mailDate, true);
    else
        m_date = QDateTime();
    // value(0) gives a default-made address when the message has no sender, where at(0) would fail
    // on the empty list.
    m_from = message->from_PSTAddresses().value(0);
    m_groups[0] = message->from_PSTAddresses();
    m_groups[1] = message->to_PSTAddresses();
    m_groups[2] = message->cc_PSTAddresses();
    m_groups[3] = message->bcc_PSTAddresses();
    // Cleared first, so that the last sender's photo does not stay beside a sender who has none.
    // Bytes that are no readable image also leave a null image, which the layout treats as no
    // photo.
    m_photo = QImage();
    if (!m_from.addr().isEmpty()) {
        if (const std::optional<platform::ABPerson> person = m_from.person()) {
            const QByteArray photo = person->card.photo();
            if (!photo.isEmpty())
                m_photo = QImage::fromData(photo);
        }
    }
    // Loaded before the relayout, which needs to know whether the button is shown and how large it
    // is.
    m_button->loadAttachmentsOf(message, true);
    relayout();
}

QVariantList MessageHeaderView::attachments() const
{
    return m_button->attachments();
}

QFont MessageHeaderView::headerFont() const
{
    auto *prefs = PSTPreferencesController::sharedController();
    const qint64 size = prefs->headerFontSize();
    // The preference values 10 and 30 mean smaller and larger, anything else normal. With no font
    // increase the sizes are 11.2, 16.8 and 14 points. The lower limit of 1 is there because Qt
    // refuses point sizes of zero or less.
    const double factor = size == 10 ? 0.8 : size == 30 ? 1.2 : 1.0;
    QFont font = QApplication::font();
    font.setPointSizeF(std::max(1.0, (prefs->fontIncreaseForMessage() + 14) * factor));
    return font;
}

MessageHeaderLayout::Input MessageHeaderView::layoutInput() const
{
    MessageHeaderLayout::Input in;
    // Laid out for at least 200 pixels, the minimum width hint, also while the widget is still
    // narrower.
    in.width = std::max(width(), 200);
    in.font = headerFont();
    in.summaryMode = m_summaryMode;
    in.hasPhoto = !m_photo.isNull();
    // isHidden, not isVisible: a child is not visible until its parent is shown, and a layout made
    // before that would leave out the button.
    if (!m_button->isHidden())
        in.button = m_button->sizeHint();
    // A time of exactly 0 seconds since the epoch counts as no date, like an invalid one.
    in.dateText = !m_date.isValid() || m_date.toSecsSinceEpoch() == 0
                      ? localized("No sent date")
                      : HelperClass::formatDate(m_date, HelperClass::DateStyle::Medium,
                                                HelperClass::DateStyle::Long, false);
    // Subjects, names and folder names may hold line breaks: the header shows each as a space.
    in.mailbox = helpers::stringOnOneLine(m_mailbox);
    in.subject = helpers::stringOnOneLine(m_subject);
    for (int g = 0; g < 4; ++g)
        for (const PSTAddress &a : m_groups[g])
            in.groups[g] << helpers::stringOnOneLine(a.headerString());
    in.showText = localized("Show Details");
    in.hideText = localized("Hide Details");
    // The localized text has %i for the number, while QString::arg fills %1.
    in.moreFormat = localized("and %i more").replace(QStringLiteral("%i"), QStringLiteral("%1"));
    in.toLabel = localized("To: ");
    in.ccLabel = localized("Cc: ");
    in.bccLabel = localized("Bcc: ");
    return in;
}

MessageHeaderLayout MessageHeaderView::currentLayout() const
{
    return MessageHeaderLayout::compute(layoutInput());
}

// This list defines the index that the text objects and HeaderAccessible use. The photo has no
// text, the subject is reached through its own field, and texts without width are not on the
// screen.
QList<HeaderItem> MessageHeaderView::accessibleItems() const
{
    QList<HeaderItem> out;
    for (const HeaderItem &item : m_layout.items)
        if (item.kind != HeaderItem::Photo && item.kind != HeaderItem::Subject && item.rect.width() > 0)
            out << item;
    return out;
}

// Prefers the uncut text, so a screen reader hears all of a shortened date or link. Trimming and
// dropping the comma turn "Ann," into "Ann" and "To: " into "To:".
QString MessageHeaderView::accessibleText(const HeaderItem &item)
{
    QString text = (item.whole.isEmpty() ? item.text : item.whole).trimmed();
    if (item.kind == HeaderItem::Address && text.endsWith(u','))
        text.chop(1);
    return text;
}

// The list only grows here: objects past the current count stay, so one that a client still holds
// remains valid and takes up its index again when the texts return. The index must not be
// negative; HeaderAccessible::child checks that.
QObject *MessageHeaderView::accessibleTextObject(int index)
{
    while (m_accessibleTexts.size() <= index)
        m_accessibleTexts << new HeaderTextObject(this, int(m_accessibleTexts.size()));
    return m_accessibleTexts.at(index);
}

void MessageHeaderView::toggleSummaryMode()
{
    m_summaryMode = !m_summaryMode;
    // Stored as well as applied, because setupWithPSTMessageFull takes the mode from the
    // preference and would otherwise undo the choice with the next message.
    PSTPreferencesController::sharedController()->setMessageHideFullHeader(m_summaryMode);
    relayout();
}

void MessageHeaderView::placeSubjectField()
{
    // Points into m_layout.items, so it holds only while m_layout is not replaced; nothing below
    // may start a relayout.
    const HeaderItem *subject = nullptr;
    for (const HeaderItem &item : m_layout.items)
        if (item.kind == HeaderItem::Subject)
            subject = &item;
    if (!subject) {
        if (m_subjectField)
            m_subjectField->hide();
        return;
    }
    // Made with the first subject and then kept; a message without one only hides it.
    if (!m_subjectField)
        m_subjectField = new HeaderSubjectField(this);
    const QFont font = headerFont();
    if (m_subjectField->font() != font)
        m_subjectField->setFont(font);
    QPalette pal = palette();
    pal.setColor(QPalette::Base, Qt::transparent);
    pal.setColor(QPalette::Text, textColorFor(*subject));
    if (m_subjectField->palette() != pal)
        m_subjectField->setPalette(pal);
    // relayout runs on every resize, and setText drops the selection, so it is called only for a
    // new subject. The cursor goes to the start because a line edit scrolls to its cursor and
    // would show the end of a long subject.
    if (m_subjectField->text() != subject->text) {
        m_subjectField->setText(subject->text);
        m_subjectField->setCursorPosition(0);
    }
    // The field's text starts where the painted text did: its own margins lie outside the rectangle.
    const QRectF &r = subject->rect;
    m_subjectField->setGeometry(
        int(std::lround(r.left())) - kFieldMarginX, int(std::lround(r.top())) - kFieldMarginY,
        int(std::lround(r.width())) + 2 * kFieldMarginX, int(std::ceil(r.height())) + 2 * kFieldMarginY);
    m_subjectField->show();
}

// The one path by which a change reaches the screen: every change of message, mode, preference or
// size ends here. It replaces m_layout, then moves the field and the button to it, and tells the
// parent layout if the height differs.
void MessageHeaderView::relayout()
{
    const double before = m_layout.height;
    // The old texts must be collected before m_layout is replaced. Without a running accessibility
    // client the work is skipped.
    const bool accessible = QAccessible::isActive();
    QStringList textsBefore;
    if (accessible)
        for (const HeaderItem &item : accessibleItems())
            textsBefore << accessibleText(item);
    m_layout = currentLayout();
    placeSubjectField();
    if (accessible) {
        QStringList texts;
        for (const HeaderItem &item : accessibleItems())
            texts << accessibleText(item);
        // Only changed texts are announced, so a resize that merely moves them does not make a
        // screen reader read the header's children again.
        if (texts != textsBefore) {
            QAccessibleEvent event(this, QAccessible::ObjectReorder);
            QAccessible::updateAccessibility(&event);
        }
    }
    if (!m_button->isHidden()) {
        const QSize size = m_button->sizeHint();
        m_button->setGeometry(int(width() - kMargin - size.width()), int(m_layout.buttonTop), size.width(),
                              size.height());
    }
    // The signal goes out only on a real change. As resizeEvent also comes here, this ends the
    // round of new height, resize and relayout: the same width gives the same height.
    if (m_layout.height != before) {
        updateGeometry();
        emit heightChanged();
    }
    update();
}

QSize MessageHeaderView::sizeHint() const
{
    return QSize(400, int(m_layout.height));
}

QSize MessageHeaderView::minimumSizeHint() const
{
    return QSize(200, int(m_layout.height));
}

void MessageHeaderView::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    relayout();
}

void MessageHeaderView::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    // A new appearance: the subject's field takes the new label colour.
    if (event->type() == QEvent::PaletteChange && m_subjectField)
        placeSubjectField();
}

// The pointer leads into m_groups and is good only until the next message is set; menuForAddress
// copies the address for that reason.
const PSTAddress *MessageHeaderView::addressOf(int group, int index) const
{
    if (group < 0 || group > 3 || index < 0 || index >= m_groups[group].size())
        return nullptr;
    return &m_groups[group].at(index);
}

std::optional<std::pair<int, int>> MessageHeaderView::addressAt(const QPointF &point) const
{
    const double addrSep = m_layout.addressSeparation;
    for (const HeaderItem &item : m_layout.items) {
        // The gap after an address belongs to it, since the triangle of its highlight lies there.
        // Without the gap the hover would go out just as the mouse reaches the triangle.
        if (item.kind == HeaderItem::Address && item.rect.adjusted(0, 0, addrSep, 0).contains(point))
            return std::make_pair(item.group, item.index);
    }
    return std::nullopt;
}

std::optional<HeaderItem> MessageHeaderView::hoveredAddress() const
{
    // The hovered pair of numbers outlives a relayout, so the address may no longer be in the
    // items, or may have no width; both give no result. With nothing hovered the pair is -1, -1,
    // which matches no address.
    for (const HeaderItem &item : m_layout.items)
        if (item.kind == HeaderItem::Address && item.group == m_hoverGroup && item.index == m_hoverIndex &&
            item.rect.width() > 0)
            return item;
    return std::nullopt;
}

std::optional<MessageHeaderLayout::Highlight> MessageHeaderView::hoverHighlight() const
{
    if (const std::optional<HeaderItem> item = hoveredAddress())
        return MessageHeaderLayout::hoverHighlight(item->rect, m_layout.addressSeparation);
    return std::nullopt;
}

QColor MessageHeaderView::backgroundColor() const
{
    return helpers::windowBackgroundColor(palette());
}

QColor MessageHeaderView::textColorFor(const HeaderItem &item, bool hovered) const
{
    const QPalette pal = palette();
    switch (item.kind) {
    case HeaderItem::Address:
        if (hovered)
            return helpers::selectedTextColor(pal);
        // The sender stands out in the main label colour, the recipients take the secondary one.
        return item.group == 0 ? helpers::labelColor(pal) : helpers::secondaryLabelColor(pal);
    case HeaderItem::ShowHide:
        return pal.color(QPalette::Link);
    case HeaderItem::Label:
    case HeaderItem::More:
        return helpers::secondaryLabelColor(pal);
    default:
        return helpers::labelColor(pal);
    }
}

void MessageHeaderView::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.fillRect(rect(), backgroundColor());
    const QFont font = headerFont();
    QFont bold = font;
    bold.setBold(true);
    const double addrSep = m_layout.addressSeparation;
    for (const HeaderItem &item : m_layout.items) {
        switch (item.kind) {
        case HeaderItem::Subject:
            break; // its field draws it
        case HeaderItem::Photo: {
            QPainterPath clip;
            clip.addRoundedRect(item.rect, item.rect.width() / 10, item.rect.width() / 10);
            // The clip must not reach the items painted after the photo, so the painter's state is
            // saved and restored around it.
            p.save();
            p.setClipPath(clip);
            p.drawImage(item.rect, m_photo);
            p.restore();
            break;
        }
        case HeaderItem::Address: {
            if (item.rect.width() <= 0)
                break;
            const bool hovered = item.group == m_hoverGroup && item.index == m_hoverIndex;
            p.setFont(item.group == 0 ? bold : font);
            QString text = item.text;
            if (hovered) {
                // The highlight goes down first and the text over it. The comma is dropped while
                // hovered, as it would stand inside the highlight before the triangle.
                const MessageHeaderLayout::Highlight hl =
                    MessageHeaderLayout::hoverHighlight(item.rect, addrSep);
                p.setPen(Qt::NoPen);
                p.setBrush(helpers::controlAccentColor(palette()));
                p.drawRoundedRect(hl.rect, hl.radius, hl.radius);
                p.fillPath(hl.triangle, textColorFor(item, true));
                if (text.endsWith(u','))
                    text.chop(1);
            }
            p.setPen(textColorFor(item, hovered));
            // One pixel more than the rectangle, so that rounding does not put an ellipsis on a
            // text that is just as wide as its place.
            p.drawText(item.rect, Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine,
                       QFontMetricsF(p.font()).elidedText(text, Qt::ElideRight, item.rect.width() + 1));
            break;
        }
        default:
            p.setFont(font);
            p.setPen(textColorFor(item));
            p.drawText(item.rect, Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine, item.text);
            break;
        }
    }
    // The line along the bottom: the text colour, faint (dark on a light header, light on a dark).
    QColor line = helpers::labelColor(palette());
    line.setAlpha(90);
    p.setPen(line);
    // Half a pixel up from the bottom, the centre of a one-pixel line falls in the middle of the
    // last pixel row, so antialiasing does not spread it over two.
    p.drawLine(QPointF(kMargin, height() - 0.5), QPointF(width() - kMargin, height() - 0.5));
}

void MessageHeaderView::mouseMoveEvent(QMouseEvent *event)
{
    const auto hit = addressAt(event->position());
    const int g = hit ? hit->first : -1, i = hit ? hit->second : -1;
    // Repaints only when the mouse comes to another address or leaves one, not on every move.
    if (g != m_hoverGroup || i != m_hoverIndex) {
        m_hoverGroup = g;
        m_hoverIndex = i;
        update();
    }
}

void MessageHeaderView::leaveEvent(QEvent *event)
{
    QWidget::leaveEvent(event);
    m_hoverGroup = m_hoverIndex = -1;
    update();
}

void MessageHeaderView::mousePressEvent(QMouseEvent *event)
{
    // The link is tested before the addresses, and only when it is drawn.
    if (!m_layout.showHideRect.isEmpty() && m_layout.showHideRect.contains(event->position())) {
        toggleSummaryMode();
        return;
    }
    if (const auto hit = addressAt(event->position())) {
        QMenu *menu = menuForAddress(hit->first, hit->second);
        // popup() returns at once while the menu stays open, so the menu has to delete itself on
        // closing; otherwise each click would leave one behind until the header goes.
        menu->setAttribute(Qt::WA_DeleteOnClose);
        menu->popup(event->globalPosition().toPoint());
    }
}

// Builds the menu without showing it; the caller owns the showing and the deletion. Indices out of
// range give an empty menu.
QMenu *MessageHeaderView::menuForAddress(int group, int index)
{
    auto *menu = new QMenu(this);
    const PSTAddress *address = addressOf(group, index);
    if (!address)
        return menu;
    // The actions hold this copy, because the header may get another message, and with it new
    // address lists, while the menu is open.
    const PSTAddress copy = *address;
    std::optional<platform::ABPerson> person;
    if (!copy.addr().isEmpty())
        person = copy.person();
    if (person) {
        const QStringList emails = helpers::allEmailAddresses(*person);
        for (const QString &email : emails) {
            // The contact's addresses are for reading only: disabled entries, with a tick at the
            // one this message uses, compared without regard to case.
            QAction *a = menu->addAction(helpers::stringAsMenuTitle(email));
            a->setCheckable(true);
            a->setChecked(email.compare(copy.addr(), Qt::CaseInsensitive) == 0);
            a->setEnabled(false);
        }
        if (!emails.isEmpty())
            menu->addSeparator();
        const platform::ABPerson who = *person;
        connect(menu->addAction(localized("Show Contact Card")), &QAction::triggered, this,
                [this, who] { helpers::showInPopoverFromView(who, this, Qt::RightEdge, true); });
    } else {
        // Without a contact the message's own address is the single entry, ticked and disabled
        // like those above.
        QAction *a = menu->addAction(helpers::stringAsMenuTitle(copy.addr()));
        a->setCheckable(true);
        a->setChecked(true);
        a->setEnabled(false);
        menu->addSeparator();
        connect(menu->addAction(localized("Add to Contacts")), &QAction::triggered, this, [copy] {
            const std::shared_ptr<platform::AddressBook> book = helpers::addressBook();
            // No address book means that nothing is added, without a message to the user.
            if (!book)
                return;
            platform::ABPerson p;
            platform::VCardName name;
            name.given = copy.name();
            p.card.setName(name);
            // The card needs a name to be listed by, so an address without a name is filed under
            // the address itself.
            p.card.setFormattedName(copy.name().isEmpty() ? copy.addr() : copy.name());
            p.card.setEmails({platform::VCardTypedValue{copy.addr(), {QStringLiteral("work")}}});
            // The contact is opened only once it has been saved.
            if (book->save(p))
                helpers::showInContactsApp(p);
        });
    }
    menu->addSeparator();
    connect(menu->addAction(localized("Copy Address")), &QAction::triggered, this,
            [copy] { QApplication::clipboard()->setText(copy.fullString()); });
    return menu;
}
