// CodePageTextTest.cpp: texts stored as 8-bit bytes in Windows code pages (Cyrillic, Greek,
// Japanese, accented Latin), in ANSI and Unicode files, read back as they were written: through
// the core (message, summary, folder rows), in the mbox export as Python's email reads it, in the
// notes export, and in the vCard categories as vobject reads them. The mail cases are the table of
// tests/support/CodePageCases.h.
#include "CodePageCases.h"
#include "ContactExport.h"
#include "ExportTestSupport.h"
#include "ItemKinds.h"
#include "pst_charset.h"
#include "pst_folder.h"
#include "pst_message.h"
#include "pst_message_short.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <map>
#include <memory>

namespace pf = pstfixture;
namespace cp = pstfixture::codepages;
using exporttest::freshDir;
using exporttest::run;
using exporttest::tool;

namespace
{

struct PstCloser {
    void operator()(pst_handler *p) const { pst_close(&p); }
};
using Pst = std::unique_ptr<pst_handler, PstCloser>;
struct MsgCloser {
    void operator()(pst_msg_handler *m) const { pst_msg_free(&m); }
};
using Msg = std::unique_ptr<pst_msg_handler, MsgCloser>;

const char *layoutName(pf::Layout l)
{
    return l == pf::Layout::Ansi ? "ansi" : "unicode";
}

std::string text(const pst_data &d)
{
    return d.bytes ? std::string(reinterpret_cast<const char *>(d.bytes)) : std::string();
}

// The table's rows, written into one file per layout in a fresh folder.
struct Files {
    std::vector<cp::Case> rows = cp::cases();
    QString dir;
    std::map<pf::Layout, QString> path;
    std::map<pf::Layout, cp::Written> written;

    explicit Files(const QString &tag) : dir(freshDir(tag))
    {
        for (pf::Layout l : {pf::Layout::Ansi, pf::Layout::Unicode}) {
            path[l] = dir + QStringLiteral("/%1.pst").arg(QLatin1String(layoutName(l)));
            written[l] = cp::writeCases(rows, l, QFile::encodeName(path[l]).toStdString());
            EXPECT_TRUE(written[l].ok) << layoutName(l);
        }
    }
};

std::string trace(const cp::Case &c)
{
    return c.name + " (" + layoutName(c.layout) + ")";
}

} // namespace

// The core reads every case's subject and body as written: the full message, its summary, and its
// row in both folders (with and without the code-page column of the contents table).
TEST(CodePageText, CoreReadsWhatWasWritten)
{
    Files files(QStringLiteral("core"));
    for (pf::Layout l : {pf::Layout::Ansi, pf::Layout::Unicode}) {
        Pst pst(pst_open(QFile::encodeName(files.path[l]).constData()));
        ASSERT_NE(pst, nullptr);
        std::map<uint32_t, std::string> rowSubjects;
        for (uint32_t folderNid : {files.written[l].inboxNid, files.written[l].listedNid}) {
            pst_folder_handler *f =
                pst_folder_open(pst.get(), folderNid, PST_FOLDER_ITEM_ROWS, PST_TABLE_CONTENTS);
            ASSERT_NE(f, nullptr);
            for (uint32_t i = 0; i < f->message_count; ++i)
                rowSubjects[f->items[i].nid] = f->items[i].subject;
            pst_folder_free(&f);
        }
        for (const cp::Case &c : files.rows) {
            if (c.layout != l)
                continue;
            SCOPED_TRACE(trace(c));
            for (uint32_t nid : {c.inboxNid, c.listedNid}) {
                EXPECT_EQ(rowSubjects[nid], c.subject) << "row " << nid;
                pst_short_msg_handler *s = pst_short_msg_open(pst.get(), nid, 0);
                ASSERT_NE(s, nullptr);
                EXPECT_STREQ(s->subject, c.subject.c_str());
                pst_short_msg_free(&s);
            }
            Msg m(pst_msg_open(pst.get(), c.inboxNid, 0, PST_LOAD_BODY));
            ASSERT_NE(m, nullptr);
            EXPECT_STREQ(m->subject, c.subject.c_str());
            if (c.body == cp::Body::Plain) {
                pst_data body = pst_msg_plain_body(m.get());
                EXPECT_EQ(text(body), c.text);
                pst_data_free(&body);
            } else {
                // The HTML keeps its bytes; its label must read them as written.
                ASSERT_EQ(m->body_kind, PST_BODY_HTML);
                pst_data stored{};
                const std::string html = cp::storedHtml(c);
                stored.bytes = reinterpret_cast<uint8_t *>(const_cast<char *>(html.data()));
                stored.length = uint32_t(html.size());
                pst_data decoded = pst_charset_to_utf8(m->internet_charset, stored);
                EXPECT_NE(text(decoded).find("<p>" + c.text + "</p>"), std::string::npos)
                    << m->internet_charset << ": " << text(decoded);
                pst_data_free(&decoded);
            }
        }
    }
}

