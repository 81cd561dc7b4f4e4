// The search token field and the search scope bar, driven with keys and clicks.
#include "Alerts.h"
#include "PSTPreferencesController.h"
#include "ScopeBarViewController.h"
#include "SearchTokenField.h"
#include "WidgetTesting.h"

#include <QApplication>
#include <QClipboard>
#include <QImage>
#include <QInputMethodEvent>
#include <QMimeData>
#include <QMenu>
#include <QSignalSpy>
#include <QTest>
#include <QTextDocument>
#include <QToolButton>

#include <gtest/gtest.h>

#include <functional>

namespace
{

using qtsupport::waitFor;
using T = TokenQueryParams;

PSTPreferencesController *prefs()
{
    return PSTPreferencesController::sharedController();
}

// Shows `field` `width` points wide, as the toolbar holds it; false when it never appears.
bool shown(SearchTokenField &field, int width = 400)
{
    field.resize(width, 26);
    field.show();
    return QTest::qWaitForWindowExposed(&field);
}

TEST(SearchTokenFieldTest, PrefixesAndFieldCodes)
{
    prefs()->setLastSearchFieldTag(1);
    const struct {
        const char *typed;
        int tag;
        const char *text;
    } cases[] = {
        {"from: smith", 2, "smith"},
        {"  FROM:   smith  ", 2, "smith"},
        {"to:ann", 3, "ann"},
        {"Cc: ann", 3, "ann"},
        {"bcc:ann", 3, "ann"},
        {"recipient:ann", 3, "ann"},
        {"subject:", 4, ""},
        {"body: red blue", 5, "red blue"},
        {"attachment:plan", 6, "plan"},
        {"any: x", 1, "x"},
        {"  plain words ", 1, "plain words"},
        {"fromage", 1, "fromage"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.typed);
        const auto [tag, text] = SearchTokenField::tagAndTextForString(QString::fromUtf8(c.typed));
        EXPECT_EQ(tag, c.tag);
        EXPECT_EQ(text, QString::fromUtf8(c.text));
    }
    // Menu tags and field codes differ for From and Recipient.
    const std::pair<int, qint64> codes[] = {{1, T::Any},     {2, T::From}, {3, T::Recipient},
                                            {4, T::Subject}, {5, T::Body}, {6, T::Attachment}};
    for (const auto &[tag, code] : codes)
        EXPECT_EQ(SearchTokenField::fieldForTag(tag), code) << tag;
    prefs()->setLastSearchFieldTag(4);
    EXPECT_EQ(SearchTokenField::fieldForTag(0), T::Subject);
    EXPECT_EQ(SearchTokenField::tagAndTextForString(QStringLiteral("words")).first, 4);
    prefs()->setLastSearchFieldTag(1);
}

TEST(SearchTokenFieldTest, TypingMakesTokensThatCanBeSelectedChangedAndDeleted)
{
    prefs()->setLastSearchFieldTag(1);
    SearchTokenField field;
    ASSERT_TRUE(shown(field));
    SearchTokenTextView *view = field.tokenView();
    view->setTypingDelay(10);
    QSignalSpy changed(&field, &SearchTokenField::tokensChanged);
    EXPECT_FALSE(field.clearButton()->isVisible());

    QTest::keyClicks(view, QStringLiteral("from: smith"));
    // Typed text already counts, after the pause in the typing.
    ASSERT_TRUE(waitFor([&] { return !changed.isEmpty(); }));
    EXPECT_EQ(field.tokenContents().size(), 1);
    EXPECT_TRUE(field.clearButton()->isVisible());
    QTest::keyClick(view, Qt::Key_Return);
    ASSERT_EQ(view->tokens().size(), 1);
    EXPECT_EQ(view->tokens().first(), (std::pair<int, QString>{2, QStringLiteral("smith")}));
    EXPECT_EQ(prefs()->lastSearchFieldTag(), 2); // taken from the typed prefix
    ASSERT_EQ(field.tokenContents().size(), 1);
    EXPECT_EQ(field.tokenContents().first(), (T{"smith", T::From}));

    // Text without a prefix takes the field used last.
    QTest::keyClicks(view, QStringLiteral("red"));
    QTest::keyClick(view, Qt::Key_Enter);
    ASSERT_EQ(field.tokenContents().size(), 2);
    EXPECT_EQ(field.tokenContents().last(), (T{"red", T::From}));
    qtsupport::grab(&field, QStringLiteral("search-token-field"));

    // Changing a token's field restarts the search; choosing the same field changes nothing.
    changed.clear();
    view->setTokenTag(1, 4);
    EXPECT_EQ(changed.size(), 1);
    EXPECT_EQ(field.tokenContents().last(), (T{"red", T::Subject}));
    view->setTokenTag(1, 4);
    EXPECT_EQ(changed.size(), 1);

    // A click on the text half of the first token selects it; Delete removes it.
    bool onLeft = true;
    const QRect first = view->cursorRect(QTextCursor(view->document()));
    QPoint textHalf;
    for (int x = first.x(); x < view->viewport()->width(); ++x) {
        if (view->tokenAt(QPoint(x, first.center().y()), &onLeft) == 0 && !onLeft) {
            textHalf = QPoint(x + 4, first.center().y());
            break;
        }
    }
    ASSERT_FALSE(textHalf.isNull());
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, textHalf);
    EXPECT_EQ(view->textCursor().selectionStart(), 0);
    EXPECT_EQ(view->textCursor().selectionEnd(), 1);
    changed.clear();
    QTest::keyClick(view, Qt::Key_Delete);
    EXPECT_EQ(changed.size(), 1);
    ASSERT_EQ(field.tokenContents().size(), 1);
    EXPECT_EQ(field.tokenContents().first(), (T{"red", T::Subject}));

