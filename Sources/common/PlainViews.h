// PlainViews.h: small views that draw a line:
//   FixedNSBoxSeparator   a separator line that can also stand upright (the appointment viewer's
//                         lines above its buttons)
// Colours default to the palette or the system's, so dark mode stays readable. GUI thread only.
#pragma once

#include <QColor>
#include <QFrame>

// A separator: lying down, the ordinary horizontal line of a frame; standing (taller than wide),
// a 1-point vertical line at its left edge in lineColor.
class FixedNSBoxSeparator : public QFrame
{
    Q_OBJECT

public:
    explicit FixedNSBoxSeparator(QWidget *parent = nullptr);
    // The colour of the upright line; the system grey until set.
    QColor lineColor() const;
    void setLineColor(const QColor &color);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QColor m_lineColor;
};
