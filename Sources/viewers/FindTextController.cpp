// FindTextController.cpp: the find bar. See FindTextController.h.
#include "FindTextController.h"

#include "ApplicationShell.h"
#include "HelperClass.h"
#include "LocalizedStrings.h"
#include "SymbolView.h"
#include "SystemLook.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QToolButton>
#include <QWebEngineFindTextResult>
#include <QWebEnginePage>
#include <QWebEngineScript>
#include <QWebEngineView>

namespace
{

QString localized(const char *key)
{
    return platform::localizedString(QString::fromUtf8(key));
}

// Fixed, and split by the layout margins: 3 above and 2 below leave 25 pixels for the controls.
// The line that paintEvent() draws falls within the top 3.
constexpr int kBarHeight = 30;

} // namespace

// ---- SpecialSearchField ----

SpecialSearchField::SpecialSearchField(QWidget *parent) : QLineEdit(parent)
{
    setAllowFocus(false);
}

// Changing the policy does not take away a focus already held, so a refusal also clears it. That
// loss runs through focusOutEvent() and focusLost, which ends a pending edit in the bar.
void SpecialSearchField::setAllowFocus(bool allow)
{
    m_allowFocus = allow;
    setFocusPolicy(allow ? Qt::StrongFocus : Qt::NoFocus);
    if (!allow && hasFocus())
        clearFocus();
}

void SpecialSearchField::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Escape) {
        emit escapePressed();
        event->accept();
        return;
    }
    QLineEdit::keyPressEvent(event);
}

void SpecialSearchField::focusOutEvent(QFocusEvent *event)
{
    QLineEdit::focusOutEvent(event);
    emit focusLost();
}

// ---- FindTextController ----

FindTextController::FindTextController(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("findTextPanel"));
    setFixedHeight(kBarHeight);
    m_field = new SpecialSearchField(this);
    m_field->setObjectName(QStringLiteral("findSearchField"));
    m_field->setPlaceholderText(localized("Find"));
    m_field->setClearButtonEnabled(true);
    helpers::nameClearButton(m_field);
    m_field->setMinimumWidth(180);
    m_prev = new QToolButton(this);
    m_prev->setObjectName(QStringLiteral("findPrevious"));
    m_prev->setArrowType(Qt::UpArrow);
    m_prev->setToolTip(localized("Previous"));
    m_prev->setAccessibleName(m_prev->toolTip());
    m_next = new QToolButton(this);
    m_next->setObjectName(QStringLiteral("findNext"));
    m_next->setArrowType(Qt::DownArrow);
    m_next->setToolTip(localized("Next"));
    m_next->setAccessibleName(m_next->toolTip());
    m_label = new QLabel(this);
    m_label->setObjectName(QStringLiteral("matchResultsLabel"));
    m_label->setTextFormat(Qt::PlainText);
    m_done = new QToolButton(this);
    m_done->setObjectName(QStringLiteral("findDone"));
    m_done->setText(localized("Done"));

    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(8, 3, 8, 2);
    layout->setSpacing(4);
    layout->addWidget(m_field);
    layout->addWidget(m_prev);
    layout->addWidget(m_next);
    layout->addWidget(m_label, 1);
    layout->addWidget(m_done);

    connect(m_field, &QLineEdit::textEdited, this, &FindTextController::searchFieldChanged);
    connect(m_field, &QLineEdit::returnPressed, this, &FindTextController::returnPressed);
    // Leaving the field ends an edit: the next Return searches on.
    connect(m_field, &SpecialSearchField::focusLost, this, [this] { m_textChanged = false; });
    connect(m_field, &SpecialSearchField::escapePressed, this, [this] {
        resetPanel();
        hidePanel();
    });
    connect(m_prev, &QToolButton::clicked, this, [this] { prevNextHit(false); });
    connect(m_next, &QToolButton::clicked, this, [this] { prevNextHit(true); });
    connect(m_done, &QToolButton::clicked, this, &FindTextController::doneHit);
    // An explicit hide() stays in force when the parent is shown later, and panelIsHidden() reads
    // that same state.
    hide();
}

