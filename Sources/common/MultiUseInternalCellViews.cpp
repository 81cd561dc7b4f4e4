// MultiUseInternalCellViews.cpp: the property table's cells, their measuring and the rule row.
#include "MultiUseInternalCellViews.h"

#include "TextViewLayout.h"
#include "SystemLook.h"

#include <QAbstractTextDocumentLayout>
#include <QEvent>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QTextDocument>
#include <QTextEdit>

#include <algorithm>
#include <cmath>

namespace
{

// Provides the cells of a property table and the functions that tell how high each must be at a
// given width. Measuring repeats the display: hidden labels share the set-up of the visible ones,
// a hidden text edit goes through the same fill(), and captions use one document set-up for
// measuring and painting. A height is therefore right only when measured with the font increment
// the cell is given. Text colours come from the palette, and the cells apply them again when it
// changes.
constexpr double kTextPoints = 12;    // labels and plain values, before the increment
constexpr double kCaptionPoints = 14; // rule captions
constexpr double kTextViewExtra = 3;  // text-view values show this much larger

// How a label shows text. The measuring labels below and the cells use the same settings, so a
// height measured is the height the cell needs.
void setUpFieldName(QLabel *label)
{
    label->setTextFormat(Qt::PlainText);
    label->setAlignment(Qt::AlignRight | Qt::AlignTop);
    label->setWordWrap(true);
    label->setTextInteractionFlags(Qt::NoTextInteraction);
    label->setContentsMargins(0, 0, 0, 0);
}

// Shared by the value cells and valueProbe. A setting that affects layout belongs here, not in the
// cell's constructor, or measured and shown heights drift apart.
void setUpValue(QLabel *label)
{
    label->setTextFormat(Qt::PlainText);
    label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    label->setWordWrap(true);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    label->setOpenExternalLinks(false);
    label->setContentsMargins(0, 0, 0, 0);
}

// Labels that are never shown, kept to measure with. They live for the rest of the process (a
// widget may not outlive the application object, so they are never destroyed).
QLabel &fieldNameProbe()
{
    // Made on first use, so the application object must exist by then.
    static QLabel *probe = [] {
        auto *label = new QLabel;
        setUpFieldName(label);
        return label;
    }();
    return *probe;
}

QLabel &valueProbe()
{
    static QLabel *probe = [] {
        auto *label = new QLabel;
        setUpValue(label);
        return label;
    }();
    return *probe;
}

// The probes are shared between calls, and valueProbe serves plain and rich text in turn. Font,
// format and text are therefore set each time, and nothing may rely on what the last call left.
int measure(QLabel &probe, const QFont &font, Qt::TextFormat format, const QString &text, int width)
{
    if (text.isEmpty())
        return 0;
    probe.setFont(font);
    probe.setTextFormat(format);
    probe.setText(text);
    // A width of 0 or less is measured as 1, and a negative answer from the label becomes 0, so
    // callers always get a usable height.
    return std::max(0, probe.heightForWidth(std::max(width, 1)));
}

// Without margins or spacing the child gets the full width of the cell, which is the width the
// measuring functions assume.
void pinChild(QWidget *cell, QWidget *child)
{
    auto *layout = new QHBoxLayout(cell);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(child);
}

// A document that shows a rule's caption on one line.
void setUpCaption(QTextDocument &document, const AttributedString &caption, double increment)
{
    // A text document has a margin by default; it would push the caption in and add to its height.
    document.setDocumentMargin(0);
    document.setDefaultFont(helpers::systemFontOfSize(kCaptionPoints + increment));
    document.setHtml(helpers::screenScaled(caption).toHtml());
    document.setTextWidth(-1);
}

} // namespace

// ---- Field names ----

MultiUseInternalCellViewLabelView::MultiUseInternalCellViewLabelView(QWidget *parent)
    : QWidget(parent), m_textField(new QLabel(this))
{
    setObjectName(QStringLiteral("labelCell"));
    setUpFieldName(m_textField);
    m_textField->setFont(font(0));
    helpers::setTextColor(m_textField, helpers::secondaryLabelColor(palette()));
    pinChild(this, m_textField);
}

void MultiUseInternalCellViewLabelView::setFontIncrement(double points)
{
    m_fontIncrement = points;
    // The increment counts from the base size, not from the current one: setting 2 twice gives 12
    // + 2 = 14 points both times.
    m_textField->setFont(font(points));
}

QString MultiUseInternalCellViewLabelView::label() const
{
    return m_textField->text();
}

