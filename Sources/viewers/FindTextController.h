// FindTextController.h: the find bar under a message's body: a search field, previous / next,
// Done and a "No matches found" label. It finds text in a web view case-insensitively, forwards and
// backwards, and flashes a wrap-around symbol when a search goes on from the other end of the page.
//
// Usage (the message viewer): make one, hand it the web view and the two wrap symbols, put it in
// the layout; it starts hidden. performTextFinderAction() shows it with the field focused;
// searchNowForward() is find next / previous (it only shows the bar while it is hidden).
//
// The web engine answers a search later and wraps by itself. Each answer becomes a FindResult
// (found, the number of matches, the active match) delivered by searchFinished(); an answer to a
// search that a newer one replaced is dropped. A wrap is told from the active match: forwards from
// the last match to the first, backwards from the first to the last, with the same text on the
// same page. A new search text starts from the top of the page and never counts as a wrap, nor
// does a search with a single match.
//
// GUI thread only.
#pragma once

#include "SymbolView.h"

#include <QLineEdit>
#include <QPointer>
#include <QWebEngineView>
#include <QWidget>

class QLabel;
class QToolButton;

// The bar's search field: it refuses the focus while the bar is hidden (allowFocus false).
class SpecialSearchField : public QLineEdit
{
    Q_OBJECT

public:
    explicit SpecialSearchField(QWidget *parent = nullptr);
    bool allowFocus() const { return m_allowFocus; }
    void setAllowFocus(bool allow);

signals:
    void escapePressed();
    void focusLost();

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;

private:
    bool m_allowFocus = false;
};

class FindTextController : public QWidget
{
    Q_OBJECT

public:
    struct FindResult {
        QString text;
        bool forward = true;
        bool found = false;
        int matchCount = 0;  // matches on the page
        int activeMatch = 0; // 1-based, 0 when none
        bool wrapped = false;
    };

    explicit FindTextController(QWidget *parent = nullptr);

    void setWebView(QWebEngineView *view);
    QWebEngineView *webView() const { return m_webView; }
    // `up` flashes when a backward search wraps, `down` when a forward one does.
    void setWrapSymbols(SymbolView *up, SymbolView *down);
    SymbolView *wrapUpSymbol() const { return m_wrapUp; }
    SymbolView *wrapDownSymbol() const { return m_wrapDown; }

    SpecialSearchField *searchField() const { return m_field; }
    QLabel *matchResultsLabel() const { return m_label; }

    // Shows the bar and focuses its field, the insertion point at the end.
    void performTextFinderAction();
    // While the bar is hidden: shows it, focuses the field and answers false (no search).
    // Otherwise starts a search for the field's text (answered by searchFinished) and answers true;
    // with `retainFocus` the field keeps the focus.
    bool searchNowForward(bool forward, bool retainFocus);

    void showPanel();
    void hidePanel();
    bool panelIsHidden() const;
    // Done: the first match from the top is selected again, the count cleared, the bar hidden.
    void resetPanel();

    // The matches of the last answered search (0 after a failed one); shown by the label.
    int matchCount() const { return m_matchCount; }
    void setMatchCount(int count);
    void updateResults();
    const FindResult &lastResult() const { return m_last; }

    // Hands the focus back to the item table when the bar sits in the main window.
    void yieldFocusToTableView();

    // What wrap to signal for an answer: `previous` is the answer before it (same text, same page).
    static bool isWrap(const FindResult &previous, const FindResult &answer);

signals:
    void searchFinished(const FindTextController::FindResult &result);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void searchFieldChanged();
    void returnPressed();
    void prevNextHit(bool next);
    void doneHit();
    void focusField();
    // Runs a search; with `fromTop` the page's selection is cleared first (a new text).
    void startSearch(bool forward, bool fromTop);
    void answered(quint64 serial, const FindResult &result);

    SpecialSearchField *m_field = nullptr;
    QToolButton *m_prev = nullptr;
    QToolButton *m_next = nullptr;
    QToolButton *m_done = nullptr;
    QLabel *m_label = nullptr;
    QPointer<QWebEngineView> m_webView;
    QPointer<SymbolView> m_wrapUp;
    QPointer<SymbolView> m_wrapDown;
    int m_matchCount = 0;
    bool m_textChanged = false;
    quint64 m_serial = 0; // the newest search; older answers are dropped
    FindResult m_last;    // the newest answer, the base of the wrap test
    bool m_haveLast = false;
};

Q_DECLARE_METATYPE(FindTextController::FindResult)
