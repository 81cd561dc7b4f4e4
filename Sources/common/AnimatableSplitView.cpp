// AnimatableSplitView.cpp: divider positions, the toggle plan and its animation.
#include "AnimatableSplitView.h"

#include <QChildEvent>
#include <QEasingCurve>
#include <QPainter>
#include <QVariantAnimation>

#include <algorithm>

namespace
{

constexpr double kOpenThreshold = 10;  // a pane at least this big is open
constexpr double kDefaultReopen = 200; // reopen size of a pane with none remembered
constexpr int kAnimationMs = 300;

// A joint between two panes: nothing drawn, but it can be dragged. QSplitter widens the grab
// area of a handle narrower than 5 pixels to 4 or 5 pixels on its own; the handle then lies over
// the panes' edges and must stay transparent.
class InvisibleHandle : public QSplitterHandle
{
public:
    using QSplitterHandle::QSplitterHandle;

protected:
    void paintEvent(QPaintEvent *) override {}
};

} // namespace

AnimatableSplitView::AnimatableSplitView(Qt::Orientation orientation, QWidget *parent)
    : QSplitter(orientation, parent)
{
    setHandleWidth(0);
    setChildrenCollapsible(true);
    connect(this, &QSplitter::splitterMoved, this, &AnimatableSplitView::panesResized);
}

QSplitterHandle *AnimatableSplitView::createHandle()
{
    return new InvisibleHandle(orientation(), this);
}

void AnimatableSplitView::childEvent(QChildEvent *event)
{
    QSplitter::childEvent(event);
    // A pane joins the list only after its ChildAdded; it is polished (ChildPolished) once it is
    // in, at the latest when it is first shown.
    updateCollapsible();
}

void AnimatableSplitView::showEvent(QShowEvent *event)
{
    updateCollapsible();
    QSplitter::showEvent(event);
}

void AnimatableSplitView::updateCollapsible()
{
    // Every pane but the last may collapse.
    for (int i = 0; i < count(); ++i)
        setCollapsible(i, i < count() - 1);
}

void AnimatableSplitView::resizeEvent(QResizeEvent *event)
{
    QSplitter::resizeEvent(event);
    emit panesResized();
}

QList<AnimatableSplitView::Pane> AnimatableSplitView::panes() const
{
    QList<Pane> result;
    double origin = 0;
    for (int size : sizes()) {
        result.append({origin, double(size)});
        origin += size + handleWidth();
    }
    return result;
}

std::optional<double> AnimatableSplitView::dividerPosition(int n) const
{
    const QList<Pane> p = panes();
    if (n < 0 || n > p.size() - 2)
        return std::nullopt;
    return p[n].origin + p[n].size;
}

void AnimatableSplitView::applyDividerPositions(const QMap<int, double> &positions)
{
    // Each divider moves between the origin of the pane before it and the far edge of the pane
    // after it; the panes between moved dividers take what lies between them.
    const QList<Pane> p = panes();
    if (p.size() < 2)
        return;
    QList<double> edges; // edges[i]: far edge of pane i, for the n - 1 dividers
    for (int i = 0; i + 1 < p.size(); ++i)
        edges.append(positions.value(i, p[i].origin + p[i].size));
    const double end = p.last().origin + p.last().size;
    QList<int> newSizes;
    double origin = 0;
    for (int i = 0; i < p.size(); ++i) {
        const double far = i + 1 < p.size() ? std::clamp(edges[i], origin, end) : end;
        newSizes.append(int(std::lround(far - origin)));
        origin = far + handleWidth();
    }
    setSizes(newSizes);
    emit panesResized();
}

void AnimatableSplitView::setDividerPosition(int n, double position)
{
    if (!dividerPosition(n))
        return;
    applyDividerPositions({{n, position}});
}

bool AnimatableSplitView::isAnimating() const
{
    return m_animation && m_animation->state() == QAbstractAnimation::Running;
}

void AnimatableSplitView::animateDivider(int n, double position)
{
    animateMoves({{n, position}});
}

void AnimatableSplitView::animateMoves(const QList<Move> &moves)
{
    QMap<int, double> from, to;
    for (const Move &m : moves) {
        if (const auto at = dividerPosition(m.divider)) {
            from.insert(m.divider, *at);
            to.insert(m.divider, m.position);
        }
    }
    if (to.isEmpty())
        return;
    if (m_animation)
        m_animation->stop(); // deletes itself; the new animation starts where the old one stopped
    auto *animation = new QVariantAnimation(this);
    m_animation = animation;
    animation->setDuration(kAnimationMs);
    animation->setEasingCurve(QEasingCurve::InOutQuad);
    animation->setStartValue(0.0);
    animation->setEndValue(1.0);
    connect(animation, &QVariantAnimation::valueChanged, this, [this, from, to](const QVariant &value) {
        const double t = value.toDouble();
        QMap<int, double> now;
        for (auto it = to.begin(); it != to.end(); ++it)
            now.insert(it.key(), from.value(it.key()) + (it.value() - from.value(it.key())) * t);
        applyDividerPositions(now);
    });
    connect(animation, &QObject::destroyed, this, [this, animation] {
        if (m_animation == animation)
            m_animation = nullptr;
    });
    animation->start(QAbstractAnimation::DeleteWhenStopped);
}

QList<AnimatableSplitView::Move> AnimatableSplitView::togglePlan(const QList<Pane> &panes, int pane,
                                                                 bool rightToLeft,
                                                                 QMap<int, double> &uncollapsed)
{
    const int n = int(panes.size());
    if (pane < 0 || pane >= n || (pane == 0 && !rightToLeft) || (pane == n - 1 && rightToLeft))
        return {};
    const int d = rightToLeft ? pane : pane - 1;
    const Pane &p = panes[pane];
    const bool open = p.size >= kOpenThreshold;
    double s = p.size;
    if (open) {
        uncollapsed.insert(pane, p.size);
    } else {
        s = uncollapsed.value(pane, 0);
        if (s < kOpenThreshold)
            s = kDefaultReopen;
    }
    QList<Move> moves;
    if (rightToLeft && open) {
        moves.append({d, p.origin});
        for (int i = d + 1; i <= n - 2; ++i)
            moves.append({i, panes[i + 1].origin - s});
    } else if (rightToLeft) {
        for (int i = d + 1; i <= n - 2; ++i)
            moves.append({i, panes[i + 1].origin + s});
        moves.append({d, p.origin + s});
    } else if (open) {
        moves.append({d, p.origin + p.size});
    } else {
        moves.append({d, p.origin - s});
    }
    return moves;
}

void AnimatableSplitView::togglePane(int pane, bool rightToLeft)
{
    const QList<Move> moves = togglePlan(panes(), pane, rightToLeft, m_uncollapsedSizes);
    animateMoves(moves);
}