// The view is not owned and may be null, which detaches the bar. The old view's connections are
// cut first, or its page loads would go on clearing the wrap base of the new one.
void FindTextController::setWebView(QWebEngineView *view)
{
    if (m_webView)
        disconnect(m_webView, nullptr, this, nullptr);
    m_webView = view;
    if (view) {
        // A new page: the matches of the old one are no base for telling a wrap.
        connect(view, &QWebEngineView::loadStarted, this, [this] { m_haveLast = false; });
    }
    m_haveLast = false;
}

void FindTextController::setWrapSymbols(SymbolView *up, SymbolView *down)
{
    m_wrapUp = up;
    m_wrapDown = down;
}

void FindTextController::focusField()
{
    m_field->setFocus(Qt::OtherFocusReason);
    m_field->end(false);
}

void FindTextController::performTextFinderAction()
{
    // Showing comes first: until then the field is hidden and refuses the focus.
    showPanel();
    focusField();
}

void FindTextController::showPanel()
{
    show();
    m_field->setAllowFocus(true);
}

// The field lets go of the focus while the bar is still visible; otherwise Qt would pass it to the
// next widget in the tab order on hide(). The item list is offered the focus after that.
void FindTextController::hidePanel()
{
    m_field->setAllowFocus(false);
    hide();
    yieldFocusToTableView();
}

bool FindTextController::panelIsHidden() const
{
    return isHidden();
}

void FindTextController::yieldFocusToTableView()
{
    QWidget *bar = window();
    QWidget *focusWindow = QApplication::focusWidget() ? QApplication::focusWidget()->window() : nullptr;
    // Focus in another window stays there. With no focus widget at all, as after the field has
    // cleared its own, the code goes on.
    if (focusWindow && focusWindow != bar)
        return;
    if (!HelperClass::isMainWindow(bar))
        return;
    HelperClass::appDelegate()->focusItemList();
}

bool FindTextController::searchNowForward(bool forward, bool retainFocus)
{
    if (panelIsHidden()) {
        performTextFinderAction();
        return false;
    }
    startSearch(forward, false);
    if (retainFocus)
        focusField();
    return true;
}

void FindTextController::searchFieldChanged()
{
    m_textChanged = true;
    m_haveLast = false;
    startSearch(true, true);
    focusField();
}

// With 5 matches, typing makes match 1 active, the first Return clears the flag and the second
// goes to match 2. An empty field starts nothing.
void FindTextController::returnPressed()
{
    if (m_textChanged) {
        // The typing already searched: this Return only ends the edit.
        m_textChanged = false;
        return;
    }
    if (!m_field->text().isEmpty())
        searchNowForward(true, true);
}

void FindTextController::prevNextHit(bool next)
{
    searchNowForward(next, false);
}

void FindTextController::doneHit()
{
    resetPanel();
}

// The order matters: the search from the top starts first and also puts the focus in the field, so
// that hidePanel() then clears it and focusLost resets m_textChanged. The answer arrives with the
// bar hidden, which is how answered() knows to remove the highlights.
void FindTextController::resetPanel()
{
    searchFieldChanged();
    setMatchCount(0);
    hidePanel();
}