void MultiUseInternalCellViewLabelView::setLabel(const QString &label)
{
    m_textField->setText(label);
}

QFont MultiUseInternalCellViewLabelView::font(double increment)
{
    return helpers::systemFontOfSize(kTextPoints + increment);
}

void MultiUseInternalCellViewLabelView::changeEvent(QEvent *event)
{
    // The colour was taken from the palette when the cell was built, so it has to be taken again.
    if (event->type() == QEvent::PaletteChange)
        helpers::setTextColor(m_textField, helpers::secondaryLabelColor(palette()));
    QWidget::changeEvent(event);
}

int MultiUseInternalCellViewLabelView::widthForText(const QString &text, double increment)
{
    if (text.isEmpty())
        return 0;
    // Gives the width of the widest line when nothing is wrapped; line breaks in the text count as
    // such.
    return QFontMetrics(font(increment)).size(0, text).width();
}

int MultiUseInternalCellViewLabelView::heightForText(const QString &text, int width, double increment)
{
    return measure(fieldNameProbe(), font(increment), Qt::PlainText, text, width);
}

// ---- Values in a text field ----

MultiUseInternalCellViewNormalText::MultiUseInternalCellViewNormalText(QWidget *parent)
    : QWidget(parent), m_textField(new QLabel(this))
{
    setObjectName(QStringLiteral("normalTextCell"));
    setUpValue(m_textField);
    m_textField->setFont(font(0));
    helpers::setTextColor(m_textField, helpers::labelColor(palette()));
    pinChild(this, m_textField);
}

void MultiUseInternalCellViewNormalText::setFontIncrement(double points)
{
    m_fontIncrement = points;
    m_textField->setFont(font(points));
}

QString MultiUseInternalCellViewNormalText::text() const
{
    // A rich label holds HTML, and returning it as it is would show the caller markup. The
    // document below turns it back into plain text.
    if (m_textField->textFormat() == Qt::PlainText)
        return m_textField->text();
    QTextDocument document;
    document.setHtml(m_textField->text());
    return document.toPlainText();
}

void MultiUseInternalCellViewNormalText::setText(const QString &text)
{
    // Forgets the attributed text; otherwise the next palette change would put it back over the
    // plain one.
    m_attributed.reset();
    // Needed after an attributed text, whose rich format would read something like "<b>" in a
    // plain value as markup.
    m_textField->setTextFormat(Qt::PlainText);
    m_textField->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_textField->setText(text);
}

void MultiUseInternalCellViewNormalText::setAttributedText(const AttributedString &text)
{
    // Keeps the text as given, not as shown: each palette change has to start again from its own
    // colours.
    m_attributed = text;
    showAttributedText();
}

// Needs m_attributed to be set: it is dereferenced without a test. setAttributedText fills it
// first and changeEvent checks it.
void MultiUseInternalCellViewNormalText::showAttributedText()
{
    // A label's rich text colours links from the application's palette, not from the label's: a
    // link without a colour of its own is given the cell's, which follows its appearance.
    AttributedString shown;
    // Each run is a copy, so the link colour added below does not reach m_attributed. If it did,
    // the colour would look like the text's own and would no longer follow the palette.
    for (TextRun run : m_attributed->runs()) {
        if (!run.style.link.isEmpty() && !run.style.foreground)
            run.style.foreground = palette().color(QPalette::Link);
        shown.append(run.text, run.style);
    }
    m_textField->setTextFormat(Qt::RichText);
    // Its links can be clicked (the label reports them; it opens nothing itself).
    m_textField->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::LinksAccessibleByMouse);
    // Colours of the text's own read on the cell's background, light or dark.
    m_textField->setText(helpers::readableText(helpers::screenScaled(shown), palette()).toHtml());
}

void MultiUseInternalCellViewNormalText::changeEvent(QEvent *event)
{
    if (event->type() == QEvent::PaletteChange) {
        helpers::setTextColor(m_textField, helpers::labelColor(palette()));
        // The HTML in the label has its colours written in, so it must be built again; for plain
        // text the new text colour is enough.
        if (m_attributed)
            showAttributedText();
    }
    QWidget::changeEvent(event);
}

QFont MultiUseInternalCellViewNormalText::font(double increment)
{
    return helpers::systemFontOfSize(kTextPoints + increment);
}

int MultiUseInternalCellViewNormalText::heightForText(const QString &text, int width, double increment)
{
    return measure(valueProbe(), font(increment), Qt::PlainText, text, width);
}

