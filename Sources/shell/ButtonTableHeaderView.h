// ButtonTableHeaderView.h: the band above the item table: a button naming the current sort
// ("Sort by Date") that drops down a menu of sort fields, sort directions and grouping choices.
//
// The menu's entries are options (tag, label) set by the main content controller; an option
// with tag 0 or an empty label is a separator, and bit 15 of a tag (kMarked) marks the current
// choice, shown with a check mark. Choosing an entry emits itemClicked(tag) with the whole tag,
// marked bit included (the controller ignores a marked entry).
//
// While a loading text is set (empty while no folder is listed, "Searching..." while a search
// runs), the header shows that text instead of the button and a click opens no menu.
//
// Geometry (computing half, tested directly): the header is 30 pixels high; the button's capsule
// (capsuleRect) starts 5 pixels from the left, is as wide as the title plus 20 and as high as the
// title plus 4, centred vertically; the title is drawn 5 pixels inside it and the drop-down
// triangle 12 pixels from its right end.
//
// GUI thread only.
#pragma once

#include <QFont>
#include <QMenu>
#include <QList>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <optional>

class ButtonTableHeaderView : public QWidget
{
    Q_OBJECT

public:
    // Bit 15 of an option's tag: the entry of the current choice.
    static constexpr int kMarked = 0x8000;
    static constexpr int kHeight = 30;

    struct Option {
        int tag = 0;
        QString label; // localized
        bool isSeparator() const { return tag == 0 || label.isEmpty(); }
        bool isMarked() const { return (tag & kMarked) != 0; }
        bool operator==(const Option &o) const { return tag == o.tag && label == o.label; }
    };

    explicit ButtonTableHeaderView(QWidget *parent = nullptr);

    QString buttonTitle() const { return m_title; }
    void setButtonTitle(const QString &title);
    // A text shown instead of the button (an empty one hides the button); nullopt shows it again.
    std::optional<QString> loadingText() const { return m_loadingText; }
    void setLoadingText(const std::optional<QString> &text);

    QList<Option> menuOptions() const { return m_options; }
    void setMenuOptions(const QList<Option> &options);

    // The button's capsule in widget coordinates.
    QRect capsuleRect() const;
    // A new menu of the options (owned by the caller): separators, and items whose data is the
    // option's tag, checked when marked.
    QMenu *buildMenu(QWidget *parent = nullptr) const;
    // The menu popped up by the last click while it is shown, else null.
    QMenu *shownMenu() const { return m_menu; }
    bool isMouseOver() const { return m_mouseOver; }
    QFont buttonFont() const { return m_font; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

Q_SIGNALS:
    // An entry of the menu was chosen.
    void itemClicked(int tag);

protected:
    void paintEvent(QPaintEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    void optionItemSelected(QAction *action);

    QString m_title;
    std::optional<QString> m_loadingText;
    QList<Option> m_options;
    QFont m_font;
    bool m_mouseOver = false;
    QPointer<QMenu> m_menu;
};
