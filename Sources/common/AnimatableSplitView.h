// AnimatableSplitView.h: the split view of the main window's three panes (folders, items,
// content), which collapses and restores a pane with an animation.
//
// The panes touch (no visible divider); a 4-point grab area over each joint still lets the user
// drag it. Every pane but the last may collapse. Divider N lies between panes N and N + 1, at the
// far edge of pane N (x + width side by side, y + height stacked). togglePane() closes an open
// pane (one of at least 10 points) or reopens a closed one to the size it had (200 points when it
// had none), moving the dividers over 0.3 s with an ease-in-ease-out curve; the moves of one call
// animate together. panesResized() tells the main window whenever the panes change size (it lines
// its toolbar spacers up with them, ToolbarItemAlign).
//
// Usage: addWidget() the panes in order, then togglePane(0, true) / togglePane(1, true) for the
// "toggle folder tree" and "toggle item list" commands. The moves of a toggle are computed by
// togglePlan(), which the tests call directly. GUI thread only.
#pragma once

#include <QMap>
#include <QSplitter>

#include <optional>

class QVariantAnimation;

class AnimatableSplitView : public QSplitter
{
    Q_OBJECT

public:
    explicit AnimatableSplitView(Qt::Orientation orientation = Qt::Horizontal, QWidget *parent = nullptr);

    // The size each pane had before it was collapsed, by pane index (points).
    const QMap<int, double> &uncollapsedSizes() const { return m_uncollapsedSizes; }

    // Where divider `n` lies (the far edge of pane n); none when there is no such divider.
    std::optional<double> dividerPosition(int n) const;
    // Moves divider `n` to `position` at once, resizing the two panes beside it (neither below 0).
    void setDividerPosition(int n, double position);
    // Moves divider `n` to `position` over 0.3 s.
    void animateDivider(int n, double position);
    // True while an animation of the dividers runs.
    bool isAnimating() const;

    // Collapses pane `pane` when open, restores it when collapsed. rightToLeft: the pane closes
    // towards its leading edge and the panes after it keep their sizes (the last pane takes the
    // room); otherwise it closes towards its trailing edge into the pane before it. Nothing
    // happens for a pane that does not exist, for pane 0 without rightToLeft, or for the last pane
    // with it.
    void togglePane(int pane, bool rightToLeft);

    // ---- Computing half ----
    // A pane's place along the split: its origin and size.
    struct Pane {
        double origin;
        double size;
    };
    struct Move {
        int divider;
        double position;
        bool operator==(const Move &) const = default;
    };
    // The divider moves of togglePane(pane, rightToLeft) for panes laid out as `panes`, with the
    // sizes remembered so far in `uncollapsed` (updated: an open pane's size is remembered before
    // it closes). Empty when nothing is to happen.
    static QList<Move> togglePlan(const QList<Pane> &panes, int pane, bool rightToLeft,
                                  QMap<int, double> &uncollapsed);

Q_SIGNALS:
    void panesResized();

protected:
    QSplitterHandle *createHandle() override;
    void resizeEvent(QResizeEvent *event) override;
    void childEvent(QChildEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    void updateCollapsible();
    QList<Pane> panes() const;
    void applyDividerPositions(const QMap<int, double> &positions);
    void animateMoves(const QList<Move> &moves);

    QMap<int, double> m_uncollapsedSizes;
    QVariantAnimation *m_animation = nullptr; // the running animation of the dividers, if any
};
