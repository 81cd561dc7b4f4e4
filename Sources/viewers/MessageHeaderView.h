// MessageHeaderView.h: the header strip above a message's body: the sender's photo, the sent date,
// the folder name, the From, To, Cc and Bcc addresses, the subject, and a "Show Details" / "Hide
// Details" link that switches between a one-line summary of the recipients ("and N more") and the
// full list. The message's attachments button sits at its top right; addresses and subject flow
// around it, the photo and the right column.
//
// The layout is computed apart from painting (MessageHeaderLayout::compute, a plain function of
// the texts, fonts and width), so tests check placements without drawing. Every paint lays out
// again; when the needed height changes, heightChanged() is emitted and the container moves the
// body.
//
// An address under the mouse is highlighted; a click on it opens its menu: the person's e-mail
// addresses and "Show Contact Card" when the address book knows the address, else the address and
// "Add to Contacts"; then "Copy Address". Every PST text is drawn as plain text.
//
// The subject is a read-only text field without a frame, drawn like the rest of the header, so
// that it can be selected and copied; it is cut with an ellipsis at its right end while it is not
// being selected. The painted texts (date, folder, names, labels, the link) are children of the
// header's accessible interface, so screen readers read them.
//
// GUI thread. setupWithPSTMessageFull() takes its fields from an opened message (read on the
// GUI thread from the already opened record) and starts the attachments' extraction on a worker.
#pragma once

#include "PSTAddress.h"
#include "PSTMessageFull.h"

#include <QDateTime>
#include <QFont>
#include <QImage>
#include <QList>
#include <QPainterPath>
#include <QRectF>
#include <QString>
#include <QWidget>

class AttachmentsButton;
class QLineEdit;

// One placed piece of a header.
struct HeaderItem {
    enum Kind { Photo, Date, Mailbox, Label, Address, More, Subject, ShowHide };
    Kind kind = Label;
    QString text; // what is drawn (an address without its comma when it is the last of its group)
    QRectF rect;
    int group = -1;     // Address: 0 From, 1 To, 2 Cc, 3 Bcc
    int index = -1;     // Address: its index in the group
    QString whole = {}; // the whole text where `text` is cut to its room ("…"); empty otherwise
};

struct MessageHeaderLayout {
    struct Input {
        double width = 600;
        QFont font; // addresses, date, subject...; the From group uses it bold
        bool summaryMode = true;
        bool hasPhoto = false;
        QSizeF button; // the attachments button's size; empty when hidden
        QString dateText, mailbox, subject;
        QList<QString> groups[4];               // header strings ("Name <addr>") of From, To, Cc, Bcc
        QString showText, hideText, moreFormat; // "Show Details", "Hide Details", "and %1 more"
        QString toLabel, ccLabel, bccLabel;
    };
    QList<HeaderItem> items;
    double height = 0;
    double buttonTop = 10;
    QRectF showHideRect;
    bool moreData = false;
    int linesUsed = 0;
    double addressSeparation = 0; // the space after each address

    // The highlight of a hovered address: its rectangle grown by 3 left and right and 1 up and
    // down, widened over the space after it, rounded at a sixth of the text height; in that space
    // a small equilateral triangle pointing down, drawn in the highlighted text's colour.
    struct Highlight {
        QRectF rect;
        double radius = 0;
        QPainterPath triangle;
    };
    static Highlight hoverHighlight(const QRectF &addressRect, double addressSeparation);

    static MessageHeaderLayout compute(const Input &in);
    // The right limit of a line from y to y + h: the smallest left edge of the rectangles it
    // overlaps vertically, at most `max`.
    static double rightXForY(double y, double h, const QList<QRectF> &avoid, double max);
};

class MessageHeaderView : public QWidget
{
    Q_OBJECT

public:
    explicit MessageHeaderView(QWidget *parent = nullptr);
    ~MessageHeaderView() override;

    // Takes the message's fields and starts loading its attachments in the background. A null
    // message leaves the header empty ("No sent date").
    void setupWithPSTMessageFull(const PSTMessageFull::Ptr &message);

    AttachmentsButton *attachmentButton() const { return m_button; }
    // The subject's field; null while the header has shown no subject.
    QLineEdit *subjectField() const { return m_subjectField; }
    // The painted texts a screen reader reads, in reading order (the subject is its own field).
    QList<HeaderItem> accessibleItems() const;
    static QString accessibleText(const HeaderItem &item);
    // The object that stands for the index-th of accessibleItems() on the accessibility bus.
    QObject *accessibleTextObject(int index);
    // Switches between the summary of the recipients and the full list, as the link does.
    void toggleSummaryMode();
    QVariantList attachments() const;
    bool summaryMode() const { return m_summaryMode; }
    // The layout of the last paint (or a fresh one).
    MessageHeaderLayout currentLayout() const;
    // The address drawn at `point`, when any: group and index.
    std::optional<std::pair<int, int>> addressAt(const QPointF &point) const;
    // The address under the mouse, as laid out, when any; and its highlight.
    std::optional<HeaderItem> hoveredAddress() const;
    std::optional<MessageHeaderLayout::Highlight> hoverHighlight() const;
    // The menu of the address at (group, index) (the caller owns it).
    class QMenu *menuForAddress(int group, int index);
    // The colours painted, from the view's palette (light or dark): the background of the whole
    // header, and the colour of an item's text (a hovered address lies on its highlight, the
    // selection colour, and has that one's text colour).
    QColor backgroundColor() const;
    QColor textColorFor(const HeaderItem &item, bool hovered = false) const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

signals:
    void heightChanged();

protected:
    void paintEvent(QPaintEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    MessageHeaderLayout::Input layoutInput() const;
    void relayout();
    void placeSubjectField();
    QFont headerFont() const;
    const PSTAddress *addressOf(int group, int index) const;

    PSTAddress m_from;
    QList<PSTAddress> m_groups[4];
    QString m_subject, m_mailbox;
    QDateTime m_date;
    QImage m_photo;
    bool m_summaryMode = true;
    AttachmentsButton *m_button = nullptr;
    QLineEdit *m_subjectField = nullptr;
    QList<QObject *> m_accessibleTexts;
    MessageHeaderLayout m_layout;
    int m_hoverGroup = -1, m_hoverIndex = -1;
};
