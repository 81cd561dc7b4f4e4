// Tests of the mail programs' argument vectors: hostile subjects, bodies, names and addresses are
// decoded again by independent readers (Python's urllib for mailto: URLs, Python's email.utils for
// Thunderbird's mailboxes) into exactly the fields they were given, never into more.
#include "MailComposer.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>

#include <gtest/gtest.h>

using platform::MailComposer;
using platform::MailDraft;
using platform::MailRecipient;

namespace
{

// Reads [{"program": ..., "args": [...]}] on standard input and prints, per entry, the fields the
// program would see: for a mailto: URL the To addresses and every query field; for Thunderbird
// every field of the -compose list, with its mailboxes parsed as RFC 5322 address lists.
const char *const kDecoder = R"PY(
import json, re, sys
from urllib.parse import urlsplit, unquote
from email.utils import getaddresses
out = []
for entry in json.load(sys.stdin):
    args = entry['args']
    fields = {}
    def add(name, value):
        fields.setdefault(name, []).append(value)
    if entry['program'] == 'thunderbird':
        assert args[0] == '-compose' and len(args) <= 2, args
        for field in (args[1].split(',') if len(args) > 1 else []):
            name, value = field.split('=', 1)
            value = unquote(value, errors='strict')
            if name in ('to', 'cc', 'bcc'):
                for display, address in getaddresses([value]):
                    # The address itself: a quoted local part (or whole address) unquoted.
                    m = re.fullmatch(r'"((?:[^"\\]|\\.)*)"(@.*)?', address)
                    if m:
                        address = re.sub(r'\\(.)', r'\1', m.group(1)) + (m.group(2) or '')
                    add(name, [display, address])
            elif name == 'attachment':
                for url in value.split(','):
                    assert url.startswith('file:///'), url
                    add(name, unquote(urlsplit(url).path))
            else:
                add(name, value)
    else:
        positional = [a for a in args if not a.startswith('-')]
        url = args[-1]
        assert url.startswith('mailto:'), url
        if entry['program'] == 'xdg-email':
            assert args[0] == '--utf8', args
            for i in range(1, len(args) - 1, 2):
                assert args[i] == '--attach', args
                add('attach', args[i + 1])
        else:
            assert len(args) == 1, args
        parts = urlsplit(url)
        assert parts.fragment == '' and parts.netloc == '', url
        for address in parts.path.split(','):
            if address:
                add('to', ['', unquote(address, errors='strict')])
        for field in (parts.query.split('&') if parts.query else []):
            name, value = field.split('=', 1)
            if name in ('cc', 'bcc'):
                for address in value.split(','):
                    add(name, ['', unquote(address, errors='strict')])
            elif name == 'attach':
                url = unquote(value, errors='strict')
                assert url.startswith('file:///'), url
                add(name, unquote(urlsplit(url).path))
            else:
                add(name, unquote(value, errors='strict'))
    out.append(fields)
print(json.dumps(out))
)PY";

// Runs the decoder script once over the whole batch and returns one object of decoded fields per
// entry, in the same order. A failed assert in the script gives a nonzero exit code, and its
// traceback becomes the failure message here. The script prints only at its very end, so such a
// failure also leaves the returned array empty, which the caller's size check catches.
QJsonArray decode(const QJsonArray &entries)
{
    QProcess python;
    python.start(QStringLiteral("/usr/bin/python3"), {QStringLiteral("-c"), QString::fromUtf8(kDecoder)});
    EXPECT_TRUE(python.waitForStarted(30000));
    python.write(QJsonDocument(entries).toJson());
    // json.load reads up to end of file. With the channel left open the script would keep waiting
    // for more input and the wait below would run into its timeout.
    python.closeWriteChannel();
    EXPECT_TRUE(python.waitForFinished(60000));
    EXPECT_EQ(python.exitCode(), 0) << python.readAllStandardError().toStdString();
    return QJsonDocument::fromJson(python.readAllStandardOutput()).array();
}

