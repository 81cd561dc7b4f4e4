// CodePageTextTest.cpp: texts stored as 8-bit bytes in Windows code pages (Cyrillic, Greek,
// Japanese, Korean, Chinese, Thai, Hebrew, Vietnamese, accented Latin), in ANSI and Unicode files,
// read back as they were written: through the core (message, summary, folder rows, folder names,
// in both conversion back ends), in the mbox export as Python's email reads it, in the search
// index, in the notes export, and in the vCard categories as vobject reads them. The mail cases
// are the table of tests/support/CodePageCases.h.
#include "CodePageCases.h"
#include "ContactExport.h"
#include "ExportTestSupport.h"
#include "ItemKinds.h"
#include "HelperClass.h"
#include "pst_charset.h"
#include "pst_config.h"
#include "pst_folder.h"
#include "pst_message.h"
#include "pst_message_short.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <memory>
#include <set>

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

// The nids of a row's messages (one for a row in a folder of its own).
std::vector<uint32_t> nidsOf(const cp::Case &c)
{
    std::vector<uint32_t> out{c.inboxNid};
    if (c.listedNid)
        out.push_back(c.listedNid);
    return out;
}

std::string joined(const pst_string_list *list)
{
    std::string out;
    for (uint32_t i = 0; list && i < list->count; ++i)
        out += (i ? "|" : "") + std::string(list->items[i] ? list->items[i] : "<null>");
    return out;
}

std::string joined(const std::vector<std::string> &v)
{
    std::string out;
    for (size_t i = 0; i < v.size(); ++i)
        out += (i ? "|" : "") + v[i];
    return out;
}

// The conversion back end the core uses while one lives.
int32_t g_useIcu = 0;
int32_t readUseIcu(const char *key)
{
    return strcmp(key, "UseIcuLib") == 0 ? g_useIcu : 0;
}
struct BackEnd {
    explicit BackEnd(bool icu)
    {
        g_useIcu = icu ? 1 : 0;
        const pst_config_hooks hooks{readUseIcu, nullptr};
        pst_config_set_hooks(&hooks);
    }
    ~BackEnd() { pst_config_set_hooks(nullptr); }
};

// The subject, sender and recipient of a summary or a full message.
template <typename Record> void checkStrings(const Record &r, const cp::Case &c)
{
    EXPECT_STREQ(r.subject, c.subject.c_str());
    EXPECT_STREQ(r.sender_name, c.sender.empty() ? "Sender" : c.sender.c_str());
    if (!c.recipient.empty()) {
        ASSERT_EQ(r.recipients.to_count, 1u);
        EXPECT_STREQ(r.recipients.to[0].name, c.recipient.c_str());
    }
}

