// SymbolView.h: a translucent grey rounded square that flashes a symbol over other content: the
// wrap-around arrow when a find in the message wraps (types WrapBack and Wrap), or a spinning
// indicator while something loads (type Progress).
//
// Usage: make it a child of the view it flashes over, give it a square geometry (the message
// viewer uses about 100 x 100 points) and call blink() when the find wraps, or progressStart() /
// progressStop() around a load. It starts invisible (opacity 0) and lets mouse events through to
// the content below. The square is drawn with radius-35 corners, a vertical gradient from a grey
// of 50 % (alpha 0.5) at the bottom to that grey at 90 % brightness, a darker grey outline, and the
// symbol inset by a tenth of the width. GUI thread only.
#pragma once

#include <QImage>
#include <QList>
#include <QWidget>

#include <utility>

class PercentagePie;
class QGraphicsOpacityEffect;
class QPropertyAnimation;

class SymbolView : public QWidget
{
    Q_OBJECT

public:
    enum Type {
        WrapBack = 1, // the image "wrap-arrow-back" (the find went on from the end)
        Wrap = 2,     // the image "wrap-arrow" (the find went on from the start)
        Progress = 3, // a spinning indicator over the whole view
    };

    // Any other type gives the square without a symbol.
    explicit SymbolView(int type, QWidget *parent = nullptr);

    int type() const { return m_type; }
    PercentagePie *progressIndicator() const { return m_progress; }

    // Shows the square for `seconds`: it fades in over the first 0.2 s, stays, and fades out over
    // the last 0.2 s. blink() is blinkFor(0.5).
    void blinkFor(double seconds);
    void blink() { blinkFor(0.5); }
    // Fades from invisible to visible (or back) over 0.1 s and stays so.
    void fadeIn();
    void fadeOut();
    // Starts the spinning indicator and shows the view at full opacity; stops it and hides.
    void progressStart();
    void progressStop();

    // The current opacity, 0 to 1.
    double opacity() const;
    // The key frames of blinkFor: (fraction of the time, opacity) at 0, 0.2 s, the end less 0.2 s
    // and the end. Below 0.4 s the two middle frames meet half-way.
    static QList<std::pair<double, double>> blinkKeyFrames(double seconds);
    // Where the symbol is drawn: the bounds inset by a tenth of their width on every side.
    static QRectF symbolRect(const QRectF &bounds);
    // The grey of the square, its gradient's other end and its outline.
    static QColor baseGrey();
    static QColor gradientStartColor(); // baseGrey at 90 % brightness (the bottom)
    static QColor outlineColor();

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void animateOpacity(const QList<std::pair<double, double>> &frames, int durationMs);

    int m_type;
    QGraphicsOpacityEffect *m_effect;
    QPropertyAnimation *m_animation = nullptr; // the running opacity animation, if any
    PercentagePie *m_progress = nullptr;       // type Progress only
    QImage m_symbol;                           // drawn at the size it was made for
};
