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

#include <QApplication>
#include <QClipboard>
#include <QFontMetricsF>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

namespace
{

constexpr double kMargin = 10;

QString localized(const char *key)
{
    return platform::localizedString(QString::fromUtf8(key));
}

} // namespace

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

MessageHeaderLayout MessageHeaderLayout::compute(const Input &in)
{
    MessageHeaderLayout out;
    QFont bold = in.font;
    bold.setBold(true);
    const QFontMetricsF fm(in.font), bfm(bold);
    const double lh = fm.height();
    const double sep = 0.2 * lh;
    const double addrSep = 0.7 * lh;
    out.addressSeparation = addrSep;
    const double w = in.width;
    QList<QRectF> avoid;
    double height = 0, buttonTop = 0;

    double photoSide = 0;
    if (in.hasPhoto) {
        photoSide = lh + sep + lh + sep + lh;
        const QRectF r(w - kMargin - photoSide, kMargin, photoSide, photoSide);
        out.items.append({HeaderItem::Photo, QString(), r});
        avoid << r;
        height = kMargin + kMargin + photoSide;
        buttonTop = kMargin + photoSide + kMargin;
    }
    const double rightEdge = w - kMargin - (in.hasPhoto ? photoSide + kMargin : 0);
    auto rightColumn = [&](HeaderItem::Kind kind, const QString &text, double y, bool add) {
        const double tw = fm.horizontalAdvance(text);
        const QRectF r(rightEdge - tw, y, tw, lh);
        if (add)
            out.items.append({kind, text, r});
        avoid << r;
        height = std::max(height, r.bottom() + kMargin);
        buttonTop = std::max(buttonTop, r.bottom() + kMargin);
        return r;
    };
    rightColumn(HeaderItem::Date, in.dateText, kMargin, true);
    if (!in.mailbox.isEmpty())
        rightColumn(HeaderItem::Mailbox, in.mailbox, kMargin + lh + sep, true);
    // The link's place is kept free whether it is drawn or not.
    const QString linkText = in.summaryMode ? in.showText : in.hideText;
    const double linkTw = fm.horizontalAdvance(linkText);
    const QRectF linkRect(rightEdge - linkTw, kMargin + lh + sep + lh + sep, linkTw, lh);
    avoid << linkRect;
    out.buttonTop = std::max(kMargin, buttonTop);
    if (!in.button.isEmpty())
        avoid << QRectF(QPointF(w - kMargin - in.button.width(), out.buttonTop), in.button);

    // One group of addresses from (x, y); returns its bottom.
    const double refX = kMargin, refW = w - 2 * kMargin;
    auto drawGroup = [&](int group, double y, int additional, bool summary, int *lines, bool *more) {
        const QList<QString> &addresses = in.groups[group];
        const QFontMetricsF &m = group == 0 ? bfm : fm;
        const double h = m.height();
        double bottom = y, curX = refX, lineTop = y;
        if (group > 0) {
            const QString label = group == 1 ? in.toLabel : group == 2 ? in.ccLabel : in.bccLabel;
            const double labelW = fm.horizontalAdvance(label);
            out.items.append({HeaderItem::Label, label, QRectF(refX, y, labelW, fm.height())});
            bottom = y + fm.height();
            curX = refX + labelW;
        }
        auto right = [&](double top) { return rightXForY(top, h, avoid, refX + refW); };
        auto place = [&](int i, double x, double top, double width) {
            QString text = addresses.at(i) + u',';
            out.items.append({HeaderItem::Address, text, QRectF(x, top, std::max(0.0, width), h), group, i});
            bottom = std::max(bottom, top + h);
        };
        *lines = 1;
        *more = false;
        int stoppedWith = 0; // summary: the addresses left when one did not fit
        const QString sample = in.moreFormat.arg(QStringLiteral("XXXX"));
        const double reserve = m.horizontalAdvance(sample) + 2 * addrSep;
        for (int i = 0; i < addresses.size(); ++i) {
            const double tw = m.horizontalAdvance(addresses.at(i) + u',');
            if (!summary) {
                const double avail = right(lineTop) - curX;
                if (i == 0 || tw <= avail) {
                    const double placed = std::min(tw, avail);
                    place(i, curX, lineTop, placed);
                    curX += placed + addrSep;
                } else {
                    ++*lines;
                    lineTop += h + sep;
                    const double placed = std::min(tw, right(lineTop) - refX);
                    place(i, refX, lineTop, placed);
                    curX = refX + tw + addrSep;
                }
                continue;
            }
            const int remaining = additional + int(addresses.size()) - i;
            const double avail = right(lineTop) - curX - (remaining > 1 ? reserve : 0);
            if (i == 0 || tw <= avail) {
                const double placed = std::min(tw, avail);
                place(i, curX, lineTop, placed);
                curX += placed + addrSep;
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
            const QString text = in.moreFormat.arg(notShown);
            out.items.append(
                {HeaderItem::More, text, QRectF(curX - 3, lineTop, m.horizontalAdvance(text), h)});
            *more = true;
        }
        // The last address of a group is drawn without its comma.
        for (auto it = out.items.rbegin(); it != out.items.rend(); ++it) {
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
    lines = 0;
    more = false;
    if (in.summaryMode) {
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
            lines += used;
        }
        out.linesUsed = lines;
    }
    out.moreData = more;
    height = std::max(height, y);

    if (!in.subject.isEmpty()) {
        const double right = rightXForY(y, lh, avoid, refX + refW);
        const QRectF r(refX, y, std::max(0.0, right - refX), lh);
        out.items.append({HeaderItem::Subject, fm.elidedText(in.subject, Qt::ElideRight, r.width()), r});
        height = std::max(height, r.bottom() + kMargin);
    }
    if ((in.summaryMode && out.moreData) || (!in.summaryMode && out.linesUsed > 1)) {
        out.items.append({HeaderItem::ShowHide, linkText, linkRect});
        out.showHideRect = linkRect;
        height = std::max(height, linkRect.bottom() + kMargin);
        out.buttonTop = std::max(out.buttonTop, linkRect.bottom() + kMargin);
    }
    if (!in.button.isEmpty())
        height = std::max(height, out.buttonTop + in.button.height() + kMargin);
    out.height = std::max(1.0, std::ceil(height));
    return out;
}

// ---- the view ----

MessageHeaderView::MessageHeaderView(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("messageHeader"));
    setMouseTracking(true);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    m_summaryMode = PSTPreferencesController::sharedController()->messageHideFullHeader();
    m_button = new AttachmentsButton(this);
    connect(m_button, &AttachmentsButton::attachmentsChanged, this, [this] {
        m_button->adjustSize();
        relayout();
    });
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
    m_summaryMode = PSTPreferencesController::sharedController()->messageHideFullHeader();
    const PSTMessage::Ptr item = message ? message->pstmessage() : nullptr;
    if (!message || !item) {
        relayout();
        return;
    }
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
    m_from = message->from_PSTAddresses().value(0);
    m_groups[0] = message->from_PSTAddresses();
    m_groups[1] = message->to_PSTAddresses();
    m_groups[2] = message->cc_PSTAddresses();
    m_groups[3] = message->bcc_PSTAddresses();
    m_photo = QImage();
    if (!m_from.addr().isEmpty()) {
        if (const std::optional<platform::ABPerson> person = m_from.person()) {
            const QByteArray photo = person->card.photo();
            if (!photo.isEmpty())
                m_photo = QImage::fromData(photo);
        }
    }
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
    const double factor = size == 10 ? 0.8 : size == 30 ? 1.2 : 1.0;
    QFont font = QApplication::font();
    font.setPointSizeF(std::max(1.0, (prefs->fontIncreaseForMessage() + 14) * factor));
    return font;
}

MessageHeaderLayout::Input MessageHeaderView::layoutInput() const
{
    MessageHeaderLayout::Input in;
    in.width = std::max(width(), 200);
    in.font = headerFont();
    in.summaryMode = m_summaryMode;
    in.hasPhoto = !m_photo.isNull();
    if (!m_button->isHidden())
        in.button = m_button->sizeHint();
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

void MessageHeaderView::relayout()
{
    const double before = m_layout.height;
    m_layout = currentLayout();
    if (!m_button->isHidden()) {
        const QSize size = m_button->sizeHint();
        m_button->setGeometry(int(width() - kMargin - size.width()), int(m_layout.buttonTop), size.width(),
                              size.height());
    }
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
        if (item.kind == HeaderItem::Address && item.rect.adjusted(0, 0, addrSep, 0).contains(point))
            return std::make_pair(item.group, item.index);
    }
    return std::nullopt;
}

std::optional<HeaderItem> MessageHeaderView::hoveredAddress() const
{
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
        case HeaderItem::Photo: {
            QPainterPath clip;
            clip.addRoundedRect(item.rect, item.rect.width() / 10, item.rect.width() / 10);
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
    p.drawLine(QPointF(kMargin, height() - 0.5), QPointF(width() - kMargin, height() - 0.5));
}

void MessageHeaderView::mouseMoveEvent(QMouseEvent *event)
{
    const auto hit = addressAt(event->position());
    const int g = hit ? hit->first : -1, i = hit ? hit->second : -1;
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
    if (!m_layout.showHideRect.isEmpty() && m_layout.showHideRect.contains(event->position())) {
        m_summaryMode = !m_summaryMode;
        PSTPreferencesController::sharedController()->setMessageHideFullHeader(m_summaryMode);
        relayout();
        return;
    }
    if (const auto hit = addressAt(event->position())) {
        QMenu *menu = menuForAddress(hit->first, hit->second);
        menu->setAttribute(Qt::WA_DeleteOnClose);
        menu->popup(event->globalPosition().toPoint());
    }
}

QMenu *MessageHeaderView::menuForAddress(int group, int index)
{
    auto *menu = new QMenu(this);
    const PSTAddress *address = addressOf(group, index);
    if (!address)
        return menu;
    const PSTAddress copy = *address;
    std::optional<platform::ABPerson> person;
    if (!copy.addr().isEmpty())
        person = copy.person();
    if (person) {
        const QStringList emails = helpers::allEmailAddresses(*person);
        for (const QString &email : emails) {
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
        QAction *a = menu->addAction(helpers::stringAsMenuTitle(copy.addr()));
        a->setCheckable(true);
        a->setChecked(true);
        a->setEnabled(false);
        menu->addSeparator();
        connect(menu->addAction(localized("Add to Contacts")), &QAction::triggered, this, [copy] {
            const std::shared_ptr<platform::AddressBook> book = helpers::addressBook();
            if (!book)
                return;
            platform::ABPerson p;
            platform::VCardName name;
            name.given = copy.name();
            p.card.setName(name);
            p.card.setFormattedName(copy.name().isEmpty() ? copy.addr() : copy.name());
            p.card.setEmails({platform::VCardTypedValue{copy.addr(), {QStringLiteral("work")}}});
            if (book->save(p))
                helpers::showInContactsApp(p);
        });
    }
    menu->addSeparator();
    connect(menu->addAction(localized("Copy Address")), &QAction::triggered, this,
            [copy] { QApplication::clipboard()->setText(copy.fullString()); });
    return menu;
}
