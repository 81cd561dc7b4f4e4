// MainStatusBarView.h: the strip along the bottom of the main window: a status text and a
// PercentagePie, over the window background with a grey 1-point line along the top. The main
// content controller shows in it the building of address maps and search indexes.
//
// Usage: add it to the bottom of the main window (it asks for a height of 26 points and any
// width); set text() and percent() as work advances, setIndeterminate(true) for work of unknown
// length (the pie spins), setHiddenMode(true) when there is nothing to show. The text is shown as
// plain text. GUI thread only, except setHiddenMode (any thread).
#pragma once

#include <QWidget>

class PercentagePie;
class QLabel;

class MainStatusBarView : public QWidget
{
    Q_OBJECT

public:
    explicit MainStatusBarView(QWidget *parent = nullptr);

    QLabel *textField() const { return m_textField; }
    PercentagePie *pie() const { return m_pie; }

    QString text() const;
    void setText(const QString &text);
    double percent() const;
    void setPercent(double value);
    // Sets the pie's mode, then starts its spinning when on and stops it when off.
    bool indeterminate() const;
    void setIndeterminate(bool value);
    // Hides (true) or shows the text and the pie together; hiding first stops the spinning.
    // From another thread the change is made on the GUI thread before the call returns (nothing
    // happens once the application is quitting).
    bool hiddenMode() const;
    void setHiddenMode(bool hidden);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QLabel *m_textField;
    PercentagePie *m_pie;
};
