// TextViewLayout.cpp: font sizes and paragraph layout of a text view's text. See the header.
#include "TextViewLayout.h"

#include <QList>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextEdit>

#include <algorithm>

namespace helpers
{

// Resizes text and sets paragraph margins by merging formats into the view's document, so that
// properties not named in a merge keep their values. Sizes are gathered in one pass over the
// blocks' fragments and written in a second, and the one-point steps take the same path. The wrap
// mode is set on the view itself, not in the document. A null view is ignored.
void changeFontSize(QTextEdit *view, double points)
{
    if (!view)
        return;
    QTextDocument *document = view->document();
    const double base = document->defaultFont().pointSizeF();
    // The runs first, then the changes: changing a run's format may merge it with its neighbours.
    struct Run {
        int position, length;
        double size;
    };
    QList<Run> runs;
    for (QTextBlock block = document->begin(); block.isValid(); block = block.next()) {
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            if (!fragment.isValid())
                continue;
            const QTextCharFormat format = fragment.charFormat();
            const double size =
                format.hasProperty(QTextFormat::FontPointSize) ? format.fontPointSize() : base;
            // The floor makes shrinking lossy: a 1.5-point run changed by -1 becomes max(1, 0.5) =
            // 1, and a later +1 gives 2, not 1.5.
            runs.append({fragment.position(), fragment.length(), std::max(1.0, size + points)});
        }
    }
    QTextCursor cursor(document);
    cursor.beginEditBlock();
    for (const Run &run : runs) {
        QTextCharFormat change;
        change.setFontPointSize(run.size);
        cursor.setPosition(run.position);
        cursor.setPosition(run.position + run.length, QTextCursor::KeepAnchor);
        // Only formats change here, never characters, so the positions gathered above stay valid
        // from one run to the next.
        cursor.mergeCharFormat(change);
    }
    cursor.endEditBlock();
}

void decrementFontSize(QTextEdit *view)
{
    changeFontSize(view, -1);
}

void incrementFontSize(QTextEdit *view)
{
    changeFontSize(view, 1);
}

void setNoMargins(QTextEdit *view)
{
    if (!view)
        return;
    QTextCursor cursor(view->document());
    cursor.select(QTextCursor::Document);
    QTextBlockFormat format;
    format.setLeftMargin(0);
    format.setTextIndent(0);
    format.setRightMargin(10);
    cursor.mergeBlockFormat(format);
}

void setFullViewLineBreakMode(QTextEdit *view, QTextOption::WrapMode mode)
{
    if (!view)
        return;
    view->setWordWrapMode(mode);
}

} // namespace helpers
