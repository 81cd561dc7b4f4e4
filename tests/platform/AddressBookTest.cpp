// Tests of the address book folder: saving, finding people by e-mail address and UID, keeping
// what other programs wrote, and failed saves.
#include "AddressBook.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>

using platform::ABPerson;
using platform::AddressBook;
using platform::VCard;

namespace
{

// A failed ASSERT leaves only this function, and the calling test goes on. An existing file is
// overwritten in place, as another program might do it.
void writeFile(const QString &path, const QByteArray &data)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    // The data may still be buffered here; the destructor of QFile closes the file on return, so
    // the caller's next step finds it complete.
    file.write(data);
}

// A file that cannot be opened reads as empty, which fails the content checks of the caller.
QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Tells a replaced file from a rewritten one: writing in place keeps the inode, renaming a new
// file over the old one changes it. 0 means that stat failed.
quint64 inodeOf(const QString &path)
{
    struct stat st;
    return stat(QFile::encodeName(path).constData(), &st) == 0 ? st.st_ino : 0;
}

// The steps build on each other in one folder: Ann's save makes it, and the files written by hand
// afterwards need it to exist.
TEST(AddressBook, SaveFindAndEdit)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString folder = dir.filePath(QStringLiteral("Contacts")); // made by the first save
    AddressBook book(folder);
    EXPECT_TRUE(book.people().isEmpty());

    ABPerson ann;
    ann.card.setFormattedName(QStringLiteral("Ann Example"));
    // Mixed case on purpose, because the lookups below ask in other cases.
    ann.card.setEmails({{QStringLiteral("Ann@Example.com"), {QStringLiteral("work")}},
                        {QStringLiteral("ann.private@example.org"), {}}});
    QString error;
    // Ann has neither a UID nor a path yet; save fills both into the object passed, and the checks
    // below read them from there.
    ASSERT_TRUE(book.save(ann, &error)) << error.toStdString();
    EXPECT_FALSE(ann.uniqueId().isEmpty());
    EXPECT_EQ(QFileInfo(ann.filePath).dir().path(), folder);
    EXPECT_EQ(QFileInfo(ann.filePath).fileName(), ann.uniqueId() + QStringLiteral(".vcf"));

    // Another program adds a card with a UID that is no file name, and files that are no cards.
    writeFile(folder + QStringLiteral("/other.vcf"),
              "BEGIN:VCARD\r\nVERSION:3.0\r\nUID:../../etc/passwd\r\nFN:Bob\r\n"
              "EMAIL:bob@example.com\r\nX-OTHER-APP;X-KEY=1:kept value\r\nEND:VCARD\r\n");
    // The right suffix without a card, then a card with the wrong suffix: neither may count, which
    // leaves Ann and Bob.
    writeFile(folder + QStringLiteral("/junk.vcf"), "not a card");
    writeFile(folder + QStringLiteral("/notes.txt"), "BEGIN:VCARD\r\nFN:Not a .vcf\r\nEND:VCARD\r\n");

    const QList<ABPerson> people = book.people();
    ASSERT_EQ(people.size(), 2);
    struct Lookup {
        const char *address;
        const char *name; // "" when nobody has it
    } lookups[] = {
        {"ann@example.com", "Ann Example"},
        {"  ANN.PRIVATE@example.org ", "Ann Example"},
        {"bob@example.com", "Bob"},
        {"eve@example.com", ""},
        {"", ""},
    };
    for (const Lookup &l : lookups) {
        SCOPED_TRACE(l.address);
        const std::optional<ABPerson> found = book.personWithEmail(QString::fromUtf8(l.address));
        // Nobody found gives a null QString, which Qt compares equal to the empty one made from
        // "".
        EXPECT_EQ(found ? found->card.formattedName() : QString(), QString::fromUtf8(l.name));
    }
    ASSERT_TRUE(book.personWithUniqueId(ann.uniqueId()));
    EXPECT_EQ(book.personWithUniqueId(ann.uniqueId())->filePath, ann.filePath);

    // Editing Bob's card keeps what the other program wrote, in the same file, replaced by a new
    // file (a rename), not rewritten in place.
    std::optional<ABPerson> bob = book.personWithEmail(QStringLiteral("bob@example.com"));
    // Stops the test here, since the lines below dereference the result.
    ASSERT_TRUE(bob);
    const quint64 before = inodeOf(bob->filePath);
    bob->card.setNote(QStringLiteral("met at the fair"));
    ASSERT_TRUE(book.save(*bob, &error)) << error.toStdString();
    // The card keeps the file it was read from; its name is not derived anew from the UID, as
    // Ann's was.
    EXPECT_EQ(bob->filePath, folder + QStringLiteral("/other.vcf"));
    EXPECT_NE(inodeOf(bob->filePath), before);
    const QByteArray saved = readFile(bob->filePath);
    EXPECT_TRUE(saved.contains("X-OTHER-APP;X-KEY=1:kept value\r\n")) << saved.toStdString();
    EXPECT_TRUE(saved.contains("NOTE:met at the fair\r\n"));
    EXPECT_EQ(book.personWithEmail(QStringLiteral("bob@example.com"))->card.note(),
              QStringLiteral("met at the fair"));
    // The four are Ann's card, other.vcf, junk.vcf and notes.txt.
    EXPECT_EQ(QDir(folder).entryList(QDir::Files).size(), 4); // no temporary file left behind

    // A file changed by another program is read again.
    writeFile(ann.filePath,
              "BEGIN:VCARD\r\nVERSION:3.0\r\nFN:Ann Renamed\r\nEMAIL:ann@example.com\r\nEND:VCARD\r\n");
    // Asks the same book object that has already read the old card, so a name remembered without
    // looking at the file again would fail here.
    EXPECT_EQ(book.personWithEmail(QStringLiteral("ann@example.com"))->card.formattedName(),
              QStringLiteral("Ann Renamed"));
}