// Builds the expected value of one recipient field in the shape the decoder prints, a list of
// [name, address] pairs. With withNames false the name is an empty string, because the decoder
// reports no display name for a mailto: URL. Entries with an empty address are skipped, but blanks
// are not trimmed, so a case with an address of spaces would need its own handling.
QJsonArray recipients(const QList<MailRecipient> &list, bool withNames)
{
    QJsonArray out;
    for (const MailRecipient &r : list)
        if (!r.address.isEmpty())
            out.append(QJsonArray({withNames ? r.name : QString(), r.address}));
    return out;
}

// Crosses every draft with every program, collects the arguments and the expected fields side by
// side, and decodes them all in one go. Whole objects are compared, so a field that was smuggled
// in fails the test just as a lost or altered one does.
TEST(MailComposer, HostileFields_DecodeToExactlyTheFieldsGiven)
{
    // The comma, ampersand, equals sign and question mark each separate something in a mailto:
    // query, a -compose list or a file URL. The decoder unquotes an attachment twice, first the
    // field and then the URL's path, so for Thunderbird a comma in the path has to arrive as
    // %252C: it becomes %2C, survives the split at commas, and only then turns into a comma.
    const QString path = QStringLiteral("/tmp/pststrell test/a b,c&d=e?.eml");
    // The initialisers fill MailDraft by position, starting with subject, body and To and ending
    // with the attachments. In the first case a raw subject would be split at the ampersand into
    // the subject "x" and a bcc field for eve; encoded as x%26bcc%3D..., it stays one value.
    struct Case {
        const char *what;
        MailDraft draft;
    } cases[] = {
        {"subject adding a Bcc",
         {QStringLiteral("x&bcc=eve@example.com"),
          QString(),
          {{QString(), QStringLiteral("ann@example.com")}},
          {},
          {},
          {}}},
        {"every delimiter in subject and body",
         {QStringLiteral("a?b=c#d+e%20f/g:h;i,j'k\"l"),
          QStringLiteral("body&to=eve@example.com\n', cc='eve@example.com\r\n=x,y"),
          {{QStringLiteral("Ann"), QStringLiteral("ann@example.com")}},
          {},
          {},
          {}}},
        {"addresses like options and URLs",
         {QStringLiteral("s"),
          QString(),
          {{QString(), QStringLiteral("-oProxyCommand=evil@example.com")},
           {QString(), QStringLiteral("mailto:eve@example.com?bcc=eve@example.com")},
           {QString(), QStringLiteral("a,b@example.com")},
           {QString(), QStringLiteral("q\"uote@bad>domain, eve@example.com")}},
          {{QString(), QStringLiteral("--help")}},
          {{QString(), QStringLiteral("x&cc=eve@example.com")}},
          {}}},
        {"names that would end a quoted value or a field",
         {QStringLiteral("s"),
          QString(),
          {{QStringLiteral("Eve', cc='eve@example.com"), QStringLiteral("ann@example.com")},
           {QStringLiteral("Smith, John \"Jr\" <x@y>"), QStringLiteral("john@example.com")},
           {QStringLiteral("a=b,bcc=eve@example.com"), QStringLiteral("c@example.com")}},
          {},
          {},
          {}}},
        {"attachments with delimiters",
         {QString(), QString(), {}, {}, {}, {path, QStringLiteral("/tmp/x,y.eml")}}},
        {"non-ASCII everywhere",
         {QString::fromUtf8("Grüße 😀"),
          QString::fromUtf8("Zeile 1\nZeile 2 ünd"),
          {{QString::fromUtf8("Jürgen"), QString::fromUtf8("jürgen@exämple.de")}},
          {},
          {},
          {}}},
    };

    // The number of programs is also the divisor that finds the case name in the comparison loop
    // below, so adding one here means changing it there too.
    const MailComposer::Program programs[] = {MailComposer::Program::XdgEmail,
                                              MailComposer::Program::Evolution,
                                              MailComposer::Program::Thunderbird};
    QJsonArray entries, expected;
    for (const Case &c : cases) {
        for (const MailComposer::Program program : programs) {
            // The decoder branches on this name: "thunderbird" and "xdg-email" have their own
            // argument rules, and any other name is held to a single mailto: argument.
            const QString name = MailComposer::executableName(program);
            entries.append(
                QJsonObject{{"program", name},
                            {"args", QJsonArray::fromStringList(MailComposer::arguments(program, c.draft))}});
            const bool thunderbird = program == MailComposer::Program::Thunderbird;
            // Only fields with content are entered, since the decoder creates a key when it meets
            // a value and an empty entry here would make the objects differ.
            QJsonObject fields;
            const auto list = [&](const char *field, const QList<MailRecipient> &r) {
                const QJsonArray a = recipients(r, thunderbird);
                if (!a.isEmpty())
                    fields.insert(QLatin1String(field), a);
            };
            list("to", c.draft.to);
            list("cc", c.draft.cc);
            list("bcc", c.draft.bcc);
            if (!c.draft.subject.isEmpty())
                fields.insert("subject", QJsonArray({c.draft.subject}));
            if (!c.draft.body.isEmpty()) {
                QString body = c.draft.body;
                // Line ends are first reduced to \n and then, for mailto: URLs, widened to \r\n.
                // Without the first step an existing \r\n would become \r\r\n. The second case's
                // body mixes both kinds: it is expected with \r\n twice in a URL and with \n twice
                // for Thunderbird.
                body.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
                if (!thunderbird)
                    body.replace(QStringLiteral("\n"), QStringLiteral("\r\n"));
                fields.insert("body", QJsonArray({body}));
            }
            // Plain paths are expected, as the decoder undoes the URL encoding. It files
            // xdg-email's --attach options and Evolution's query fields under the same key,
            // "attach".
            if (!c.draft.attachments.isEmpty())
                fields.insert(thunderbird ? "attachment" : "attach",
                              QJsonArray::fromStringList(c.draft.attachments));
            expected.append(fields);
        }
    }
    const QJsonArray decoded = decode(entries);
    // Stops here if the script failed, because the loop below uses the decoded positions to index
    // the other arrays.
    ASSERT_EQ(decoded.size(), expected.size());
    for (qsizetype i = 0; i < decoded.size(); ++i) {
        // Entries are grouped by case, one per program, so index 7 is cases[2] with the second
        // program, Evolution.
        SCOPED_TRACE(std::string(cases[i / 3].what) + " / " +
                     entries.at(i)["program"].toString().toStdString());
        EXPECT_EQ(decoded.at(i).toObject(), expected.at(i).toObject())
            << QJsonDocument(decoded.at(i).toObject()).toJson().toStdString()
            << QJsonDocument(entries.at(i).toObject()).toJson().toStdString();
    }
}