int MultiUseInternalCellViewNormalText::heightForAttributedText(const AttributedString &text, int width,
                                                                double increment)
{
    if (text.isEmpty())
        return 0;
    // Leaves out the link colours and the readability pass of showAttributedText, since colours do
    // not change the height. The screen scaling does, so it is applied here as well.
    return measure(valueProbe(), font(increment), Qt::RichText, helpers::screenScaled(text).toHtml(), width);
}

// ---- Values in a text view ----

MultiUseInternalCellViewTextView::MultiUseInternalCellViewTextView(QWidget *parent)
    : QWidget(parent), m_textView(new QTextEdit(this))
{
    setObjectName(QStringLiteral("textViewCell"));
    m_textView->setReadOnly(true);
    m_textView->setFrameShape(QFrame::NoFrame);
    // The view must not scroll within its cell. A vertical bar would also take width from the
    // text, which would then wrap differently from the measured layout.
    m_textView->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_textView->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_textView->setLineWrapMode(QTextEdit::WidgetWidth);
    m_textView->setTextInteractionFlags(Qt::TextSelectableByMouse);
    // Neither the viewport nor the view fills its background, so what lies behind the cell shows
    // through.
    m_textView->viewport()->setAutoFillBackground(false);
    m_textView->setAutoFillBackground(false);
    helpers::setTextColor(m_textView, helpers::labelColor(palette()));
    pinChild(this, m_textView);
}

void MultiUseInternalCellViewTextView::changeEvent(QEvent *event)
{
    if (event->type() == QEvent::PaletteChange) {
        helpers::setTextColor(m_textView, helpers::labelColor(palette()));
        // The colours are written into the HTML, so the text is filled in again with the new
        // palette and the increment it was set with.
        if (!m_text.isEmpty())
            fill(m_textView, m_text, m_increment, palette());
    }
    QWidget::changeEvent(event);
}

void MultiUseInternalCellViewTextView::arrangeTextView(QTextEdit *view)
{
    helpers::setNoMargins(view);
    helpers::changeFontSize(view, helpers::screenPointSize(kTextViewExtra));
}

// Serves both the visible view and the measuring one. A change to fonts, margins or scaling made
// here reaches both, and made elsewhere it would make the measured heights wrong.
void MultiUseInternalCellViewTextView::fill(QTextEdit *view, const AttributedString &text, double increment,
                                            const QPalette &colours)
{
    const QFont font = helpers::systemFontOfSize(kTextPoints + increment);
    view->setFont(font);
    view->document()->setDefaultFont(font);
    view->document()->setDocumentMargin(0);
    // Colours of the text's own read on the cell's background (the view draws none of its own).
    view->setHtml(helpers::readableText(helpers::screenScaled(text), colours).toHtml());
    arrangeTextView(view);
}

void MultiUseInternalCellViewTextView::setAttributedText(const AttributedString &text, double increment)
{
    // Text and increment are kept together because changeEvent needs both to fill the view again.
    m_text = text;
    m_increment = increment;
    fill(m_textView, text, increment, palette());
}

int MultiUseInternalCellViewTextView::heightForAttributedText(const AttributedString &text, int width,
                                                              double increment)
{
    // Laid out by a text view set up as the cells' are, at the width its text gets in a cell.
    static QTextEdit *probe = new QTextEdit; // never shown, never destroyed (see fieldNameProbe)
    // The probe's own palette will do, as colours have no effect on the height.
    fill(probe, text, increment, probe->palette());
    probe->document()->setTextWidth(std::max(width, 1));
    // Rounded up: a layout 30.2 high needs 31, since with 30 the last line would be cut off and
    // the view has no scroll bar to reach it.
    return int(std::ceil(probe->document()->size().height()));
}

// ---- Client views ----

void MultiUseInternalCellViewView::setCellView(QWidget *view)
{
    // The old view is let go only while it is still a child of this one; if it has been given
    // another parent, it is left there. Setting the same view again skips this step.
    if (m_view && m_view != view && m_view->parentWidget() == this) {
        m_view->hide();
        // Detached, not deleted: without a parent, the view has to be deleted by whoever still
        // holds it.
        m_view->setParent(nullptr);
    }
    m_view = view;
    if (view) {
        view->setParent(this);
        view->move(0, 0);
        // Qt hides a widget when its parent changes, so it has to be shown again.
        view->show();
    }
}

// ---- Rule rows ----

MultiUseInternalLineSeparator::MultiUseInternalLineSeparator(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("lineSeparatorRow"));
}