// What the core reads of every row of one file: the rows of every folder, the summary, the full
// message (subject, sender, recipient, attachment name, categories, body) and the name of the
// row's folder, opened and as its parent's hierarchy row.
void checkCore(const Files &files, pf::Layout l)
{
    Pst pst(pst_open(QFile::encodeName(files.path.at(l)).constData()));
    ASSERT_NE(pst, nullptr);
    std::map<uint32_t, pst_folder_item> rows;
    std::vector<pst_folder_handler *> folders;
    for (uint32_t folderNid : files.written.at(l).folders) {
        pst_folder_handler *f =
            pst_folder_open(pst.get(), folderNid, PST_FOLDER_ITEM_ROWS, PST_TABLE_CONTENTS);
        ASSERT_NE(f, nullptr);
        folders.push_back(f);
        for (uint32_t i = 0; i < f->message_count; ++i)
            rows[f->items[i].nid] = f->items[i];
    }
    pst_folder_handler *top =
        pst_folder_open(pst.get(), pst->ipm_subtree_nid, PST_FOLDER_SUBFOLDER_ROWS, PST_TABLE_CONTENTS);
    ASSERT_NE(top, nullptr);
    for (const cp::Case &c : files.rows) {
        if (c.layout != l)
            continue;
        SCOPED_TRACE(trace(c));
        const std::string sender = c.sender.empty() ? "Sender" : c.sender;
        for (uint32_t nid : nidsOf(c)) {
            ASSERT_TRUE(rows.count(nid)) << "row " << nid;
            const pst_folder_item &row = rows[nid];
            EXPECT_EQ(std::string(row.subject), c.subject) << "row " << nid;
            EXPECT_EQ(std::string(row.sender), sender) << "row " << nid;
            EXPECT_EQ(std::string(row.to), c.recipient) << "row " << nid;
            pst_short_msg_handler *s = pst_short_msg_open(pst.get(), nid, 0);
            ASSERT_NE(s, nullptr);
            checkStrings(*s, c);
            pst_short_msg_free(&s);
        }
        Msg m(pst_msg_open(pst.get(), c.inboxNid, 0, PST_LOAD_BODY));
        ASSERT_NE(m, nullptr);
        checkStrings(*m, c);
        if (!c.attachment.empty()) {
            ASSERT_EQ(m->row_count, 1u);
            EXPECT_STREQ(m->row_names[0], c.attachment.c_str());
        }
        {
            pst_string_list *keywords = pst_msg_get_multi_string_by_name(m.get(), "Keywords");
            EXPECT_EQ(joined(keywords), joined(c.keywords));
            pst_string_list_free(&keywords);
            keywords = pst_node_get_multi_string_by_name(pst.get(), c.inboxNid, "Keywords", nullptr);
            EXPECT_EQ(joined(keywords), joined(c.keywords)) << "as the list reads them";
            pst_string_list_free(&keywords);
        }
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
            // Items other than mail (notes of tasks, contacts, appointments) read their HTML at
            // the envelope's load level, in the same charset.
            Msg envelope(pst_msg_open(pst.get(), c.inboxNid, 0, PST_LOAD_ENVELOPE));
            ASSERT_NE(envelope, nullptr);
            pst_data utf8 = pst_msg_html_body_utf8(envelope.get());
            EXPECT_NE(text(utf8).find("<p>" + c.text + "</p>"), std::string::npos)
                << "at the envelope's level: " << text(utf8);
            pst_data_free(&utf8);
        }
        if (!c.folder.empty()) {
            pst_folder_handler *f = pst_folder_open_basic(pst.get(), c.folderNid);
            ASSERT_NE(f, nullptr);
            EXPECT_STREQ(f->name, c.folder.c_str());
            pst_folder_free(&f);
            const pst_folder_handler *sub = nullptr;
            for (uint32_t i = 0; i < top->subfolder_count; ++i)
                if (top->subfolders[i].nid == c.folderNid)
                    sub = &top->subfolders[i];
            ASSERT_NE(sub, nullptr);
            // (The writer types a column as its first row does: in a Unicode file the hierarchy
            // row of a folder with an 8-bit name holds no string, where Outlook's holds Unicode.)
            if (l == pf::Layout::Ansi) {
                EXPECT_STREQ(sub->name, c.folder.c_str()) << "hierarchy row";
            }
        }
    }
    pst_folder_free(&top);
    for (pst_folder_handler *f : folders)
        pst_folder_free(&f);
}

} // namespace

// The core reads every case as written, through both conversion back ends alike.
TEST(CodePageText, CoreReadsWhatWasWritten)
{
    Files files(QStringLiteral("core"));
    for (bool icu : {false, true}) {
        SCOPED_TRACE(icu ? "ICU" : "iconv");
        BackEnd backEnd(icu);
        for (pf::Layout l : {pf::Layout::Ansi, pf::Layout::Unicode}) {
            SCOPED_TRACE(layoutName(l));
            checkCore(files, l);
        }
    }
}