// Compares literal strings instead of decoding, which pins the exact encoding. Null and blank
// addresses both drop the whole recipient, name included.
TEST(MailComposer, HeaderFieldsStayOneLine_RecipientsWithoutAddressLeftOut)
{
    const MailDraft draft{QStringLiteral("a\r\nBcc: eve@example.com"),
                          QString(),
                          {{QStringLiteral("Name\nBcc: eve"), QStringLiteral("ann@example.com\r\n")},
                           {QStringLiteral("No address"), QString()},
                           {QStringLiteral("Blank"), QStringLiteral("  ")}},
                          {},
                          {},
                          {}};
    // CR and LF each become one space, hence the two %20 after "a", while the line break at the
    // end of the address disappears.
    EXPECT_EQ(MailComposer::mailtoUrl(draft, false),
              QStringLiteral("mailto:ann@example.com?subject=a%20%20Bcc%3A%20eve%40example.com"));
    // The comma between the two fields is the only raw one. The quotes and angle brackets around
    // the mailbox are encoded, and the single \n in the name gives a single %20.
    EXPECT_EQ(MailComposer::arguments(MailComposer::Program::Thunderbird, draft),
              QStringList({QStringLiteral("-compose"),
                           QStringLiteral("to=%22Name%20Bcc%3A%20eve%22%20%3Cann%40example.com%3E,"
                                          "subject=a%20%20Bcc%3A%20eve%40example.com")}));
    EXPECT_EQ(MailComposer::mailtoUrl(MailDraft(), true), QStringLiteral("mailto:"));
}

} // namespace
