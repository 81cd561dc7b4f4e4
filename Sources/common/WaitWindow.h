// WaitWindow.h: a small borderless window with a bold message and a spinning indicator, shown
// while a print command prepares its page.
//
// Usage: `auto *w = new WaitWindow(text, parentWindow); w->move(...); w->show();` and close or
// delete it when the work is done. The window sizes itself to its content: the message in the bold
// 18-point system font with 30 points on either side and 20 above and below, then the indicator
// (spinning from the start) centred under it, 30 points above the bottom edge. It can take the
// keyboard focus and is moved by dragging its background. The message is shown as plain text.
// GUI thread only.
#pragma once

#include <QWidget>

class PercentagePie;
class QLabel;

// The window's content: fills itself with the window background, outlined by a 1-point line
// (a borderless window has no frame of its own to set it off).
class WaitWindowContent : public QWidget
{
    Q_OBJECT

public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent *event) override;
};

class WaitWindow : public QWidget
{
    Q_OBJECT

public:
    explicit WaitWindow(const QString &text, QWidget *parent = nullptr);

    QLabel *textField() const { return m_text; }
    PercentagePie *spinner() const { return m_spinner; }

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;

private:
    QLabel *m_text;
    PercentagePie *m_spinner;
    QPoint m_dragOffset; // from the window's origin to the press, while dragging
};