// The mbox export carries every case's subject and body as written, as Python's email decodes
// them (the body part by its own charset label).
TEST(CodePageText, MboxReadBackByPython)
{
    Files files(QStringLiteral("mbox"));
    for (pf::Layout l : {pf::Layout::Ansi, pf::Layout::Unicode}) {
        SCOPED_TRACE(layoutName(l));
        const QString out = files.dir + QStringLiteral("/out-") + QLatin1String(layoutName(l));
        QDir().mkpath(out);
        const exporttest::ProcessResult r =
            run(tool(QStringLiteral("pstexport")), {QStringLiteral("mbox"), files.path[l], out});
        ASSERT_EQ(r.exitCode, 0) << r.err.constData();
        const QJsonArray messages =
            exporttest::mboxMessages(exporttest::checkMboxes(out, false),
                                     QStringLiteral("Exported Emails/%1/Personal Folders/Inbox.mbox")
                                         .arg(QLatin1String(layoutName(l))));
        std::map<uint32_t, QJsonObject> byNid;
        for (const QJsonValue &v : messages)
            byNid[uint32_t(v.toObject().value(QStringLiteral("nid")).toInt())] = v.toObject();
        for (const cp::Case &c : files.rows) {
            if (c.layout != l)
                continue;
            SCOPED_TRACE(trace(c));
            ASSERT_TRUE(byNid.count(c.inboxNid));
            const QJsonObject msg = byNid[c.inboxNid];
            EXPECT_EQ(msg.value(QStringLiteral("subject")).toString(), QString::fromStdString(c.subject));
            const QString body = msg.value(QStringLiteral("body")).toString();
            if (c.body == cp::Body::Plain)
                EXPECT_EQ(body.trimmed(), QString::fromStdString(c.text));
            else
                EXPECT_TRUE(body.contains(QString::fromStdString("<p>" + c.text + "</p>")))
                    << body.toStdString();
        }
    }
}