// Two routes lead to findText(): a step goes there directly and continues from the active match, a
// new text goes through a script that clears the selection. Both carry the serial and end in
// answered().
void FindTextController::startSearch(bool forward, bool fromTop)
{
    // Raised even when there is nothing to search for, so an answer still under way for an earlier
    // text is dropped.
    const quint64 serial = ++m_serial;
    QWebEnginePage *page = m_webView ? m_webView->page() : nullptr;
    const QString text = m_field->text();
    if (!page || text.isEmpty()) {
        if (page)
            page->findText(QString()); // ends the engine's search and its highlights
        m_haveLast = false;
        setMatchCount(0);
        return;
    }
    QPointer<FindTextController> self(this);
    const auto find = [self, serial, text, forward](QWebEnginePage *page) {
        const QWebEnginePage::FindFlags flags =
            forward ? QWebEnginePage::FindFlags() : QWebEnginePage::FindBackward;
        page->findText(text, flags, [self, serial, text, forward](const QWebEngineFindTextResult &r) {
            if (!self)
                return;
            FindResult result;
            result.text = text;
            result.forward = forward;
            result.matchCount = r.numberOfMatches();
            result.activeMatch = r.activeMatch();
            result.found = result.matchCount > 0;
            self->answered(serial, result);
        });
    };
    if (!fromTop) {
        find(page);
        return;
    }
    // A new text searches from the top: the engine would go on from the page's selection (the
    // previous text's active match), so that is cleared first.
    page->findText(QString());
    QPointer<QWebEnginePage> guardedPage(page);
    // The application world keeps the script apart from the page's own scripts while it still
    // works on the same document selection.
    page->runJavaScript(QStringLiteral("window.getSelection().removeAllRanges();"),
                        QWebEngineScript::ApplicationWorld,
                        [self, serial, guardedPage, find](const QVariant &) {
                            // Quick typing can start several of these scripts; the serial lets
                            // just the newest go on to search.
                            if (self && guardedPage && serial == self->m_serial)
                                find(guardedPage);
                        });
}

// With 5 matches, forwards 5 to 1 and backwards 1 to 5 are wraps, 4 to 5 is not. A differing count
// can mean the page changed between the answers. Fewer than 2 matches are ruled out since a lone
// match would go from 1 to 1 and pass the test.
bool FindTextController::isWrap(const FindResult &previous, const FindResult &answer)
{
    if (previous.text != answer.text || previous.matchCount != answer.matchCount || answer.matchCount < 2)
        return false;
    return answer.forward ? previous.activeMatch == previous.matchCount && answer.activeMatch == 1
                          : previous.activeMatch == 1 && answer.activeMatch == answer.matchCount;
}

void FindTextController::answered(quint64 serial, const FindResult &answer)
{
    if (serial != m_serial)
        return; // a newer search replaced this one
    if (panelIsHidden() && m_webView) {
        // The search of Done: the first match stays selected, the highlights of the others go.
        m_webView->page()->findText(QString());
    }
    FindResult result = answer;
    // Compared before m_last is overwritten, as the answer needs its predecessor. The first answer
    // after a new text or page has none.
    result.wrapped = m_haveLast && isWrap(m_last, answer);
    m_last = result;
    m_haveLast = true;
    if (result.wrapped) {
        SymbolView *shown = result.forward ? m_wrapDown : m_wrapUp;
        SymbolView *other = result.forward ? m_wrapUp : m_wrapDown;
        if (other)
            other->hide();
        if (shown) {
            shown->show();
            shown->raise();
            shown->blink();
        }
    }
    setMatchCount(result.matchCount);
    // Emitted last, so a slot that reads lastResult() or matchCount() sees this answer.
    emit searchFinished(result);
}

void FindTextController::setMatchCount(int count)
{
    m_matchCount = count;
    updateResults();
}

void FindTextController::updateResults()
{
    // The field's text turns red while nothing matches (the label colour otherwise, also in a
    // dark palette).
    const bool noMatch = !m_field->text().isEmpty() && m_matchCount < 1;
    // An empty field is not a failed search: it clears the label and keeps the normal colour,
    // though the count is 0.
    m_label->setText(noMatch ? localized("No matches found") : QString());
    helpers::setTextColor(m_field, noMatch ? helpers::systemRedColor() : helpers::labelColor(palette()));
}

void FindTextController::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.fillRect(rect(), helpers::windowBackgroundColor(palette()));
    painter.fillRect(QRect(0, 0, width(), 1), Qt::black); // the line along the top edge
}