// The mbox export carries every case's subject, sender, recipient, attachment name and body as
// written, as Python's email decodes them (the body part by its own charset label), in a file
// named after the case's folder.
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
        const QJsonObject report = exporttest::checkMboxes(out, false);
        for (const cp::Case &c : files.rows) {
            if (c.layout != l)
                continue;
            SCOPED_TRACE(trace(c));
            const QString folder =
                c.folder.empty() ? QStringLiteral("Inbox") : QString::fromStdString(c.folder);
            const QString file = QStringLiteral("Exported Emails/%1/Personal Folders/%2.mbox")
                                     .arg(QLatin1String(layoutName(l)), HelperClass::saneFilename(folder));
            ASSERT_TRUE(report.value(QStringLiteral("files")).toObject().contains(file))
                << file.toStdString() << " in " << QJsonDocument(report).toJson().left(2000).toStdString();
            std::map<uint32_t, QJsonObject> byNid;
            for (const QJsonValue &v : exporttest::mboxMessages(report, file))
                byNid[uint32_t(v.toObject().value(QStringLiteral("nid")).toInt())] = v.toObject();
            ASSERT_TRUE(byNid.count(c.inboxNid));
            const QJsonObject msg = byNid[c.inboxNid];
            EXPECT_EQ(msg.value(QStringLiteral("subject")).toString(), QString::fromStdString(c.subject));
            const auto holds = [&](const char *field, const std::string &text) {
                if (!text.empty()) {
                    EXPECT_TRUE(
                        msg.value(QLatin1String(field)).toString().contains(QString::fromStdString(text)))
                        << field << ": " << msg.value(QLatin1String(field)).toString().toStdString();
                }
            };
            holds("sender", c.sender);
            holds("to", c.recipient);
            if (!c.attachment.empty()) {
                QStringList names;
                for (const QJsonValue &part : msg.value(QStringLiteral("parts")).toArray())
                    names << part.toObject().value(QStringLiteral("filename")).toString();
                EXPECT_TRUE(names.contains(QString::fromStdString(c.attachment)))
                    << names.join(u'|').toStdString();
            }
            const QString body = msg.value(QStringLiteral("body")).toString();
            if (c.body == cp::Body::Plain)
                EXPECT_EQ(body.trimmed(), QString::fromStdString(c.text));
            else
                EXPECT_TRUE(body.contains(QString::fromStdString("<p>" + c.text + "</p>")))
                    << body.toStdString();
        }
    }
}

namespace
{

// The first word of text: its first run of letters, marks and digits.
QString firstWord(const std::string &text)
{
    const QString t = QString::fromStdString(text);
    QString word;
    for (const QChar ch : t) {
        if (ch.isLetterOrNumber() || ch.isMark())
            word += ch;
        else if (!word.isEmpty())
            break;
    }
    return word;
}

// The NIDs pstindex finds for a word of a field; {0xFFFFFFFF} when the search fails.
std::set<uint32_t> indexFinds(const QString &index, const char *field, const QString &word)
{
    const exporttest::ProcessResult r =
        run(tool(QStringLiteral("pstindex")),
            {QStringLiteral("search"), index, QString::fromLatin1(field), QStringLiteral("(%1*)").arg(word)});
    if (r.exitCode != 0)
        return {0xFFFFFFFF};
    std::set<uint32_t> out;
    for (const QByteArray &line : r.out.split('\n'))
        if (!line.isEmpty())
            out.insert(line.toUInt());
    return out;
}

} // namespace

// The search index holds every case's texts as written: a word of its subject, sender,
// recipient, attachment name and plain body (the index's body text) finds the message.
TEST(CodePageText, IndexFindsTheWordsAsWritten)
{
    Files files(QStringLiteral("index"));
    for (pf::Layout l : {pf::Layout::Ansi, pf::Layout::Unicode}) {
        SCOPED_TRACE(layoutName(l));
        const QString index =
            files.dir + QStringLiteral("/") + QLatin1String(layoutName(l)) + QStringLiteral(".sk");
        const exporttest::ProcessResult built =
            run(tool(QStringLiteral("pstindex")), {QStringLiteral("build"), files.path[l], index});
        ASSERT_EQ(built.exitCode, 0) << built.err.constData();
        for (const cp::Case &c : files.rows) {
            if (c.layout != l)
                continue;
            SCOPED_TRACE(trace(c));
            const struct {
                const char *field;
                std::string text;
            } fields[] = {
                {"subject", c.subject},
                {"from", c.sender},
                {"recipients", c.recipient},
                {"attachments", c.attachment},
                {"body", c.body == cp::Body::Plain ? c.text : ""},
            };
            for (const auto &f : fields) {
                const QString word = firstWord(f.text);
                if (word.isEmpty())
                    continue;
                EXPECT_EQ(indexFinds(index, f.field, word).count(c.inboxNid), 1u)
                    << f.field << ": " << word.toStdString();
            }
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
