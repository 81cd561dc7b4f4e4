// Tests of the vCard 3.0 writer and reader: hostile values written and read back by Debian's
// python3-vobject with the same values, folding, and reading what other writers produce.
#include "VCard.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRandomGenerator>
#include <QStringDecoder>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using platform::VCard;
using platform::VCardAddress;
using platform::VCardName;
using platform::VCardProperty;
using platform::VCardTypedValue;

namespace
{

// Reads every card of a .vcf file with python3-vobject and prints its fields as JSON.
const char *const kVobjectReader = R"PY(
import json, sys, vobject
text = open(sys.argv[1], encoding='utf-8', newline='').read()
def one(v):
    return v if isinstance(v, str) else ','.join(v)
cards = []
for c in vobject.readComponents(text):
    d = {'names': sorted({ch.name.lower() for ch in c.getChildren()})}
    if hasattr(c, 'fn'): d['fn'] = c.fn.value
    if hasattr(c, 'n'):
        n = c.n.value
        d['n'] = [one(n.family), one(n.given), one(n.additional), one(n.prefix), one(n.suffix)]
    for key in ('nickname', 'title', 'note', 'uid', 'bday', 'x_anniversary'):
        if hasattr(c, key): d[key] = getattr(c, key).value
    if hasattr(c, 'org'): d['org'] = c.org.value
    if hasattr(c, 'categories'): d['categories'] = c.categories.value
    for key in ('email', 'tel', 'url'):
        d[key] = [[x.value, [t.lower() for t in x.params.get('TYPE', [])]] for x in c.contents.get(key, [])]
    d['adr'] = [[one(a.value.box), one(a.value.extended), one(a.value.street), one(a.value.city),
                 one(a.value.region), one(a.value.code), one(a.value.country)] for a in c.contents.get('adr', [])]
    if hasattr(c, 'photo'):
        v = c.photo.value
        d['photo'] = v.hex() if isinstance(v, bytes) else v
    cards.append(d)
print(json.dumps(cards))
)PY";

// Hands the bytes to an independent reader: they go into a temporary file, the script prints JSON,
// and its output is parsed. If the script fails there is no valid JSON and the array is empty, so
// callers check the number of cards before they use one.
QJsonArray readWithVobject(const QByteArray &vcf)
{
    QTemporaryDir dir;
    EXPECT_TRUE(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("card.vcf"));
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(vcf);
    // Closing flushes the buffered bytes; the Python process opens the file by name and would
    // otherwise see it incomplete.
    file.close();
    QProcess python;
    // The arguments go to the process as a list, without a shell. With -c, the path after the
    // script text becomes sys.argv[1].
    python.start(QStringLiteral("/usr/bin/python3"),
                 {QStringLiteral("-c"), QString::fromUtf8(kVobjectReader), path});
    EXPECT_TRUE(python.waitForFinished(60000));
    // Standard error is added to the message so that a Python traceback appears in the test
    // output.
    EXPECT_EQ(python.exitCode(), 0) << python.readAllStandardError().toStdString();
    return QJsonDocument::fromJson(python.readAllStandardOutput()).array();
}

QJsonArray strings(const QStringList &list)
{
    return QJsonArray::fromStringList(list);
}

// What a text becomes in a vCard: line ends are line feeds, a carriage return alone is dropped.
QString normalized(const QString &text)
{
    // For example "line1\r\nline2\nline3\rline4" becomes "line1\nline2\nline3line4": the lone
    // carriage return goes without leaving a break.
    QString out = text;
    out.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    out.remove(u'\r');
    return out;
}