    // The clear button empties the field and ends the search.
    changed.clear();
    QTest::mouseClick(field.clearButton(), Qt::LeftButton);
    EXPECT_TRUE(field.tokenContents().isEmpty());
    EXPECT_GE(changed.size(), 1);
    EXPECT_FALSE(field.clearButton()->isVisible());
    prefs()->setLastSearchFieldTag(1);
}

// A click on the left half of a token opens its field menu: a menu that paints its own
// background (not the see-through one of the token view it belongs to), whose entries read as
// text and change the token's field.
TEST(SearchTokenFieldTest, TheTokenMenuIsAReadableMenu)
{
    prefs()->setLastSearchFieldTag(1);
    SearchTokenField field;
    ASSERT_TRUE(shown(field));
    SearchTokenTextView *view = field.tokenView();
    QTest::keyClicks(view, QStringLiteral("red"));
    QTest::keyClick(view, Qt::Key_Return);
    ASSERT_EQ(view->tokens().size(), 1);

    const QRect first = view->cursorRect(QTextCursor(view->document()));
    QPoint leftHalf;
    bool onLeft = false;
    for (int x = 0; x < view->viewport()->width() && leftHalf.isNull(); ++x) {
        if (view->tokenAt(QPoint(x, first.center().y()), &onLeft) == 0 && onLeft)
            leftHalf = QPoint(x + 2, first.center().y());
    }
    ASSERT_FALSE(leftHalf.isNull());
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, leftHalf);
    QMenu *menu = nullptr;
    ASSERT_TRUE(waitFor([&] {
        menu = qobject_cast<QMenu *>(QApplication::activePopupWidget());
        return menu && menu->isVisible();
    }));
    EXPECT_EQ(menu->objectName(), QStringLiteral("searchTokenFieldMenu"));
    QStringList titles;
    for (QAction *action : menu->actions())
        titles << action->text();
    EXPECT_EQ(titles, (QStringList{"Any", "From", "Recipient", "Subject", "Body", "Attachment"}));

    // Drawn over magenta without the window's own background: nothing of the magenta shows
    // through, and each entry has text in the menu's text colour.
    QImage shot(menu->size(), QImage::Format_ARGB32);
    shot.fill(Qt::magenta);
    menu->render(&shot, QPoint(), QRegion(), QWidget::DrawChildren);
    qtsupport::keepShot(shot, QStringLiteral("search-token-menu"));
    EXPECT_EQ(qtsupport::countNear(shot, Qt::magenta, QRectF(shot.rect()), 40), 0);
    const QColor text = menu->palette().color(QPalette::Text);
    for (QAction *action : menu->actions()) {
        SCOPED_TRACE(action->text().toStdString());
        EXPECT_GT(qtsupport::countNear(shot, text, QRectF(menu->actionGeometry(action)), 80), 5);
    }

    QAction *subject = menu->actions().value(3);
    ASSERT_TRUE(subject);
    QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(subject).center());
    EXPECT_EQ(view->tokens().first(), (std::pair<int, QString>{4, QStringLiteral("red")}));
    prefs()->setLastSearchFieldTag(1);
}

