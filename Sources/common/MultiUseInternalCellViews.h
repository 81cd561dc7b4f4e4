// MultiUseInternalCellViews.h: the cells and the rule row of the label/data property table
// (MultiUseScrollTable), with the measuring each of them is laid out by.
//
//   MultiUseInternalCellViewLabelView  a field name: right-aligned, in the secondary label colour,
//                                      system font of 12 points plus the table's increment
//   MultiUseInternalCellViewNormalText a value in a selectable text field: plain text at 12 points
//                                      plus the increment, or styled text (an AttributedString,
//                                      shown as rich text built from its escaped runs)
//   MultiUseInternalCellViewTextView   a styled value in a read-only text view, 3 points larger
//   MultiUseInternalCellViewView       a view supplied by the client, at its own size
//   MultiUseInternalLineSeparator      a rule row: an optional caption (14 points plus the
//                                      increment) above a filled line, inside margins
//
// Each cell's height for a width is measured the way the cell lays itself out (the static
// functions, which the table and the tests call), so a row is never cut short. Text from a PST
// file is shown as plain text or as escaped runs, never as markup. GUI thread only.
#pragma once

#include "AttributedString.h"

#include <QColor>
#include <QPointer>
#include <QTextEdit>
#include <QWidget>

#include <optional>

class QLabel;
class QTextDocument;

// Space around the parts of the property table, and around a rule row's caption and line
// (points).
struct MultiUseMargins {
    double leftMargin = 0;
    double rightMargin = 0;
    double topMargin = 0;
    double bottomMargin = 0;
    bool operator==(const MultiUseMargins &) const = default;
};

class MultiUseInternalCellViewLabelView : public QWidget
{
    Q_OBJECT

public:
    explicit MultiUseInternalCellViewLabelView(QWidget *parent = nullptr);

    QLabel *textField() const { return m_textField; }
    double fontIncrement() const { return m_fontIncrement; }
    void setFontIncrement(double points);
    QString label() const;
    void setLabel(const QString &label);

    static QFont font(double increment);
    // The width of `text` on one line (every line of a text with line breaks), whole points.
    static int widthForText(const QString &text, double increment);
    // The height of `text` wrapped at `width`.
    static int heightForText(const QString &text, int width, double increment);

protected:
    void changeEvent(QEvent *event) override; // colours follow the palette, light or dark

private:
    QLabel *m_textField;
    double m_fontIncrement = 0;
};

class MultiUseInternalCellViewNormalText : public QWidget
{
    Q_OBJECT

public:
    explicit MultiUseInternalCellViewNormalText(QWidget *parent = nullptr);

    QLabel *textField() const { return m_textField; }
    double fontIncrement() const { return m_fontIncrement; }
    void setFontIncrement(double points);
    // Plain text at 12 points plus the increment.
    QString text() const;
    void setText(const QString &text);
    // Styled text, shown as it is (runs without a size of their own at 12 points plus the
    // increment, links without a colour of their own in the cell's link colour); the caller
    // enlarges it first (AttributedString::withFontIncrement). A click on one of its links makes
    // the text field emit linkActivated; nothing is opened here.
    void setAttributedText(const AttributedString &text);

    static QFont font(double increment);
    static int heightForText(const QString &text, int width, double increment);
    static int heightForAttributedText(const AttributedString &text, int width, double increment);

protected:
    void changeEvent(QEvent *event) override;

private:
    void showAttributedText();

    QLabel *m_textField;
    double m_fontIncrement = 0;
    std::optional<AttributedString> m_attributed; // the styled text shown, if any
};

class MultiUseInternalCellViewTextView : public QWidget
{
    Q_OBJECT

public:
    explicit MultiUseInternalCellViewTextView(QWidget *parent = nullptr);

    QTextEdit *textView() const { return m_textView; }
    // The styled value (as given); it is shown 3 points larger (arrangeTextView).
    AttributedString attributedText() const { return m_text; }
    void setAttributedText(const AttributedString &text, double increment);