// Puts each awkward text into nearly every field at once, writes the card, and compares what
// vobject and our own parser read back. The same text passes through plain fields, compound ones
// such as N and ADR, and lists such as CATEGORIES.
TEST(VCard, HostileValues_ReadBackByVobjectAndByUs)
{
    // One round is 30 octets of UTF-8: eight characters of three, one of four and one of two.
    // Twelve rounds give 360 octets, so the value must be folded several times, with characters of
    // different lengths near the folds.
    const QString cjk = QString::fromUtf8("日本語のテキスト😀é").repeated(12);
    // The second text holds a backslash followed by the letter n, which must not turn into a line
    // break. The fourth would close the card and open another one if its line ends were written
    // raw.
    const QStringList hostile = {
        QStringLiteral("Smith, John; Jr."),
        QStringLiteral("back\\slash and \\n not a line break"),
        QStringLiteral("line1\r\nline2\nline3\rline4"),
        QStringLiteral("x\r\nEND:VCARD\r\nBEGIN:VCARD\r\nFN:Mallory\r\nEMAIL:eve@example.com"),
        QStringLiteral(":;,\"' <b>tag</b> trailing backslash\\"),
        cjk,
    };
    // Photo bytes are random over the full range from 0 to 255, so the binary path cannot depend
    // on the data being text.
    QByteArray photo(5000, '\0');
    for (char &b : photo)
        b = char(QRandomGenerator::global()->bounded(256));

    for (const QString &t : hostile) {
        SCOPED_TRACE(t.toStdString());
        VCard card;
        card.setUid(QStringLiteral("uid-1"));
        card.setName(VCardName{t, t, QStringLiteral("M"), QStringLiteral("Dr."), t});
        card.setFormattedName(t);
        card.setNickname(t);
        card.setOrganization(t, t);
        card.setTitle(t);
        card.setNote(t);
        card.setCategories({t, QStringLiteral("plain")});
        card.setEmails(
            {{QStringLiteral("ann@example.com"), {QStringLiteral("internet"), QStringLiteral("work")}},
             {t, {QStringLiteral("home")}}});
        card.setPhones({{t, {QStringLiteral("cell")}}});
        // Commas and semicolons separate values in other properties, but in the URL they must come
        // back as they are, without added backslashes.
        card.setUrls({{QStringLiteral("https://example.com/a,b;c"), {}}});
        card.setAddresses({VCardAddress{QString(),
                                        QString(),
                                        t,
                                        t,
                                        QStringLiteral("CA"),
                                        QStringLiteral("9"),
                                        t,
                                        {QStringLiteral("home")}}});
        card.setBirthday(QDate(1980, 2, 29));
        card.setAnniversary(QDate(2001, 12, 31));
        card.setPhoto(photo);
        const QByteArray vcf = card.toByteArray();

        // Every physical line fits in 75 octets and is whole UTF-8 on its own.
        for (const QByteArray &line : vcf.split('\n')) {
            // The text ends with a line end, so splitting at the line feed leaves an empty last
            // piece.
            if (line.isEmpty())
                continue;
            // The split takes away only the line feed, so each piece must still end in a carriage
            // return; the length check below subtracts that one octet.
            EXPECT_TRUE(line.endsWith('\r'));
            EXPECT_LE(line.size() - 1, 75);
            // Stateless makes a character cut off at the end of a line an error; a stateful
            // decoder would keep the partial bytes for the next call. Converting to QString is
            // what makes the decoder run.
            QStringDecoder strict(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
            (void)QString(strict(line));
            EXPECT_FALSE(strict.hasError()) << line.toStdString();
        }

        const QString v = normalized(t);
        const QJsonArray cards = readWithVobject(vcf);
        // The text with END:VCARD and BEGIN:VCARD would show up here as a second card if it were
        // not escaped.
        ASSERT_EQ(cards.size(), 1) << vcf.toStdString();
        const QJsonObject c = cards.first().toObject();
        // The script sorts the names, so the expected list is alphabetical. VERSION appears
        // although the test did not set it.
        EXPECT_EQ(c.value("names").toArray(),
                  strings({"adr", "bday", "categories", "email", "fn", "n", "nickname", "note", "org",
                           "photo", "tel", "title", "uid", "url", "version", "x-anniversary"}));
        EXPECT_EQ(c.value("fn").toString(), v);
        EXPECT_EQ(c.value("n").toArray(), strings({v, v, "M", "Dr.", v}));
        EXPECT_EQ(c.value("nickname").toString(), v);
        EXPECT_EQ(c.value("title").toString(), v);
        EXPECT_EQ(c.value("note").toString(), v);
        EXPECT_EQ(c.value("uid").toString(), QStringLiteral("uid-1"));
        EXPECT_EQ(c.value("org").toArray(), strings({v, v}));
        EXPECT_EQ(c.value("categories").toArray(), strings({v, "plain"}));
        EXPECT_EQ(c.value("email").toArray(),
                  QJsonArray({QJsonArray({"ann@example.com", strings({"internet", "work"})}),
                              QJsonArray({v, strings({"home"})})}));
        EXPECT_EQ(c.value("tel").toArray(), QJsonArray({QJsonArray({v, strings({"cell"})})}));
        EXPECT_EQ(c.value("url").toArray(),
                  QJsonArray({QJsonArray({"https://example.com/a,b;c", QJsonArray()})}));
        EXPECT_EQ(c.value("adr").toArray(), QJsonArray({strings({"", "", v, v, "CA", "9", v})}));
        EXPECT_EQ(c.value("bday").toString(), QStringLiteral("1980-02-29"));
        EXPECT_EQ(c.value("x_anniversary").toString(), QStringLiteral("2001-12-31"));
        // The script prints the photo as hexadecimal, since JSON has no type for bytes.
        EXPECT_EQ(c.value("photo").toString(), QString::fromLatin1(photo.toHex()));

        // Our reader gives the same card back.
        const std::optional<VCard> back = VCard::parse(vcf);
        ASSERT_TRUE(back);
        EXPECT_EQ(back->formattedName(), v);
        EXPECT_EQ(back->name(), (VCardName{v, v, QStringLiteral("M"), QStringLiteral("Dr."), v}));
        EXPECT_EQ(back->organization(), v);
        EXPECT_EQ(back->department(), v);
        EXPECT_EQ(back->note(), v);
        EXPECT_EQ(back->categories(), QStringList({v, QStringLiteral("plain")}));
        // The second address carries the awkward text; the first is a plain one.
        EXPECT_EQ(back->emails().at(1), (VCardTypedValue{v, {QStringLiteral("home")}}));
        EXPECT_EQ(back->addresses().first().street, v);
        EXPECT_EQ(back->birthday(), QDate(1980, 2, 29));
        EXPECT_EQ(back->anniversary(), QDate(2001, 12, 31));
        EXPECT_EQ(back->photo(), photo);
        // The test gives only bytes to setPhoto, and random ones at that, so JPEG is the type
        // written when none is named.
        EXPECT_EQ(back->photoType(), QStringLiteral("JPEG"));
        // Writing the parsed card again must give the same bytes, which pins property order,
        // escaping and folding in one check.
        EXPECT_EQ(back->toByteArray(), vcf);
    }
}

// A card without a formatted name takes one from its other fields. Each card here has at most one
// source, so the table does not say which source wins when there are several.
TEST(VCard, MissingNameAndFormattedName_AreWritten)
{
    struct Case {
        const char *what;
        VCard card;
        const char *fn;
    };
    VCard named;
    // The family name comes first in the structure, but the derived text is "Jane Doe", with the
    // given name in front.
    named.setName(VCardName{QStringLiteral("Doe"), QStringLiteral("Jane"), QString(), QString(), QString()});
    VCard company;
    company.setOrganization(QStringLiteral("ACME, Inc."), QString());
    VCard mailOnly;
    mailOnly.setEmails({{QStringLiteral("x@example.com"), {}}});
    const Case cases[] = {
        {"name parts", named, "Jane Doe"},
        {"organization", company, "ACME, Inc."},
        {"e-mail address", mailOnly, "x@example.com"},
        {"nothing", VCard(), ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const QJsonArray cards = readWithVobject(c.card.toByteArray());
        ASSERT_EQ(cards.size(), 1);
        EXPECT_EQ(cards.first()["fn"].toString(), QString::fromUtf8(c.fn));
        // N must be there even for a card that has only an organization or an address, and for the
        // empty one.
        EXPECT_TRUE(cards.first()["names"].toArray().contains("n"));
    }
}

TEST(VCard, ReadsOtherWritersAndKeepsUnknownProperties)
{
    // Written the way other programs write: LF line ends, folding with a tab and inside a UTF-8
    // character, 2.1-style bare parameters, quoted parameter values, grouped properties with labels,
    // a data: URI photo, a nested card, and a second card without END.
    const QByteArray text = "junk before\n"
                            "BEGIN:VCARD\n"
                            "VERSION:3.0\n"
                            "FN:Ren\xc3\n \xa9 Dupont\n"
                            "N:Dupont;Ren\xc3\xa9;;;\n"
                            "TEL;WORK;VOICE:+1 555\n"
                            "item1.EMAIL;type=INTERNET;type=pref:rene@example.com\n"
                            "item1.X-ABLabel:_$!<Other>!$_\n"
                            "X-CUSTOM;X-PARAM=\"a;b:c\",plain:value\\, kept\n"
                            "AGENT:\n"
                            "BEGIN:VCARD\n"
                            "FN:Agent inside\n"
                            "END:VCARD\n"
                            "NOTE:long\n\tnote\n"
                            "PHOTO;VALUE=uri:data:image/png;base64,AAEC\n"
                            "END:VCARD\n"
                            "BEGIN:VCARD\r\n"
                            "FN:Second\r\n";
    // Text before the first BEGIN is passed over, and a card still open at the end of the data is
    // kept.
    const QList<VCard> cards = VCard::parseAll(text);
    ASSERT_EQ(cards.size(), 2);
    const VCard &c = cards.first();
    // The fold splits the two octets c3 a9 of one character. The line break and the space after it
    // must be removed before decoding, or the character is lost.
    EXPECT_EQ(c.formattedName(), QString::fromUtf8("Ren\xc3\xa9 Dupont"));
    EXPECT_EQ(c.name().given, QString::fromUtf8("Ren\xc3\xa9"));
    // Bare parameters count as types and are lowered: WORK and VOICE become "work" and "voice".
    EXPECT_EQ(c.phones(), (QList<VCardTypedValue>{{QStringLiteral("+1 555"), {"work", "voice"}}}));
    EXPECT_EQ(c.emails(),
              (QList<VCardTypedValue>{{QStringLiteral("rene@example.com"), {"internet", "pref"}}}));
    // The tab only marks the continuation and is removed with the line break, so no space appears
    // between the two words.
    EXPECT_EQ(c.note(), QStringLiteral("longnote"));
    // AAEC is base64 for the bytes 00, 01 and 02; the type PNG comes from the image/png of the
    // same URI.
    EXPECT_EQ(c.photo(), QByteArray("\x00\x01\x02", 3));
    EXPECT_EQ(c.photoType(), QStringLiteral("PNG"));
    EXPECT_EQ(c.text(QStringLiteral("FN")), c.formattedName());
    EXPECT_TRUE(c.properties(QStringLiteral("BEGIN")).isEmpty()); // the nested card is skipped
    EXPECT_EQ(cards.at(1).formattedName(), QStringLiteral("Second"));

    // Changed and written again: the properties we do not know stay, groups and parameters too.
    VCard edited = c;
    // Changes one known field on a copy; the other properties must survive the next write without
    // being touched.
    edited.setNote(QStringLiteral("new note"));
    const QJsonArray read = readWithVobject(edited.toByteArray());
    ASSERT_EQ(read.size(), 1);
    EXPECT_EQ(read.first()["note"].toString(), QStringLiteral("new note"));
    const std::optional<VCard> again = VCard::parse(edited.toByteArray());
    ASSERT_TRUE(again);
    const QList<VCardProperty> custom = again->properties(QStringLiteral("X-CUSTOM"));
    ASSERT_EQ(custom.size(), 1);
    // The quotes protect the semicolon and the colon, so they do not end the parameter; the comma
    // after the closing quote starts a second value.
    EXPECT_EQ(custom.first().parameterValues(QStringLiteral("X-PARAM")), QStringList({"a;b:c", "plain"}));
    // text() resolves the backslash before the comma, giving "value, kept".
    EXPECT_EQ(custom.first().text(), QStringLiteral("value, kept"));
    // The input spells the name X-ABLabel; asking for it in capitals finds it, so the case of the
    // letters does not matter.
    const QList<VCardProperty> label = again->properties(QStringLiteral("X-ABLABEL"));
    ASSERT_EQ(label.size(), 1);
    EXPECT_EQ(label.first().group, QStringLiteral("item1"));
    EXPECT_EQ(label.first().value, QStringLiteral("_$!<Other>!$_"));
    // The photo was not set anew, so it keeps its data: URI and is not rewritten as inline base64.
    EXPECT_EQ(again->properties(QStringLiteral("PHOTO")).first().value,
              QStringLiteral("data:image/png;base64,AAEC"));

    EXPECT_TRUE(VCard::parseAll("no card here").isEmpty());
    // No card gives an empty optional, as the list of parseAll is empty for text without one.
    EXPECT_FALSE(VCard::parse(QByteArray()));
}

} // namespace
