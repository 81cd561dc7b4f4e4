// SearchTokenField.h: the search field of the main window. The user types search conditions that
// become tokens: capsules whose left half names the field searched (Any, From, Recipient, Subject,
// Body, Attachment; a menu on it changes the field) and whose right half is the text searched.
//
// Typing "from: smith" and Return (or Enter, a click, leaving the field) makes a From token; text
// without a field prefix takes the field used last. Tokens stay inline in text order; clicking a
// token's text selects it, so typing replaces it and Delete removes it. The magnifying glass opens
// the AND/OR menu; the clear button empties the field. While text is being typed it already
// takes part in the search as one more condition (after a short pause in the typing).
//
// Usage: connect tokensChanged() (start or update the search from tokenContents()) and
// searchOperandChanged(); setSearchDisabled(true) when the search indexes are disabled (every
// click then explains why); setFieldDisabled(true) while the window shows no item list.
//
// The field holds at most kMaxTextLength characters of text (typed text and the texts of its
// tokens together): a paste takes what fits and drops the rest, and keys that would type more
// type nothing. So a token never holds more, and measuring one stays cheap at every repaint.
//
// Geometry of a token (tokenGeometry) is computed apart from its painting, for tests.
//
// GUI thread only.
#pragma once

#include "TokenQuery.h"

#include <QFont>
#include <QFrame>
#include <QList>
#include <QSizeF>
#include <QTextEdit>
#include <QTextObjectInterface>

class QMenu;
class QTimer;
class QToolButton;
class SearchTokenTextView;

// The capsule: its geometry and painting (an object handler of the token text view).
class SearchTokenCell : public QObject, public QTextObjectInterface
{
    Q_OBJECT
    Q_INTERFACES(QTextObjectInterface)

public:
    static constexpr int kObjectType = QTextFormat::UserObject + 26;
    static constexpr int kTextProperty = QTextFormat::UserProperty + 1;
    static constexpr int kTagProperty = QTextFormat::UserProperty + 2;

    struct Geometry {
        double leftWidth = 0, rightWidth = 0, height = 0;
        QSizeF cellSize;
    };
    // Widths and heights of a token's capsules (margins 6/4 left, 6/6 right, 3 + 5 for the menu
    // triangle, 1 between the capsules, 3 after the token, 1 above). Only the first
    // SearchTokenTextView::kMaxTextLength characters of `text` are measured (and drawn).
    static Geometry tokenGeometry(const QString &leftTitle, const QString &text, const QFont &leftFont,
                                  const QFont &rightFont);
    // The capsule title of a menu tag ("From"); empty outside 1 to 6.
    static QString capsuleTitle(int tag);
    static QFont leftFont(const QFont &base);
    static QFont rightFont(const QFont &base);

    using QObject::QObject;
    QSizeF intrinsicSize(QTextDocument *doc, int posInDocument, const QTextFormat &format) override;
    void drawObject(QPainter *painter, const QRectF &rect, QTextDocument *doc, int posInDocument,
                    const QTextFormat &format) override;
};

class SearchTokenField : public QFrame
{
    Q_OBJECT

public:
    explicit SearchTokenField(QWidget *parent = nullptr);

    // Menu tag (1 Any, 2 From, 3 Recipient, 4 Subject, 5 Body, 6 Attachment) to field code; a tag
    // outside 1 to 6 takes the last used tag.
    static qint64 fieldForTag(int tag);
    // A typed piece of text: its tag (from a field prefix, else the last used) and the text.
    static std::pair<int, QString> tagAndTextForString(const QString &text);

    // The tokens in text order, then the text not yet made a token (when not empty).
    QList<TokenQueryParams> tokenContents() const;
    SearchTokenTextView *tokenView() const { return m_tokenView; }
    QToolButton *clearButton() const { return m_clear; }
    QToolButton *operandButton() const { return m_operand; }
    QMenu *operatorMenu() const { return m_operatorMenu; }

    void clearField();
    void tryToGainFocus();
    bool searchDisabled() const { return m_searchDisabled; }
    void setSearchDisabled(bool disabled);
    bool fieldDisabled() const { return m_fieldDisabled; }
    void setFieldDisabled(bool disabled);
    // The alert "Search is not available" (the search indexes are disabled).
    void warnSearchDisabled();
    // The operand menu's choice: true for OR.
    void changedOperand(bool orOperand);
    QSize sizeHint() const override;

signals:
    void tokensChanged();
    void searchOperandChanged();

protected:
    void mousePressEvent(QMouseEvent *event) override;

private:
    void updateClearButton();

    SearchTokenTextView *m_tokenView;
    QToolButton *m_operand;
    QToolButton *m_clear;
    QMenu *m_operatorMenu;
    bool m_searchDisabled = false;
    bool m_fieldDisabled = false;
};

// The single-line text view inside the field: plain text and token characters.
class SearchTokenTextView : public QTextEdit
{
    Q_OBJECT

public:
    explicit SearchTokenTextView(QWidget *parent = nullptr);

    // Turns every run of typed text into a token (or drops it when nothing is left of it).
    void makeTextIntoAttachment();
    // The tokens as (tag, text), in text order.
    QList<std::pair<int, QString>> tokens() const;
    // The text not yet made a token.
    QString plainRemainder() const;
    // Position of the token that `point` (viewport) is on, -1 when none; `onLeft` for its field part.
    int tokenAt(const QPoint &point, bool *onLeft) const;
    // The capsule of the token at `position` (viewport coordinates), as tall as its line; an empty
    // rectangle when no token is there.
    QRect tokenRect(int position) const;
    // Where the field menu of the token at `position` opens: its left end, 5 points below it
    // (global coordinates).
    QPoint tokenMenuPosition(int position) const;
    void setTokenTag(int position, int tag);
    QMenu *buildMenu(int position);
    // Typing pause before the typed text counts, in milliseconds.
    void setTypingDelay(int ms);

    // The most characters of text the field holds, typed and in tokens together.
    static constexpr int kMaxTextLength = 1000;
    // The characters of text the field holds now: typed text, and each token's text.
    int textLength() const;

    // The clipboard format of copied tokens: a JSON array of {"tag", "text"} in text order, tag 0
    // for a run of typed text.
    static const QString kTokensMimeType;

signals:
    void tokensChanged();

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void inputMethodEvent(QInputMethodEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;
    // Copy and paste (keys, the middle button, drops): tokens travel as tokens within the program
    // and as their typed form ("from: smith") elsewhere; a paste inserts copied tokens or the
    // plain text, on one line, and nothing for anything else (an empty clipboard included).
    QMimeData *createMimeDataFromSelection() const override;
    bool canInsertFromMimeData(const QMimeData *source) const override;
    void insertFromMimeData(const QMimeData *source) override;

private:
    void checkForChangeInTokens();
    void insertToken(QTextCursor &cursor, int tag, const QString &text);
    // How many more characters of text fit once the selection is replaced.
    int room() const;

    QList<std::pair<int, QString>> m_lastTokens;
    QString m_lastRemainder;
    QTimer *m_typing;
};