// The field menu of a token opens below that token, at its left end: for the second token of
// two, not at the first one nor at the token's right end.
TEST(SearchTokenFieldTest, TheTokenMenuOpensBelowItsToken)
{
    prefs()->setLastSearchFieldTag(1);
    SearchTokenField field;
    field.move(40, 40);
    ASSERT_TRUE(shown(field, 500));
    SearchTokenTextView *view = field.tokenView();
    for (const char *text : {"red", "blue"}) {
        QTest::keyClicks(view, QString::fromLatin1(text));
        QTest::keyClick(view, Qt::Key_Return);
    }
    ASSERT_EQ(view->tokens().size(), 2);
    const QRect first = view->tokenRect(0), second = view->tokenRect(1);
    ASSERT_FALSE(second.isEmpty());
    EXPECT_GE(second.left(), first.right());
    EXPECT_EQ(view->tokenRect(2), QRect()) << "past the last token";

    bool onLeft = false;
    const QPoint leftHalf(second.left() + 4, second.center().y());
    ASSERT_EQ(view->tokenAt(leftHalf, &onLeft), 1);
    ASSERT_TRUE(onLeft);
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, leftHalf);
    QMenu *menu = nullptr;
    ASSERT_TRUE(waitFor([&] {
        menu = qobject_cast<QMenu *>(QApplication::activePopupWidget());
        return menu && menu->isVisible();
    }));
    const QPoint tokenBottomLeft = view->viewport()->mapToGlobal(QPoint(second.left(), second.bottom() + 1));
    EXPECT_EQ(menu->geometry().topLeft(), tokenBottomLeft + QPoint(0, 5));
    EXPECT_EQ(menu->geometry().topLeft(), view->tokenMenuPosition(1));
    menu->close();
    prefs()->setLastSearchFieldTag(1);
}

TEST(SearchTokenFieldTest, OperandAndDisabledSearch)
{
    prefs()->setSearchWithOROperand(false);
    SearchTokenField field;
    QSignalSpy operand(&field, &SearchTokenField::searchOperandChanged);
    field.changedOperand(false);
    EXPECT_TRUE(operand.isEmpty());
    field.changedOperand(true);
    EXPECT_EQ(operand.size(), 1);
    EXPECT_TRUE(prefs()->searchWithOROperand());
    field.changedOperand(false);
    EXPECT_FALSE(prefs()->searchWithOROperand());

    platform::ScopedRecordingAlerts alerts;
    field.resize(300, 26);
    field.setSearchDisabled(true);
    field.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&field));
    QTest::mouseClick(&field, Qt::LeftButton, {}, QPoint(150, 13));
    ASSERT_EQ(alerts.alerts().size(), 1);
    EXPECT_EQ(alerts.alerts().first().message, QStringLiteral("Search is not available"));
    EXPECT_FALSE(field.tokenView()->isVisible());
}