// Note texts stored in the message code page come out of the notes export as written, named by
// their subjects.
TEST(CodePageText, NotesExportReadsTheMessageCodePage)
{
    const struct {
        pf::Layout layout;
        const char *charset;
        uint32_t codepage;
        std::string subject, text;
    } notes[] = {
        {pf::Layout::Ansi, "CP1251", 1251, "Покупки", "Купить молоко и хлеб"},
        {pf::Layout::Unicode, "CP1253", 1253, "Ψώνια", "Γάλα και ψωμί"},
        {pf::Layout::Ansi, "CP932", 932, "買い物", "牛乳とパン"},
    };
    const QString dir = freshDir(QStringLiteral("notes"));
    for (const auto &n : notes) {
        SCOPED_TRACE(n.subject);
        pf::Store store;
        pf::Folder &folder = store.addFolder(store.ipmSubtree(), "Notes", "IPF.StickyNote");
        pf::Message &m = pf::note(folder, "");
        m.set(pf::string8(0x0037, cp::encode(n.subject, n.charset)));
        m.set(pf::string8(0x1000, cp::encode(n.text, n.charset)));
        m.set(pf::i32(0x3FFD, n.codepage));
        const QString tag = QStringLiteral("note%1").arg(n.codepage);
        pf::Knobs knobs;
        knobs.layout = n.layout;
        const QString pst = exporttest::writeStore(store, dir + u'/' + tag + QStringLiteral(".pst"), knobs);
        ASSERT_FALSE(pst.isEmpty());
        const QString out = dir + QStringLiteral("/out-") + tag;
        QDir().mkpath(out);
        const exporttest::ProcessResult r =
            run(tool(QStringLiteral("pstexport")),
                {QStringLiteral("notes"), QStringLiteral("--dates=none"), pst, out});
        ASSERT_EQ(r.exitCode, 0) << r.err.constData();
        QFile f(out + QStringLiteral("/Exported Notes/") + tag + QStringLiteral("/Personal Folders/Notes/") +
                QString::fromStdString(n.subject) + QStringLiteral(".txt"));
        ASSERT_TRUE(f.open(QIODevice::ReadOnly)) << f.fileName().toStdString();
        EXPECT_EQ(f.readAll().toStdString(), n.text);
    }
}

// Multi-valued 8-bit categories convert element by element, in the message's code page, as the
// vCard's CATEGORIES shows them to vobject.
TEST(CodePageText, VCardCategoriesOfEightBitKeywords)
{
    const struct {
        pf::Layout layout;
        const char *charset;
        uint32_t codepage;
        std::vector<std::string> keywords;
    } contacts[] = {
        {pf::Layout::Ansi, "CP1252", 1252, {"Família", "Amigos"}},
        {pf::Layout::Unicode, "CP1251", 1251, {"Семья", "Друзья"}},
        {pf::Layout::Ansi, "CP1253", 1253, {"Οικογένεια", "Φίλοι"}},
        {pf::Layout::Unicode, "CP932", 932, {"家族", "友達"}},
    };
    const QString dir = freshDir(QStringLiteral("vcard"));
    for (const auto &k : contacts) {
        SCOPED_TRACE(k.keywords[0]);
        pf::Store store;
        pf::Folder &folder = store.addFolder(store.ipmSubtree(), "Contacts", "IPF.Contact");
        pf::Message &m = pf::contact(folder, pf::ContactSpec{});
        std::vector<std::string> stored;
        for (const std::string &w : k.keywords)
            stored.push_back(cp::encode(w, k.charset));
        m.set(pf::named(pf::NamedKey::string(pf::guids::PS_PUBLIC_STRINGS, "Keywords"),
                        pf::mvString8(0, stored)));
        m.set(pf::i32(0x3FFD, k.codepage));
        const QString tag = QStringLiteral("card%1").arg(k.codepage);
        pf::Knobs knobs;
        knobs.layout = k.layout;
        const QString pst = exporttest::writeStore(store, dir + u'/' + tag + QStringLiteral(".pst"), knobs);
        ASSERT_FALSE(pst.isEmpty());
        const QString out = dir + QStringLiteral("/out-") + tag;
        QDir().mkpath(out);
        ContactExportOptions options;
        options.destination = out;
        const TreeNode::Ptr node = exporttest::openNode(pst);
        ASSERT_TRUE(node);
        options.psts = {PSTToExport::initWithNode(node)};
        ExportControl control;
        EXPECT_EQ(ContactExport(options).run(control).result, ExportSummary::Success);
        const QJsonObject report = exporttest::checkVCards(out);
        ASSERT_EQ(report.size(), 1) << QJsonDocument(report).toJson().toStdString();
        const QJsonArray cards = report.begin().value().toObject().value(QStringLiteral("cards")).toArray();
        ASSERT_EQ(cards.size(), 1);
        QStringList expected;
        for (const std::string &w : k.keywords)
            expected << QString::fromStdString(w);
        QStringList got;
        for (const QJsonValue &v : cards[0].toObject().value(QStringLiteral("categories")).toArray())
            got << v.toString();
        EXPECT_EQ(got, expected);
    }
}
