// IconTabSelectorView.h: the row of seven icon toggles above the folder outline that filters it by
// kind of folder: 0 all folders, 1 e-mail, 2 contacts, 3 calendars, 4 tasks, 5 journal, 6 notes.
// Exactly one toggle is on; its tag is the selected type.
//
// The icons are monochrome artwork (Resources/images/tab_*.svg) drawn in the button text colour,
// and in the accent colour (QPalette::Highlight) while on; each button is 20 x 20 points, 10 points
// apart, the row centred, over the text background colour. Each has a tooltip.
//
// Usage: place it above the outline, set an IconTabSelectorViewDelegate, and filter the outline
// when the delegate is told of a change. GUI thread only.
#pragma once

#include <QImage>
#include <QList>
#include <QWidget>

class IconTabSelectorView;
class QToolButton;

class IconTabSelectorViewDelegate
{
public:
    virtual ~IconTabSelectorViewDelegate() = default;
    virtual void iconTabSelectorViewChangedTo(IconTabSelectorView *view, int type) = 0;
};

class IconTabSelectorView : public QWidget
{
    Q_OBJECT

public:
    // Builds the seven toggles with the program's artwork; the first is on.
    explicit IconTabSelectorView(QWidget *parent = nullptr);

    // The artwork names of types 0 to 6.
    static QStringList imageNames();
    // The tooltip of type `index` (0 to 6), "" otherwise.
    static QString tabItemTooltip(int index);

    // One toggle per image, tagged 0, 1, ...; the first starts on. Nothing for an empty list.
    void setImages(const QList<QImage> &images);
    QList<QImage> images() const { return m_images; }
    QList<QToolButton *> buttons() const { return m_buttons; }

    IconTabSelectorViewDelegate *iconDelegate() const { return m_delegate; }
    void setIconDelegate(IconTabSelectorViewDelegate *delegate) { m_delegate = delegate; }

    int selectedType() const { return m_selectedType; }
    // Stores the type, turns its toggle on (a type outside 1 to 6 turns on toggle 0) and tells the
    // delegate.
    void setSelectedType(int type);
    // A toggle was pressed: its tag 1 to 6 becomes the type, anything else 0; then as above.
    void pressedButton(QToolButton *button);

protected:
    void paintEvent(QPaintEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    void processChange();
    void updateIcons();

    QList<QImage> m_images;
    QList<QToolButton *> m_buttons;
    IconTabSelectorViewDelegate *m_delegate = nullptr; // not owned
    int m_selectedType = 0;
};