TEST(AddressBook, FailedSaves_AreReportedAndChangeNothing)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString folder = dir.path();
    AddressBook book(folder);
    ABPerson outside;
    // Begins with the folder's own path but resolves to one level above it, so comparing the
    // beginning of the text alone would let it pass.
    outside.filePath = dir.filePath(QStringLiteral("sub/../../elsewhere.vcf"));
    ABPerson wrongName;
    wrongName.filePath = dir.filePath(QStringLiteral("card.txt"));
    // A directory where the card's file should be: the final rename cannot replace it.
    ASSERT_TRUE(QDir(folder).mkdir(QStringLiteral("blocked.vcf")));
    ABPerson blocked;
    blocked.filePath = dir.filePath(QStringLiteral("blocked.vcf"));
    AddressBook unmakeable(dir.filePath(QStringLiteral("file/Contacts")));
    writeFile(dir.filePath(QStringLiteral("file")), "a file, not a folder");

    struct Case {
        const char *what;
        AddressBook *book;
        ABPerson *person;
    } cases[] = {
        {"outside the folder", &book, &outside},
        {"not a .vcf file", &book, &wrongName},
        {"cannot be replaced", &book, &blocked},
        {"folder cannot be made", &unmakeable, &blocked},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Copied before the call, because save can change the person it is given.
        const QString path = c.person->filePath;
        c.person->card.setFormattedName(QStringLiteral("X"));
        // Fresh for each case, so a message from an earlier one cannot satisfy the check.
        QString error;
        EXPECT_FALSE(c.book->save(*c.person, &error));
        EXPECT_FALSE(error.isEmpty());
        EXPECT_EQ(c.person->filePath, path);
    }
    // The place the first case's path resolves to, beside the temporary folder and not inside it.
    EXPECT_FALSE(QFileInfo::exists(dir.filePath(QStringLiteral("../elsewhere.vcf"))));
    EXPECT_TRUE(QFileInfo(dir.filePath(QStringLiteral("blocked.vcf"))).isDir());
    // QDir::Files leaves directories out, so blocked.vcf is not listed and only the plain file
    // written above may appear.
    EXPECT_EQ(QDir(folder).entryList(QDir::Files), QStringList({QStringLiteral("file")}));
}

} // namespace
