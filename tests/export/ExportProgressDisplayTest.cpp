// ExportProgressDisplayTest.cpp: the three progress rows computed from a run of reports, and the
// summary's time and average texts.
#include "ExportProgressDisplay.h"
#include "ExportSummary.h"

#include <gtest/gtest.h>

#include <optional>

namespace
{

// Feeds a run of reports to one ExportProgressDisplay and compares the bar and label of its three
// rows after each, then checks the texts ExportSummary makes from seconds and item counts. Both
// tests walk a table and trace the entry at hand, so a failure names its case. The progress steps
// share one display, so an expectation can depend on the reports before it and the order of the
// steps matters.
struct Expect {
    // Percentages in the order file, folder, item; an empty value means the row shows no bar,
    // which is not the same as a bar at 0.0.
    std::optional<double> bar[3];
    std::optional<QString> label[3];
};

ExportProgressInfo info(double fileIndex, double fileCount, std::optional<QString> fileText,
                        double folderIndex = 0, double folderCount = 0,
                        std::optional<QString> folderText = std::nullopt, double itemIndex = 0,
                        double itemCount = 0, std::optional<QString> itemText = std::nullopt)
{
    ExportProgressInfo i;
    i.fileIndex = fileIndex;
    i.fileCount = fileCount;
    i.fileText = fileText;
    i.folderIndex = folderIndex;
    i.folderCount = folderCount;
    i.folderText = folderText;
    i.itemIndex = itemIndex;
    i.itemCount = itemCount;
    i.itemText = itemText;
    return i;
}

} // namespace

// A bar takes in the fraction done of the row below: 5 of 10 items is 50, the folder row (1 + 0.5)
// / 4 is 37.5 and the file row (0 + 0.375) / 2 is 18.75. Labels show the zero-based index plus one
// and follow the current report even where the bar holds its maximum.
TEST(ExportProgressDisplay, BarsNestAndNeverMoveBackWithinALevel)
{
    const QString a = QStringLiteral("/x/a.pst");
    struct Step {
        const char *name;
        ExportProgressInfo report;
        Expect expect;
    } steps[] = {
        {"a file", info(0, 2, a), {{0.0, {}, {}}, {QStringLiteral("File 1 of 2: /x/a.pst"), {}, {}}}},
        {"its second folder",
         info(0, 2, a, 1, 4, QStringLiteral("Inbox")),
         {{12.5, 25.0, {}},
          {QStringLiteral("File 1 of 2: /x/a.pst"), QStringLiteral("Folder 2 of 4: Inbox"), {}}}},
        {"half its items",
         info(0, 2, a, 1, 4, QStringLiteral("Inbox"), 5, 10, QStringLiteral("Hello")),
         {{18.75, 37.5, 50.0},
          {QStringLiteral("File 1 of 2: /x/a.pst"), QStringLiteral("Folder 2 of 4: Inbox"),
           QStringLiteral("Message 6 of 10: Hello")}}},
        {"an earlier item does not move the bars back",
         info(0, 2, a, 1, 4, QStringLiteral("Inbox"), 2, 10, QStringLiteral("x")),
         {{18.75, 37.5, 50.0},
          {QStringLiteral("File 1 of 2: /x/a.pst"), QStringLiteral("Folder 2 of 4: Inbox"),
           QStringLiteral("Message 3 of 10: x")}}},
        {"a report without items starts the item row again",
         info(0, 2, a, 2, 4, QStringLiteral("Sent")),
         {{25.0, 50.0, {}},
          {QStringLiteral("File 1 of 2: /x/a.pst"), QStringLiteral("Folder 3 of 4: Sent"), {}}}},
        {"the next file",
         info(1, 2, QStringLiteral("/x/b.pst")),
         {{50.0, {}, {}}, {QStringLiteral("File 2 of 2: /x/b.pst"), {}, {}}}},
        {"no count", info(0, 0, QStringLiteral("c")), {{{}, {}, {}}, {QStringLiteral("File: c"), {}, {}}}},
    };
    ExportProgressDisplay display(QStringLiteral("Message"));
    for (const Step &s : steps) {
        SCOPED_TRACE(s.name);
        const auto rows = display.update(s.report);
        for (int r = 0; r < 3; ++r) {
            SCOPED_TRACE(r);
            EXPECT_EQ(rows[r].bar.has_value(), s.expect.bar[r].has_value());
            // EXPECT_EQ does not end the test, so both values are checked again before they are
            // dereferenced.
            if (rows[r].bar && s.expect.bar[r]) {
                EXPECT_DOUBLE_EQ(*rows[r].bar, *s.expect.bar[r]);
            }
            EXPECT_EQ(rows[r].label, s.expect.label[r]);
        }
    }
    // A reset forgets the maxima.
    display.reset();
    const auto rows =
        display.update(info(0, 2, a, 0, 4, QStringLiteral("Inbox"), 1, 10, QStringLiteral("y")));
    EXPECT_DOUBLE_EQ(*rows[2].bar, 10.0);
}

// The expected averages are whole items per second times 60: 100 items in 11 seconds give 9, hence
// 540 and not 545. The 10 and 11 second cases pin where the dash gives way to a figure.
TEST(ExportSummary, TimeAndAverageTexts)
{
    struct Case {
        uint32_t seconds;
        int items;
        const char *time;
        const char *average;
    } cases[] = {
        {0, 0, "0 secs", "-"},
        {10, 500, "10 secs", "-"},
        {11, 100, "11 secs", "540"},
        {20, 25, "20 secs", "60"},
        {59, 59, "59 secs", "60"},
        {60, 0, "1 min, 0 secs", "0"},
        {3725, 100000, "62 min, 5 secs", "1560"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.seconds);
        EXPECT_EQ(ExportSummary::timeText(c.seconds).toStdString(), c.time);
        EXPECT_EQ(ExportSummary::averageText(c.items, c.seconds).toStdString(), c.average);
    }
}
