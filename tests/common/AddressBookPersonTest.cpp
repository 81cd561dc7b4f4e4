// Tests of what the program does with address-book persons: the book in the application folder,
// "Show in Contacts" opening the card's file with the default application (a recording script
// registered as the default for vCards, nothing real), and the contact-card popover.
#include "AddressBookPerson.h"

#include "HelperClass.h"

#include <QDir>
#include <QFile>
#include <QLabel>
#include <QPointer>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <cstdlib>

namespace
{

// Set before main(): GIO reads the XDG folders once, at its first use. The data folder holds the
// application folder and a desktop entry of the recording script, the config folder makes it the
// default for vCards.
struct XdgFolders {
    // Removed with its content when the global object is destroyed, after main has returned, so it
    // outlasts the tests.
    QTemporaryDir dir;
    // Its existence is the signal that the script has finished. The argument the script got is in
    // the file of the same name with ".part" added.
    QString record;

    XdgFolders()
    {
        const QString data = dir.filePath(QStringLiteral("data"));
        const QString config = dir.filePath(QStringLiteral("config"));
        QDir().mkpath(data + QStringLiteral("/applications"));
        QDir().mkpath(config);
        record = dir.filePath(QStringLiteral("opened.txt"));
        const QString script = dir.filePath(QStringLiteral("recorder"));
        QFile s(script);
        // The script writes its argument to the .part file first and creates the record
        // afterwards, so whoever sees the record can read a complete .part file. arg() replaces
        // both %1 and leaves the %s of printf alone.
        if (s.open(QIODevice::WriteOnly))
            s.write(
                QStringLiteral("#!/bin/sh\nprintf '%s' \"$1\" > '%1.part'\n: > '%1'\n").arg(record).toUtf8());
        s.close();
        // The execute bit is needed for the desktop entry's Exec line to start the script.
        QFile::setPermissions(script, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        QFile entry(data + QStringLiteral("/applications/pststrell-test-recorder.desktop"));
        // Only %1 is filled in here. %f stays in the entry, for the launcher to replace with the
        // path of the opened file.
        if (entry.open(QIODevice::WriteOnly))
            entry.write(QStringLiteral("[Desktop Entry]\nType=Application\nName=Recorder\nExec=%1 %f\n"
                                       "MimeType=text/vcard;text/x-vcard;\n")
                            .arg(script)
                            .toUtf8());
        entry.close();
        // The defaults name the entry by its file name, so this text and the name of the file
        // written above must stay the same.
        QFile list(config + QStringLiteral("/mimeapps.list"));
        if (list.open(QIODevice::WriteOnly))
            list.write("[Default Applications]\ntext/vcard=pststrell-test-recorder.desktop\n"
                       "text/x-vcard=pststrell-test-recorder.desktop\n");
        list.close();
        // The last argument, 1, replaces a value inherited from the user's session. setenv copies
        // the string, so the temporary byte arrays may go at the end of the statement.
        setenv("XDG_DATA_HOME", QFile::encodeName(data).constData(), 1);
        setenv("XDG_CONFIG_HOME", QFile::encodeName(config).constData(), 1);
        setenv("PSTSTRELL_DEFAULTS",
               QFile::encodeName(dir.filePath(QStringLiteral("defaults.plist"))).constData(), 1);
    }
};
XdgFolders gXdg;

TEST(AddressBookPerson, AddressBookInTheApplicationFolder_ShowInContactsOpensTheCard)
{
    const std::shared_ptr<platform::AddressBook> book = helpers::addressBook();
    ASSERT_TRUE(book);
    EXPECT_EQ(book->folder(), HelperClass::contactsDirectory().toLocalFile());
    EXPECT_TRUE(book->folder().endsWith(QStringLiteral("/com.veltrane.pststrell/Contacts")));
    EXPECT_EQ(helpers::addressBook(), book); // one object while the folder stays

    platform::ABPerson person;
    person.card.setFormattedName(QStringLiteral("Ann Example"));
    // The line break and the comma are characters that vCard text has to escape; the check of the
    // card's text below depends on both.
    person.card.setNote(QStringLiteral("first line\nsecond, with a comma"));
    person.card.setEmails({{QStringLiteral("ann@example.com"), {}}, {QStringLiteral("ann@example.org"), {}}});
    EXPECT_FALSE(helpers::showInContactsApp(person)); // no file yet
    ASSERT_TRUE(book->save(person));

    // Looks for the second address, in another case than the saved one, so a search that compares
    // just the first address or minds the case fails.
    const std::optional<platform::ABPerson> found = book->personWithEmail(QStringLiteral("ANN@example.org"));
    ASSERT_TRUE(found);
    EXPECT_EQ(helpers::allEmailAddresses(*found), QStringList({"ann@example.com", "ann@example.org"}));
    // In the card the line break is a backslash with an n and the comma has a backslash before it.
    // The C++ literal doubles each backslash.
    EXPECT_TRUE(
        helpers::vCardRepresentationBugFix(*found).contains("NOTE:first line\\nsecond\\, with a comma\r\n"));

    ASSERT_TRUE(helpers::showInContactsApp(*found));
    // The default application starts as a process of its own, so the call above can return before
    // the script has run.
    EXPECT_TRUE(QTest::qWaitFor([] { return QFile::exists(gXdg.record); }, 30000));
    QFile opened(gXdg.record + QStringLiteral(".part"));
    ASSERT_TRUE(opened.open(QIODevice::ReadOnly));
    // printf '%s' adds no line break, so the recorded text must equal the path exactly.
    EXPECT_EQ(QString::fromUtf8(opened.readAll()), found->filePath);
}

TEST(AddressBookPerson, PopoverGeometry)
{
    const QRect screen(0, 0, 1000, 800);
    const QSize size(200, 100);
    // Beside the anchor the popover is centred on it. Below: x is 400 + 50 - 100 = 350 and y is
    // 300 + 20 = 320. Right: x is 400 + 100 = 500 and y is 310 - 50 = 260.
    struct Case {
        const char *what;
        QRect anchor;
        Qt::Edge edge;
        QRect expected;
    } cases[] = {
        {"below", QRect(400, 300, 100, 20), Qt::BottomEdge, QRect(350, 320, 200, 100)},
        {"above", QRect(400, 300, 100, 20), Qt::TopEdge, QRect(350, 200, 200, 100)},
        {"right", QRect(400, 300, 100, 20), Qt::RightEdge, QRect(500, 260, 200, 100)},
        {"left", QRect(400, 300, 100, 20), Qt::LeftEdge, QRect(200, 260, 200, 100)},
        {"no room below: above", QRect(400, 750, 100, 20), Qt::BottomEdge, QRect(350, 650, 200, 100)},
        {"no room left: right", QRect(50, 300, 100, 20), Qt::LeftEdge, QRect(150, 260, 200, 100)},
        {"near the corner: moved in", QRect(950, 10, 40, 20), Qt::TopEdge, QRect(800, 30, 200, 100)},
    };
    // Without room the opposite side is taken: below an anchor at 750 the popover would end at
    // 870, past 800, so it goes to 750 - 100 = 650. Near the corner it turns from above to below,
    // and the centred x of 870 would end at 1070, so it moves in to 800.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(helpers::popoverGeometry(c.anchor, size, c.edge, screen), c.expected);
    }
}

TEST(AddressBookPerson, Popover_ShowsTheCardTheViewersMake)
{
    QWidget view;
    view.resize(300, 200);
    view.show();
    platform::ABPerson person;
    // The tags are part of the name and must arrive in the label as they stand.
    person.card.setFormattedName(QStringLiteral("Ann <b>Example</b>"));

    // Without a factory there is nothing to put in a popover, and the call returns null.
    helpers::setContactCardFactory(nullptr);
    EXPECT_EQ(helpers::showInPopoverFromView(person, &view, Qt::BottomEdge, true), nullptr);

    QWidget *givenPopover = nullptr;
    helpers::setContactCardFactory([&](const platform::ABPerson &p, QWidget *popover) {
        givenPopover = popover;
        auto *label = new QLabel(p.card.formattedName(), popover);
        // A label's default format guesses from the text and would draw the <b> as bold type.
        label->setTextFormat(Qt::PlainText);
        return label;
    });
    QWidget *popover =
        helpers::showInPopoverFromView(person, &view, QRect(10, 10, 50, 20), Qt::BottomEdge, false);
    ASSERT_NE(popover, nullptr);
    EXPECT_EQ(popover, givenPopover);
    EXPECT_TRUE(popover->isVisible());
    EXPECT_TRUE(popover->windowFlags().testFlag(Qt::Popup));
    const QLabel *label = popover->findChild<QLabel *>();
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(label->text(), QStringLiteral("Ann <b>Example</b>"));
    // The rectangle starts at y 10 and is 20 high, so a popover on its bottom edge starts at 30 in
    // the view's coordinates, compared here on the screen.
    EXPECT_EQ(popover->geometry().top(), view.mapToGlobal(QPoint(0, 30)).y());

    // QPointer turns null when the widget is deleted, which the plain pointer could not show.
    QPointer<QWidget> watch(popover);
    popover->close(); // the card closes its popover, which then goes
    EXPECT_TRUE(QTest::qWaitFor([&] { return watch.isNull(); }, 10000));
    // The factory holds a reference to the local givenPopover, so it must not stay registered
    // after the test returns.
    helpers::setContactCardFactory(nullptr);
}

} // namespace
