// ToolbarItemAlign.h: a spacer for the main window's toolbar that lines the items after it up
// with the right edge of a pane: its width is the distance from its own left edge to the right
// edge of the view it aligns with, less 8 points, and at least 1 point (1 while the view is
// hidden); its height is 1.
//
// Usage: `auto *spacer = new ToolbarItemAlign(QStringLiteral("alignFolders")); toolbar->addWidget(
// spacer); spacer->setViewToAlignWith(folderPane, false);` and call updateWidth() whenever the
// panes change size (AnimatableSplitView::panesResized), or pass true to follow the view's
// geometry on its own. GUI thread only.
#pragma once

#include <QPointer>
#include <QRect>
#include <QWidget>

class ToolbarItemAlign : public QWidget
{
    Q_OBJECT

public:
    explicit ToolbarItemAlign(const QString &itemIdentifier, QWidget *parent = nullptr);

    QString itemIdentifier() const { return objectName(); }
    QString label() const { return QString(); }

    QWidget *viewToAlignWith() const { return m_view; }
    // Sets the view (not owned); with `updateAutomatically`, the width follows each move or
    // resize of that view.
    void setViewToAlignWith(QWidget *view, bool updateAutomatically);
    // Fixes the width to alignedWidth() of the current geometry.
    void updateWidth();

    // The width for a view to align with at `aligned` and this spacer at `own`, both in the
    // coordinates of their window's content: (aligned right edge - own left edge) - 8 when that
    // distance is positive, else 0; at least 1. Without a view (aligned empty): 1.
    static int alignedWidth(const QRect &aligned, const QRect &own);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QPointer<QWidget> m_view;
};