    // The height of the value laid out at `width` as the cell shows it.
    static int heightForAttributedText(const AttributedString &text, int width, double increment);
    // No indent, 10 points kept free at the end of the lines, every run 3 points larger.
    static void arrangeTextView(QTextEdit *view);

protected:
    void changeEvent(QEvent *event) override;

private:
    // Shows `text` in `view` (runs without a size of their own at 12 points plus the increment),
    // its colours readable on the window colour of `colours`, then arranges it.
    static void fill(QTextEdit *view, const AttributedString &text, double increment,
                     const QPalette &colours);

    QTextEdit *m_textView;
    AttributedString m_text;
    double m_increment = 0;
};

class MultiUseInternalCellViewView : public QWidget
{
    Q_OBJECT

public:
    using QWidget::QWidget;
    // The client view, moved to the cell's origin at its own size; the previous one is taken out
    // (and left to its owner).
    QWidget *cellView() const { return m_view; }
    void setCellView(QWidget *view);

private:
    QPointer<QWidget> m_view;
};

class MultiUseInternalLineSeparator : public QWidget
{
    Q_OBJECT

public:
    explicit MultiUseInternalLineSeparator(QWidget *parent = nullptr);

    // The caption's text; setting builds the caption in the caption font and label colour.
    QString label() const { return m_attributedLabel.plainText(); }
    void setLabel(const QString &label);
    AttributedString attributedlabel() const { return m_attributedLabel; }
    void setAttributedlabel(const AttributedString &label);
    // The colour a plain caption is drawn in (invalid: the label colour); setting rebuilds it.
    QColor labelColor() const { return m_labelColor; }
    void setLabelColor(const QColor &color);
    // The line's colour; invalid: the secondary label colour.
    QColor color() const { return m_color; }
    void setColor(const QColor &color);
    double lineWidth() const { return m_lineWidth; }
    void setLineWidth(double points);
    double lineSeparation() const { return m_lineSeparation; }
    void setLineSeparation(double points);
    double fontIncrement() const { return m_fontIncrement; }
    void setFontIncrement(double points) { m_fontIncrement = points; }
    MultiUseMargins margins() const { return m_margins; }
    void setMargins(const MultiUseMargins &margins);

    // The caption of a plain text: one run in the caption font (14 points plus the increment) and
    // `color` (the label colour when invalid).
    static AttributedString attributedStringForText(const QString &text, const QColor &color,
                                                    double increment);
    // Caption heights; runs of a styled caption without a size of their own take the caption font.
    static int heightForText(const QString &text, double increment);
    static int heightForAttributedText(const AttributedString &text, double increment);
    // Where the line is drawn in a row of `width`: below the caption (and the separation) when
    // there is one, inside the margins, never narrower than 0.
    static QRectF lineRect(double width, const MultiUseMargins &margins, double captionHeight,
                           double separation, double lineWidth);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    AttributedString m_attributedLabel;
    QColor m_labelColor;
    QColor m_color;
    double m_lineWidth = 1;
    double m_lineSeparation = 4;
    double m_fontIncrement = 0;
    MultiUseMargins m_margins;
    bool m_plainLabel = false; // the caption was built from a plain text (its colour follows labelColor)
};

// A cell view for interface files that holds a text view: it stores its values and draws nothing.
class TextViewCellView : public QWidget
{
    Q_OBJECT

public:
    using QWidget::QWidget;
    QTextEdit *textView() const { return m_textView; }
    void setTextView(QTextEdit *view) { m_textView = view; }
    int rowSizeStyle() const { return m_rowSizeStyle; }
    void setRowSizeStyle(int style) { m_rowSizeStyle = style; }
    int backgroundStyle() const { return m_backgroundStyle; }
    void setBackgroundStyle(int style) { m_backgroundStyle = style; }

private:
    QPointer<QTextEdit> m_textView; // not owned
    int m_rowSizeStyle = 0;
    int m_backgroundStyle = 0;
};