// Ctrl+V and Shift+Insert paste the clipboard's plain text (on one line) or the tokens copied
// from the field, and nothing for a clipboard with no text: an empty one (a new desktop session's,
// which offers no format at all), an image, HTML without text.
TEST(SearchTokenFieldTest, PasteTakesPlainTextOrCopiedTokensAndNothingElse)
{
    prefs()->setLastSearchFieldTag(1);
    SearchTokenField field;
    ASSERT_TRUE(shown(field));
    SearchTokenTextView *view = field.tokenView();
    view->setTypingDelay(10);
    QClipboard *clipboard = QGuiApplication::clipboard();
    const auto textData = [](const QString &text) {
        auto *data = new QMimeData;
        data->setText(text);
        return data;
    };
    const auto imageData = [] {
        auto *data = new QMimeData;
        data->setImageData(QImage(4, 4, QImage::Format_RGB32));
        return data;
    };
    const auto htmlData = [] {
        auto *data = new QMimeData;
        data->setData(QStringLiteral("text/html"), QByteArrayLiteral("<b></b>"));
        return data;
    };
    const struct {
        const char *name;
        std::function<QMimeData *()> clipboard;
        QString plain; // what the field holds after the paste
    } cases[] = {
        {"empty", [] { return new QMimeData; }, QString()},
        {"image", imageData, QString()},
        {"html without text", htmlData, QString()},
        {"text", [&] { return textData(QStringLiteral("from: smith")); }, QStringLiteral("from: smith")},
        {"lines", [&] { return textData(QStringLiteral("red\nblue\tgreen\r\n")); },
         QStringLiteral("red blue green  ")},
        {"token characters as text",
         [&] { return textData(QString(QChar::ObjectReplacementCharacter) + "x"); }, QStringLiteral("x")},
    };
    for (const QKeyCombination keys : {QKeyCombination(Qt::ControlModifier, Qt::Key_V),
                                       QKeyCombination(Qt::ShiftModifier, Qt::Key_Insert)}) {
        for (const auto &c : cases) {
            SCOPED_TRACE(c.name);
            field.clearField();
            clipboard->setMimeData(c.clipboard());
            view->setFocus();
            QTest::keyClick(view, keys.key(), keys.keyboardModifiers());
            EXPECT_EQ(view->toPlainText(), c.plain);
            EXPECT_TRUE(view->tokens().isEmpty());
        }
    }
    // Pasted text takes part in the search and becomes a token as typed text does.
    QSignalSpy changed(&field, &SearchTokenField::tokensChanged);
    field.clearField();
    clipboard->setText(QStringLiteral("subject: plan"));
    QTest::keyClick(view, Qt::Key_V, Qt::ControlModifier);
    ASSERT_TRUE(waitFor([&] { return !field.tokenContents().isEmpty(); }));
    QTest::keyClick(view, Qt::Key_Return);
    ASSERT_EQ(view->tokens(), (QList<std::pair<int, QString>>{{4, QStringLiteral("plan")}}));

    // Copied tokens come back as tokens (with the text between them); elsewhere they read as typed.
    QTest::keyClicks(view, QStringLiteral("red"));
    view->selectAll();
    QTest::keyClick(view, Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(clipboard->text(), QStringLiteral("subject: plan red"));
    field.clearField();
    QTest::keyClick(view, Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ(view->tokens(), (QList<std::pair<int, QString>>{{4, QStringLiteral("plan")}}));
    EXPECT_EQ(view->plainRemainder(), QStringLiteral("red"));
    EXPECT_EQ(field.tokenContents(), (QList<T>{{"plan", T::Subject}, {"red", T::Subject}}));
    // Damaged copied tokens fall back to the text.
    auto *bad = new QMimeData;
    bad->setData(SearchTokenTextView::kTokensMimeType, QByteArrayLiteral("[{\"tag\": 9}] not json"));
    bad->setText(QStringLiteral("blue"));
    clipboard->setMimeData(bad);
    field.clearField();
    QTest::keyClick(view, Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ(view->toPlainText(), QStringLiteral("blue"));

    // A disabled field takes nothing.
    field.clearField();
    field.setFieldDisabled(true);
    clipboard->setText(QStringLiteral("green"));
    QTest::keyClick(view, Qt::Key_V, Qt::ControlModifier);
    EXPECT_TRUE(view->toPlainText().isEmpty());
    field.setFieldDisabled(false);
    clipboard->clear();
    prefs()->setLastSearchFieldTag(1);
}

// The field holds a bounded amount of text, so that any paste answers at once: a million pasted
// characters give the field's first kMaxTextLength of them, Return makes those one token, and a
// full field takes no more, from the keys or from copied tokens.
TEST(SearchTokenFieldTest, AHugePasteKeepsWhatTheFieldHolds)
{
    prefs()->setLastSearchFieldTag(1);
    SearchTokenField field;
    ASSERT_TRUE(shown(field));
    SearchTokenTextView *view = field.tokenView();
    view->setTypingDelay(10);
    constexpr int kMax = SearchTokenTextView::kMaxTextLength;
    QString huge = QStringLiteral("subject: ");
    while (huge.size() < 1000000)
        huge += QStringLiteral("plan\nred ");
    QClipboard *clipboard = QGuiApplication::clipboard();
    clipboard->setText(huge);
    view->setFocus();
    QTest::keyClick(view, Qt::Key_V, Qt::ControlModifier);
    QString held = huge.left(kMax);
    held.replace(u'\n', u' ');
    EXPECT_EQ(view->toPlainText(), held);
    EXPECT_EQ(view->textLength(), kMax);
    QTest::keyClicks(view, QStringLiteral("xyz")); // full: nothing is typed
    EXPECT_EQ(view->toPlainText(), held);
    {
        QInputMethodEvent committed; // nor by an input method
        committed.setCommitString(QStringLiteral("xyz"));
        QCoreApplication::sendEvent(view, &committed);
        EXPECT_EQ(view->toPlainText(), held);
    }

    QTest::keyClick(view, Qt::Key_Return);
    const QString token = held.mid(9).trimmed(); // after "subject: "
    ASSERT_EQ(view->tokens(), (QList<std::pair<int, QString>>{{4, token}}));
    ASSERT_TRUE(waitFor([&] { return field.tokenContents() == QList<T>{{token, T::Subject}}; }));
    // The token draws, what that queued runs, and the field takes what is still free of a second paste.
    field.grab();
    QCoreApplication::processEvents();
    QTest::keyClick(view, Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ(view->textLength(), kMax);
    EXPECT_EQ(view->plainRemainder(), huge.left(kMax - int(token.size())).replace(u'\n', u' ').trimmed());

    // Copied tokens fill what is free and drop the rest; a copy too large to read gives its text.
    const auto tokensData = [](const QByteArray &json, const QString &text) {
        auto *data = new QMimeData;
        data->setData(SearchTokenTextView::kTokensMimeType, json);
        data->setText(text);
        return data;
    };
    field.clearField();
    const QByteArray three = QStringLiteral("[{\"tag\": 2, \"text\": \"%1\"}, {\"tag\": 3, \"text\": \"%2\"},"
                                            " {\"tag\": 4, \"text\": \"c\"}]")
                                 .arg(QString(600, u'a'), QString(600, u'b'))
                                 .toUtf8();
    clipboard->setMimeData(tokensData(three, QStringLiteral("unused")));
    QTest::keyClick(view, Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ(view->tokens(),
              (QList<std::pair<int, QString>>{{2, QString(600, u'a')}, {3, QString(kMax - 600, u'b')}}));
    EXPECT_EQ(view->textLength(), kMax);
    field.clearField();
    QByteArray many = "[";
    for (int i = 0; i < 20000; ++i)
        many += "{\"tag\": 2, \"text\": \"x\"},";
    many += "{\"tag\": 2, \"text\": \"x\"}]";
    clipboard->setMimeData(tokensData(many, QStringLiteral("plain")));
    QTest::keyClick(view, Qt::Key_V, Qt::ControlModifier);
    EXPECT_TRUE(view->tokens().isEmpty());
    EXPECT_EQ(view->toPlainText(), QStringLiteral("plain"));
    field.clearField();
    // A character of two 16-bit units at the bound is not cut in half.
    clipboard->setText(QString(kMax - 1, u'a') + QString::fromUcs4(U"\U0001F600"));
    QTest::keyClick(view, Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ(view->toPlainText(), QString(kMax - 1, u'a'));
    QInputMethodEvent emoji;
    emoji.setCommitString(QString::fromUcs4(U"\U0001F600"));
    QCoreApplication::sendEvent(view, &emoji);
    EXPECT_EQ(view->toPlainText(), QString(kMax - 1, u'a'));
    field.clearField();
    clipboard->clear();
    prefs()->setLastSearchFieldTag(1);
}

TEST(ScopeBarTest, FolderScopesComeBackAndTheStoredChoiceStays)
{
    prefs()->setSearchScopeBarSelection(1);
    ScopeBarViewController bar;
    QSignalSpy scope(&bar, &ScopeBarViewController::scopeChanged);
    // No folder loaded: all files, folder scopes disabled, the stored choice kept.
    EXPECT_TRUE(bar.searchAllFiles());
    EXPECT_FALSE(bar.btRecursiveFolder()->isEnabled());
    EXPECT_EQ(prefs()->searchScopeBarSelection(), 1);

    bar.setSelectedFolder(QStringLiteral("Inbox"));
    EXPECT_TRUE(bar.searchFolderRecursive());
    EXPECT_EQ(bar.btRecursiveFolder()->text(), QStringLiteral("Inbox + subfolders"));
    EXPECT_EQ(bar.selectedFolder(), QStringLiteral("Inbox"));
    EXPECT_EQ(scope.size(), 1);

    QTest::mouseClick(bar.btNonRecursiveFolder(), Qt::LeftButton);
    EXPECT_EQ(prefs()->searchScopeBarSelection(), 2);
    EXPECT_EQ(bar.searchSelection(), 2);
    bar.setSelectedFolder(QString());
    EXPECT_EQ(bar.searchSelection(), 0);
    EXPECT_EQ(prefs()->searchScopeBarSelection(), 2);
    bar.setSelectedFolder(QStringLiteral("Sent"));
    EXPECT_EQ(bar.searchSelection(), 2);

    // Stop: the indicator and the button go, the delegate is told.
    bar.setHidden(false, true);
    bar.show();
    bar.setSearchRunning(true);
    EXPECT_TRUE(bar.btStop()->isVisible());
    qtsupport::grab(&bar, QStringLiteral("search-scope-bar"));
    QSignalSpy stop(&bar, &ScopeBarViewController::stopPressed);
    QTest::mouseClick(bar.btStop(), Qt::LeftButton);
    EXPECT_EQ(stop.size(), 1);
    EXPECT_FALSE(bar.btStop()->isVisible());
    bar.setHidden(false, true);
    EXPECT_FALSE(bar.isScopebarHidden());
    bar.setHidden(true, false);
    bar.setHidden(true, false);
    EXPECT_TRUE(bar.isScopebarHidden());
    prefs()->setSearchScopeBarSelection(0);
}

} // namespace
