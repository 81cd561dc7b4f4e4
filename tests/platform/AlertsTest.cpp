// Tests of platform::Alerts: the recording sink, an alert without a standard sink (a program
// without widgets), and the message box raised on the GUI thread when a worker asks.
#include "Alerts.h"
#include "Log.h"
#include "MessageBoxAlerts.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QMessageBox>
#include <QTest>
#include <QTextEdit>
#include <QThread>
#include <QTimer>

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <mutex>
#include <thread>

using platform::Alert;
using platform::AlertResult;
using platform::Alerts;

namespace
{

// Starts `poll` looking, every 10 ms, for the message box the standard sink shows; once it is up,
// `answer` reads it and answers it as a user would.
void answerWhenShown(QTimer &poll, const std::function<void(QMessageBox *box)> &answer)
{
    poll.setInterval(10);
    QObject::connect(&poll, &QTimer::timeout, [&poll, answer] {
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        if (!box || !box->isVisible())
            return;
        poll.stop();
        answer(box);
    });
    poll.start();
}

TEST(AlertsTest, RecordingSink_RecordsAlertsFromAnyThreadAndAnswers)
{
    platform::ScopedRecordingAlerts sink;
    sink.setAnswer({1, true});
    AlertResult fromWorker;
    std::thread([&] {
        fromWorker = Alerts::run({"Restart PST Strell?",
                                  "For these changes...",
                                  Alert::Warning,
                                  {"Cancel", "Restart PST Strell"},
                                  QString(),
                                  QString()});
    }).join();
    EXPECT_EQ(fromWorker.button, 1);
    EXPECT_TRUE(fromWorker.suppressed);
    ASSERT_EQ(sink.alerts().size(), 1);
    EXPECT_EQ(sink.alerts()[0].message, "Restart PST Strell?");
    EXPECT_EQ(sink.alerts()[0].buttons, (QStringList{"Cancel", "Restart PST Strell"}));
}

// The tools and the tests of the lower layers install no message boxes: an alert is logged as an
// error and answered with no button, from any thread, and nothing waits for the GUI thread.
TEST(AlertsTest, NoStandardSink_LogsTheAlertAndAnswersNoButton)
{
    Alerts::setStandardSink(nullptr);
    QStringList logged;
    std::mutex loggedMutex;
    platform::Log::setSinkForTesting(
        [&](platform::Log::Level level, const QString &, const QString &message) {
            std::lock_guard lock(loggedMutex);
            if (level == platform::Log::Error)
                logged.append(message);
        });
    AlertResult here =
        Alerts::run({"Disk full", "details", Alert::Critical, {"OK"}, "Do not ask again", QString()});
    AlertResult fromWorker;
    std::thread([&] {
        fromWorker = Alerts::run({"Restart PST Strell?", "", Alert::Warning, {}, QString(), QString()});
    }).join();
    platform::Log::setSinkForTesting({});
    EXPECT_EQ(here.button, -1);
    EXPECT_FALSE(here.suppressed);
    EXPECT_EQ(fromWorker.button, -1);
    ASSERT_EQ(logged.size(), 2);
    EXPECT_TRUE(logged[0].contains("Disk full")) << logged[0].toStdString();
    EXPECT_TRUE(logged[0].contains("details"));
    EXPECT_TRUE(logged[1].contains("Restart PST Strell?"));
    EXPECT_EQ(QApplication::topLevelWidgets().size(), 0) << "no box was made";

    // A sink set over it still answers; cleared, the (missing) standard sink is back.
    {
        platform::ScopedRecordingAlerts sink;
        EXPECT_EQ(Alerts::run({"Asked", "", Alert::Warning, {"A", "B"}, QString(), QString()}).button, 0);
        EXPECT_EQ(sink.alerts().size(), 1);
    }
    platform::Log::setSinkForTesting([](platform::Log::Level, const QString &, const QString &) {});
    EXPECT_EQ(Alerts::run({"Again", "", Alert::Warning, {}, QString(), QString()}).button, -1);
    platform::Log::setSinkForTesting({});
}

TEST(AlertsTest, StandardSink_ShowsAMessageBoxOnTheGuiThreadForAWorker)
{
    platform::installMessageBoxAlerts();
    QThread *const gui = qApp->thread();
    QThread *boxThread = nullptr;
    QString shownText, shownInfo;
    Qt::TextFormat format = Qt::RichText;
    int buttonCount = 0;
    bool hadCheckBox = false;
    // Answer the box as a user would: tick the check box and press the second button.
    QTimer poll;
    answerWhenShown(poll, [&](QMessageBox *box) {
        boxThread = box->thread();
        shownText = box->text();
        shownInfo = box->informativeText();
        format = box->textFormat();
        buttonCount = int(box->buttons().size());
        hadCheckBox = box->checkBox() != nullptr;
        if (box->checkBox())
            box->checkBox()->setChecked(true);
        for (QAbstractButton *b : box->buttons())
            if (b->text() == "Second")
                b->click();
    });

    std::atomic<bool> done{false};
    AlertResult result;
    std::thread worker([&] {
        result = Alerts::run({"<b>not bold</b>",
                              "details",
                              Alert::Critical,
                              {"First", "Second"},
                              "Do not ask again",
                              QString()});
        done = true;
    });
    EXPECT_TRUE(QTest::qWaitFor([&] { return done.load(); }, 10000));
    worker.join();
    EXPECT_EQ(boxThread, gui);
    EXPECT_EQ(shownText, "<b>not bold</b>");
    EXPECT_EQ(format, Qt::PlainText);
    EXPECT_EQ(shownInfo, "details");
    EXPECT_EQ(buttonCount, 2);
    EXPECT_TRUE(hadCheckBox);
    EXPECT_EQ(result.button, 1);
    EXPECT_TRUE(result.suppressed);
}

// Details (the files a batch could not open, and why) are offered behind the box's details
// button, as plain text.
TEST(AlertsTest, StandardSink_OffersTheDetails)
{
    platform::installMessageBoxAlerts();
    QString details;
    QTimer poll;
    answerWhenShown(poll, [&](QMessageBox *box) {
        details = box->detailedText();
        box->done(0);
    });
    Alert alert;
    alert.message = "Unable to open file";
    alert.informativeText = "Files could not be opened.";
    alert.detailedText = "/tmp/a.pst: It is not an Outlook PST file.\n/tmp/<b>.pst: The file was not found.";
    Alerts::run(alert);
    EXPECT_EQ(details, alert.detailedText);
}

// Every text of an alert is shown as it stands: markup from a file (a store name in the message or
// the informative text, an attachment name that would hide the rest of a warning, a path in the
// details) is neither drawn as markup nor a link.
TEST(AlertsTest, StandardSink_ShowsEveryTextAsItStands)
{
    platform::installMessageBoxAlerts();
    const QString link =
        R"(<h1><a href="https://example.invalid/">Click me</a></h1><img src="file:///etc/hosts">)";
    const QString hidden = QStringLiteral("<b>Report.pdf</b><!--x.desktop");
    const struct {
        const char *name;
        Alert alert;
    } cases[] = {
        {"message", {link, QStringLiteral("plain"), Alert::Warning, {}, QString(), QString()}},
        {"informative text",
         {QStringLiteral("File modification detected"), link, Alert::Warning, {}, QString(), QString()}},
        {"hidden warning",
         {QStringLiteral("Open a program?"), hidden, Alert::Warning, {}, QString(), QString()}},
        {"details",
         {QStringLiteral("Unable to open file"),
          QStringLiteral("plain"),
          Alert::Critical,
          {},
          QString(),
          link}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        struct Shown {
            QString text;
            Qt::TextFormat format = Qt::RichText;
            bool links = true;
        } message, informative;
        QString details, detailsHtml;
        QTimer poll;
        answerWhenShown(poll, [&](QMessageBox *box) {
            const auto read = [box](const char *name) {
                Shown shown;
                if (const auto *label = box->findChild<QLabel *>(QLatin1String(name))) {
                    shown.text = label->text();
                    shown.format = label->textFormat();
                    shown.links = label->openExternalLinks();
                }
                return shown;
            };
            message = read("qt_msgbox_label");
            informative = read("qt_msgbox_informativelabel");
            if (const auto *edit = box->findChild<QTextEdit *>()) {
                details = edit->toPlainText();
                detailsHtml = edit->document()->toHtml();
            }
            box->done(0);
        });
        Alerts::run(c.alert);
        EXPECT_EQ(message.text, c.alert.message);
        EXPECT_EQ(message.format, Qt::PlainText);
        EXPECT_FALSE(message.links);
        EXPECT_EQ(informative.text, c.alert.informativeText);
        EXPECT_EQ(informative.format, Qt::PlainText);
        EXPECT_FALSE(informative.links);
        EXPECT_EQ(details, c.alert.detailedText);
        EXPECT_FALSE(detailsHtml.contains("<a ") || detailsHtml.contains("<img"))
            << detailsHtml.toStdString();
    }
}

// A short message over a long informative text (the batch alert of files that could not be
// opened): the box is wide enough for the text to read in a few full lines, not a narrow column.
TEST(AlertsTest, StandardSink_GivesALongInformativeTextReadableLines)
{
    platform::installMessageBoxAlerts();
    const QString informative = QStringLiteral(
        "1 out of 3 files could not be opened. Make sure they are valid Outlook pst files and that you have "
        "enough permissions.");
    int lines = 0, boxWidth = 0, charWidth = 0;
    QTimer poll;
    answerWhenShown(poll, [&](QMessageBox *box) {
        QCoreApplication::processEvents();
        const auto *label = box->findChild<QLabel *>(QStringLiteral("qt_msgbox_informativelabel"));
        if (label) {
            const QFontMetrics metrics(label->font());
            lines = label->height() / metrics.lineSpacing();
            charWidth = metrics.averageCharWidth();
        }
        boxWidth = box->width();
        box->buttons().value(0)->click();
    });
    const AlertResult result =
        Alerts::run({"Unable to open file", informative, Alert::Critical, {"OK"}, QString(), QString()});
    EXPECT_EQ(result.button, 0);
    EXPECT_GE(lines, 1);
    EXPECT_LE(lines, 3);
    EXPECT_GE(boxWidth, 50 * charWidth);
}

} // namespace
