// Tests of the main-thread control accessors (ControlAccessors) and of
// removePossibleObserver (ObservationHelpers).
#include "ControlAccessors.h"
#include "ObservationHelpers.h"

#include "Log.h"

#include <QAction>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QTest>
#include <QTextEdit>

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace
{

// A minimal object to observe. The removal test depends on two of its names: the property
// statusText, which the observer is removed by, and the class name, which the log line contains.
class Observed : public QObject
{
    Q_OBJECT
    Q_PROPERTY(int statusText READ statusText WRITE setStatusText NOTIFY statusTextChanged)
public:
    int statusText() const { return m_value; }
    void setStatusText(int v)
    {
        // The signal is sent for each call, even when the value stays the same, so a test can
        // count calls by signals.
        m_value = v;
        emit statusTextChanged();
    }
signals:
    void statusTextChanged();

private:
    int m_value = 0;
};

// Runs `read` on a worker while this (GUI) thread keeps serving the hand-offs.
template <typename F> void onWorker(F read)
{
    // Atomic because the worker sets it while the GUI thread polls it.
    std::atomic<bool> done{false};
    std::thread worker([&] {
        read();
        done = true;
    });
    // qWaitFor keeps the event loop running. Joining at once would block the GUI thread while the
    // worker waits for its answer, and neither would go on.
    EXPECT_TRUE(QTest::qWaitFor([&] { return done.load(); }, 5000));
    // A std::thread must be joined before it is destroyed, or the program ends; the join also
    // makes what the worker wrote visible here.
    worker.join();
}

TEST(ControlAccessorsTest, WorkerReadsControlsThroughTheGuiThread)
{
    QLineEdit line("Reminders");
    QLabel label("label text");
    QTextEdit edit;
    // setPlainText takes the tags as characters, so they are expected back unchanged.
    edit.setPlainText("plain <b>text</b>");
    QComboBox popUp;
    popUp.addItem("Mail", 1);
    popUp.addItem("Calendar", QStringLiteral("cal"));
    popUp.setCurrentIndex(1);
    QComboBox empty;
    QAction action("item");
    action.setData(42);
    QFont font("Helvetica", 17);
    line.setFont(font);

    QString lineText, labelText, editText, comboText;
    std::optional<QFont> lineFont, noFont;
    // -2 is no answer the accessor is expected to give, so a read that never ran is told apart
    // from -1, no selection.
    int selected = -2, none = -2;
    QVariant represented, fromAction, outOfRange;
    onWorker([&] {
        lineText = widgethelpers::mainThreadStringValue(&line);
        labelText = widgethelpers::mainThreadStringValue(&label);
        editText = widgethelpers::mainThreadStringValue(&edit);
        comboText = widgethelpers::mainThreadStringValue(&popUp);
        lineFont = widgethelpers::mainThreadFont(&line);
        noFont = widgethelpers::mainThreadFont(nullptr);
        selected = widgethelpers::mainThreadSelectedItem(&popUp);
        none = widgethelpers::mainThreadSelectedItem(&empty);
        // Uses the index read two lines above, so the order of these calls matters.
        represented = widgethelpers::mainThreadRepresentedObject(&popUp, selected);
        // The box has two items; index 5 must give an invalid QVariant.
        outOfRange = widgethelpers::mainThreadRepresentedObject(&popUp, 5);
        fromAction = widgethelpers::mainThreadRepresentedObject(&action);
    });
    EXPECT_EQ(lineText, "Reminders");
    EXPECT_EQ(labelText, "label text");
    EXPECT_EQ(editText, "plain <b>text</b>");
    EXPECT_EQ(comboText, "Calendar");
    ASSERT_TRUE(lineFont.has_value());
    EXPECT_EQ(lineFont->pointSize(), 17);
    EXPECT_FALSE(noFont.has_value());
    EXPECT_EQ(selected, 1);
    EXPECT_EQ(none, -1);
    EXPECT_EQ(represented, QVariant(QStringLiteral("cal")));
    EXPECT_FALSE(outOfRange.isValid());
    EXPECT_EQ(fromAction.toInt(), 42);
    // Called on the GUI thread itself, where waiting for a hand-off to that same thread would
    // never end. Null gives a string that is empty but not a null QString.
    EXPECT_TRUE(widgethelpers::mainThreadStringValue(nullptr).isEmpty());
    EXPECT_FALSE(widgethelpers::mainThreadStringValue(nullptr).isNull());
}

TEST(ControlAccessorsTest, RemovePossibleObserver_DisconnectsOrLogsOneLine)
{
    QStringList logged;
    // The sink collects the messages in the local list by reference and is therefore taken out
    // again at the end of the test.
    platform::Log::setSinkForTesting(
        [&](platform::Log::Level, const QString &, const QString &m) { logged << m; });
    Observed index;
    QObject observer;
    int calls = 0;
    QObject::connect(&index, &Observed::statusTextChanged, &observer, [&] { ++calls; });
    index.setStatusText(1);
    EXPECT_EQ(calls, 1);

    // The connection is found by the property name, through the signal that belongs to statusText.
    // The next change must leave calls at 1.
    EXPECT_TRUE(helpers::removePossibleObserver(&index, &observer, "statusText"));
    index.setStatusText(2);
    EXPECT_EQ(calls, 1);
    EXPECT_TRUE(logged.isEmpty());

    // Never added (any more): one line, and the call returns normally.
    EXPECT_FALSE(helpers::removePossibleObserver(&index, &observer, "statusText"));
    // ASSERT stops the test here if the list is empty, before logged[0] is read.
    ASSERT_EQ(logged.size(), 1);
    EXPECT_TRUE(logged[0].contains(" is not observing statusText in <Observed: 0x"))
        << logged[0].toStdString();
    // A name that is no property of the object is treated like a missing observer: false and one
    // more line, two in total.
    EXPECT_FALSE(helpers::removePossibleObserver(&index, &observer, "noSuchKey"));
    EXPECT_EQ(logged.size(), 2);
    platform::Log::setSinkForTesting({});
}

} // namespace

#include "ControlAccessorsTest.moc"