AttributedString MultiUseInternalLineSeparator::attributedStringForText(const QString &text,
                                                                        const QColor &color, double increment)
{
    TextStyle style;
    style.pointSize = kCaptionPoints + increment;
    // A valid colour wins. Otherwise the application's label colour is used, but only when a GUI
    // application exists to supply a palette; without one the style gets no colour.
    if (color.isValid())
        style.foreground = color;
    else if (qobject_cast<QGuiApplication *>(QCoreApplication::instance()))
        style.foreground = helpers::labelColor(QGuiApplication::palette());
    return AttributedString(text, style);
}

// Covers the caption alone. The margins, the separation and the line itself are for the caller to
// add, as lineRect does for the position of the line.
int MultiUseInternalLineSeparator::heightForAttributedText(const AttributedString &text, double increment)
{
    if (text.isEmpty())
        return 0;
    QTextDocument document;
    setUpCaption(document, text, increment);
    return int(std::ceil(document.size().height()));
}

int MultiUseInternalLineSeparator::heightForText(const QString &text, double increment)
{
    return heightForAttributedText(attributedStringForText(text, QColor(), increment), increment);
}

QRectF MultiUseInternalLineSeparator::lineRect(double width, const MultiUseMargins &margins,
                                               double captionHeight, double separation, double lineWidth)
{
    // The separation counts only when there is a caption: with a top margin of 5, a caption of 17
    // and a separation of 3 the line is at 25, without a caption at 5. Across, a width of 200 with
    // margins of 10 on each side leaves 180; margins wider than the row leave 0, not a negative
    // width.
    const double y = margins.topMargin + (captionHeight > 0 ? captionHeight + separation : 0);
    return QRectF(margins.leftMargin, y, std::max(0.0, width - margins.leftMargin - margins.rightMargin),
                  lineWidth);
}

void MultiUseInternalLineSeparator::setLabel(const QString &label)
{
    // Marks the caption as one whose colour paintEvent may choose anew from the palette.
    m_plainLabel = true;
    m_attributedLabel = attributedStringForText(label, m_labelColor, m_fontIncrement);
    update();
}

void MultiUseInternalLineSeparator::setAttributedlabel(const AttributedString &label)
{
    // An attributed caption keeps its own styles, so neither the label colour nor the palette is
    // applied to it when painting.
    m_plainLabel = false;
    m_attributedLabel = label;
    update();
}

void MultiUseInternalLineSeparator::setLabelColor(const QColor &color)
{
    m_labelColor = color;
    // Goes through setLabel, so a caption set as attributed text becomes a plain one and loses its
    // own styles.
    setLabel(label());
}

void MultiUseInternalLineSeparator::setColor(const QColor &color)
{
    m_color = color;
    update();
}

void MultiUseInternalLineSeparator::setLineWidth(double points)
{
    // Only repaints. The height of the row is not changed here, so a thicker line needs a row with
    // room for it.
    m_lineWidth = points;
    update();
}

void MultiUseInternalLineSeparator::setLineSeparation(double points)
{
    m_lineSeparation = points;
    update();
}

void MultiUseInternalLineSeparator::setMargins(const MultiUseMargins &margins)
{
    m_margins = margins;
    update();
}

void MultiUseInternalLineSeparator::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    // A copy, so the colour chosen for this painting is not stored and the next one follows the
    // palette of that moment.
    AttributedString caption = m_attributedLabel;
    if (m_plainLabel && !m_labelColor.isValid()) // follows the palette, light or dark
        caption =
            attributedStringForText(caption.plainText(), helpers::labelColor(palette()), m_fontIncrement);
    // Stays 0 for an empty caption, which makes lineRect leave out the separation too.
    double captionHeight = 0;
    if (!caption.isEmpty()) {
        QTextDocument document;
        setUpCaption(document, caption, m_fontIncrement);
        // Rounded up as in heightForAttributedText, so the line lands where the measured height
        // puts it.
        captionHeight = std::ceil(document.size().height());
        painter.save();
        painter.translate(0, m_margins.topMargin);
        document.drawContents(&painter);
        // Undoes the shift before the line is drawn: lineRect already includes the top margin,
        // which would otherwise count twice.
        painter.restore();
    }
    const QColor color = m_color.isValid() ? m_color : helpers::secondaryLabelColor(palette());
    painter.fillRect(lineRect(width(), m_margins, captionHeight, m_lineSeparation, m_lineWidth), color);
}
