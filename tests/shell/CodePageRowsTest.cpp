// CodePageRowsTest.cpp: the list rows and the message header of mail stored in 8-bit code pages
// (the table of tests/support/CodePageCases.h), in the running application: the folders in the
// outline, each row's sender, subject and body preview, and, once the message is selected, the
// subject of its header and the text of its page, read as written.
#include "ApplicationHarness.h"
#include "CodePageCases.h"
#include "ItemListModel.h"
#include "MainContentController.h"
#include "MessageBodyWebview.h"
#include "MessageCell.h"
#include "MessageHeaderView.h"
#include "OutlineTesting.h"
#include "PSTItem.h"
#include "PSTPreferencesController.h"
#include "WidgetTesting.h"

#include <QFile>

#include <gtest/gtest.h>

#include <algorithm>

namespace pf = pstfixture;
namespace cp = pstfixture::codepages;
using namespace outlinetesting;
using qtsupport::waitFor;

namespace
{

// The subjects the header shows.
QStringList headerSubjects(const MessageHeaderView *header)
{
    QStringList out;
    for (const HeaderItem &i : header->currentLayout().items)
        if (i.kind == HeaderItem::Subject)
            out << i.text;
    return out;
}

// The text of the page the message view shows once it has loaded; "" when it does not load.
QString shownPageText(const MessageBodyWebview *view)
{
    if (!waitFor([&] { return view->messageLoaded(); }, 30000))
        return QString();
    bool done = false;
    QString text;
    view->page()->toPlainText([&](const QString &value) {
        text = value;
        done = true;
    });
    waitFor([&] { return done; }, 30000);
    return text;
}

void checkRowsAndHeaders(pf::Layout layout)
{
    std::vector<cp::Case> rows = cp::cases();
    const QString path = ApplicationHarness::freshPath(QStringLiteral("codepages.pst"));
    ASSERT_TRUE(cp::writeCases(rows, layout, QFile::encodeName(path).toStdString()).ok);
    ApplicationHarness app;
    ASSERT_TRUE(app.launch({path}));
    MainContentController *c = content(app);
    ASSERT_NE(c, nullptr);
    PSTPreferencesController::sharedController()->setMessageGroupByField(2); // no titles

    // Without the code-page column of the contents table, and with it; then the folders of their
    // own, found in the outline by their names.
    QStringList folders{QStringLiteral("Inbox"), QStringLiteral("Listed")};
    for (const cp::Case &r : rows)
        if (r.layout == layout && !r.folder.empty() && !folders.contains(QString::fromStdString(r.folder)))
            folders << QString::fromStdString(r.folder);
    int checked = 0;
    for (const QString &folder : folders) {
        SCOPED_TRACE(folder.toStdString());
        ASSERT_TRUE(selectFolder(c, folder));
        ItemListModel *model = c->itemListModel();
        for (int row = 0; row < model->rowCount(); ++row) {
            const PSTItem::Ptr item = model->itemAt(row);
            ASSERT_TRUE(item);
            const cp::Case *k = nullptr;
            for (const cp::Case &r : rows)
                if (r.layout == layout && (r.inboxNid == item->nid() || r.listedNid == item->nid()))
                    k = &r;
            ASSERT_NE(k, nullptr) << "row " << row;
            SCOPED_TRACE(k->name);
            const QString subject = QString::fromStdString(k->subject);
            EXPECT_EQ(model->rowTexts(row).line2.toStdString(), k->subject);
            EXPECT_EQ(model->rowTexts(row).line1.toStdString(), k->sender.empty() ? "Sender" : k->sender);

            // The preview loads once the row is on screen.
            c->itemsTableView()->scrollTo(model->index(row, 0));
            ASSERT_TRUE(waitFor([&] { return model->rowTexts(row).restLoaded; }, 60000));
            if (k->body == cp::Body::Plain) {
                EXPECT_EQ(
                    model->rowTexts(row).preview.toStdString(),
                    MessageCell::previewFromPlainBody(QByteArray::fromStdString(k->text)).toStdString());
            }

            // Selected, the message's header shows the same subject, and its page the text.
            c->selectItemRow(row);
            const bool shown = waitFor(
                [&] {
                    const auto *header = app.mainWindow()->findChild<MessageHeaderView *>();
                    return header && header->isVisible() && headerSubjects(header) == QStringList{subject};
                },
                30000);
            const auto *header = app.mainWindow()->findChild<MessageHeaderView *>();
            ASSERT_NE(header, nullptr);
            EXPECT_TRUE(shown) << headerSubjects(header).join(u'|').toStdString();
            const auto *body = app.mainWindow()->findChild<MessageBodyWebview *>();
            ASSERT_NE(body, nullptr);
            const QString text = QString::fromStdString(k->text);
            EXPECT_TRUE(waitFor([&] { return shownPageText(body).contains(text); }, 30000))
                << shownPageText(body).toStdString();
            ++checked;
        }
    }
    EXPECT_EQ(checked, int(std::count_if(rows.begin(), rows.end(),
                                         [&](const cp::Case &r) { return r.layout == layout; })) +
                           int(std::count_if(rows.begin(), rows.end(), [&](const cp::Case &r) {
                               return r.layout == layout && r.listedNid != 0;
                           })));
    EXPECT_TRUE(app.alerts().alerts().isEmpty());
}

} // namespace

TEST(CodePageRows, AnsiFile)
{
    checkRowsAndHeaders(pf::Layout::Ansi);
}

TEST(CodePageRows, UnicodeFile)
{
    checkRowsAndHeaders(pf::Layout::Unicode);
}
