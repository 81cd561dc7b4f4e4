// SearchQueryTranslatorTest.cpp: the search query language, run for real against a small index
// of known texts: each operator, nesting, phrases in the glued form the token search produces,
// lone quotes and parentheses, prefixes, accents, text that looks like SQL or FTS5 syntax, empty
// and blank queries, the limits, and words of Chinese, Japanese and Thai text without blanks.
#include "SearchQueryTranslator.h"

#include "ModelTestSupport.h"
#include "TextIndexDatabase.h"

#include <QFile>

#include <gtest/gtest.h>

#include <sqlite3.h>

#include <set>

namespace
{

// rowid -> subject of the little index every case searches.
const std::vector<std::pair<uint32_t, const char *>> kCorpus = {
    {1, "red apple pie"},
    {2, "blue sky over the sea"},
    {3, "red blue green flag"},
    {4, "Crème brûlée recipe"},
    {5, "annual report for the board"},
    {6, "the report was red"},
    {7, "subject:foo bar"},
    {8, ""},
    {9, "AND OR NOT operators"},
    {10, "drop table x"},
    {11, "日本語の件名です"},
    {12, "简体中文的测试邮件"},
    {13, "ภาษาไทยสำหรับการทดสอบ"},
    {14, "Outlook用の件名"},
    {15, "𠮷野家のメニュー"},
    {16, "한국어 테스트메일입니다"},
};
const std::set<uint32_t> kAll = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};

class Corpus
{
public:
    Corpus()
    {
        static int made = 0;
        m_path = modeltest::tempDir() + QStringLiteral("/translator-corpus-%1.sk").arg(++made);
        auto db = TextIndexDatabase::open(m_path, TextIndexDatabase::Mode::Create);
        EXPECT_TRUE(db && db->begin());
        for (const auto &[nid, subject] : kCorpus) {
            TextIndexTexts texts;
            texts.subject = subject;
            EXPECT_TRUE(db->putDocument(nid, nid * 10, texts));
        }
        EXPECT_TRUE(db->commit());
        m_db = TextIndexDatabase::open(m_path, TextIndexDatabase::Mode::Read);
        EXPECT_NE(m_db, nullptr);
    }

    // The NIDs the query finds in "subject"; *ok false when SQLite reported an error.
    std::set<uint32_t> search(const QString &query, bool *ok)
    {
        *ok = true;
        std::set<uint32_t> out;
        const TranslatedQuery t = SearchQueryTranslator::translate(query);
        if (t.kind == TranslatedQuery::Kind::Nothing)
            return out;
        sqlite3_stmt *stmt = m_db->prepareSearch(TextIndexField::Subject, t);
        if (!stmt) {
            *ok = false;
            return out;
        }
        int rc;
        while ((rc = sqlite3_step(stmt)) == SQLITE_ROW)
            out.insert(uint32_t(sqlite3_column_int64(stmt, 0)));
        *ok = rc == SQLITE_DONE;
        sqlite3_finalize(stmt);
        return out;
    }
    int documents() { return m_db->documentCount(); }

private:
    QString m_path;
    std::unique_ptr<TextIndexDatabase> m_db;
};

std::set<uint32_t> allBut(std::set<uint32_t> excluded)
{
    std::set<uint32_t> out;
    for (uint32_t n : kAll)
        if (!excluded.count(n))
            out.insert(n);
    return out;
}

} // namespace

TEST(SearchQueryTranslator, QueriesFindWhatTheyMean)
{
    Corpus corpus;
    const struct Case {
        const char *query;
        std::set<uint32_t> expected;
    } cases[] = {
        // Words with the token search's trailing star are prefixes; case and accents do not matter.
        {"red*", {1, 3, 6}},
        {"(red*)", {1, 3, 6}},
        {"RED*", {1, 3, 6}},
        {"re*", {1, 3, 4, 5, 6}},
        {"red", {1, 3, 6}},
        {"rep", {}},
        {"creme*", {4}},
        {"BRÛLÉE*", {4}},
        // AND, its symbol and its implicit form; OR and its symbol.
        {"(red*) AND (blue*)", {3}},
        {"red* & blue*", {3}},
        {"red* blue*", {3}},
        {"(red*) OR (sky*)", {1, 2, 3, 6}},
        {"red* | sky*", {1, 2, 3, 6}},
        {"red* OR sky* AND blue*", {1, 2, 3, 6}}, // AND binds tighter than OR
        {"(red* OR sky*) AND blue*", {2, 3}},
        {"((red*) AND ((blue*) OR (apple*))) OR (board*)", {1, 3, 5}},
        // NOT, its symbol, glued to a word, doubled; negative-only queries are set differences.
        {"red* NOT blue*", {1, 6}},
        {"red* AND NOT blue*", {1, 6}},
        {"NOT blue* red*", {1, 6}},
        {"NOT red*", allBut({1, 3, 6})},
        {"! red*", allBut({1, 3, 6})},
        {"!red*", allBut({1, 3, 6})},
        {"NOT NOT red*", {1, 3, 6}},
        {"(NOT red*) AND (NOT blue*)", allBut({1, 2, 3, 6})},
        {"NOT red* OR blue*", allBut({1, 6})},
        {"NOT red* OR NOT blue*", allBut({3})},
        {"NOT (red* OR blue*)", allBut({1, 2, 3, 6})},
        // Phrases, glued to their first and last words as the token search sends them.
        {"\"annual* report\"*", {5}},
        {"(\"annual* report\"*)", {5}},
        {"\"report* annual\"*", {}},
        {"(\"red* blue\"*)", {3}},
        {"\"red\" blue*", {3}},
        {"\" red* blue* \"", {3}},
        {"\"blu* gre\"*", {3}},
        {"\"red* AND blue\"*", {}},      // inside a phrase AND is a word
        {"(\"red*) AND (blue\"*)", {3}}, // a phrase never crosses parentheses
        {"NOT \"red* blue\"*", allBut({3})},
        // Lone quotes and parentheses are neutralised.
        {"\"red*", {1, 3, 6}},
        {"red* \"", {1, 3, 6}},
        {"NOT \"red*", allBut({1, 3, 6})},
        {"\"annual* report\"* \"board*", {5}},
        {"(red*", {1, 3, 6}},
        {"red*)", {1, 3, 6}},
        {")red* (", {1, 3, 6}},
        {"((red*) AND (blue*)", {3}},
        {"x* (red* OR blue*", {}},
        {"apple* (red* OR blue*", {1}},
        // Empty conditions are dropped with their operators.
        {"red* AND", {1, 3, 6}},
        {"OR red*", {1, 3, 6}},
        {"red* AND OR blue*", {1, 2, 3, 6}},
        {"red* AND ()", {1, 3, 6}},
        {"red* NOT", {1, 3, 6}},
        {"red* * ***", {1, 3, 6}},
        // Operator words with a star, or in lower case, are words.
        {"NOT*", {9}},
        {"and", {9}},
        {"or* NOT over*", {9}},
        // Text that looks like SQL or FTS5 syntax is only words.
        {"\"); DROP TABLE x; --", {10}},
        {"'; DELETE FROM documents; --", {}},
        {"subject:foo*", {7}},
        {"subject : foo", {7}},
        {"-red*", {1, 3, 6}},
        {"NEAR(red* blue*)", {}},
        {"red^*", {1, 3, 6}},
        {"{subject} : red", {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.query);
        bool ok = false;
        EXPECT_EQ(corpus.search(QString::fromUtf8(c.query), &ok), c.expected);
        EXPECT_TRUE(ok);
    }
    EXPECT_EQ(corpus.documents(), int(kAll.size())); // nothing above changed the index
}

// A word inside a run of letters without blanks is found; a run typed whole is cut as the index
// cut it, so a sentence typed finds its message, also in a phrase and with the operators.
TEST(SearchQueryTranslator, WordsOfTextWithoutBlanks)
{
    Corpus corpus;
    const struct Case {
        const char *query;
        std::set<uint32_t> expected;
    } cases[] = {
        {"件名*", {11, 14}},
        {"(件名*)", {11, 14}},
        {"件*", {11, 14}},
        {"名*", {}}, // the second half of a word, as in "port" for "report"
        {"测试邮件*", {12}},
        {"测试邮*", {12}},
        {"(日本語の件名です*)", {11}},
        {"日本語の件名*", {11}},
        {"(\"中文的测试\"*)", {12}},
        {"\"测试 邮件\"*", {12}},
        {"\"邮件 测试\"*", {}},
        {"件名* AND 测试*", {}},
        {"件名* OR 测试*", {11, 12, 14}},
        {"件名* NOT outlook*", {11}},
        {"outlook*", {14}},
        {"NOT 件名*", allBut({11, 14})},
        {"ทดสอบ*", {13}},
        {"ภาษาไทย*", {13}},
        {"𠮷*", {15}},
        {"メニュー*", {15}},
        {"테스트*", {16}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.query);
        bool ok = false;
        EXPECT_EQ(corpus.search(QString::fromUtf8(c.query), &ok), c.expected);
        EXPECT_TRUE(ok);
    }
}

TEST(SearchQueryTranslator, QueriesThatMatchNothingSayWhy)
{
    const char *const empty[] = {"",    "   ", "\t\n", "*",     "\"",     "\"\"", "()", "(()) ( )",
                                 "AND", "NOT", "OR |", "! & |", "\"*\"*", "--",   ";"};
    for (const char *q : empty) {
        SCOPED_TRACE(q);
        const TranslatedQuery t = SearchQueryTranslator::translate(QString::fromUtf8(q));
        EXPECT_EQ(t.kind, TranslatedQuery::Kind::Nothing);
        EXPECT_TRUE(t.match.isEmpty());
        EXPECT_EQ(t.reason, QStringLiteral("empty query"));
    }

    // Nesting and length limits, on the bound and just past it.
    const auto nested = [](int depth) {
        return QString(depth, u'(') + QStringLiteral("red*") + QString(depth, u')');
    };
    EXPECT_EQ(SearchQueryTranslator::translate(nested(SearchQueryTranslator::kMaxNesting)).kind,
              TranslatedQuery::Kind::Match);
    const TranslatedQuery deep =
        SearchQueryTranslator::translate(nested(SearchQueryTranslator::kMaxNesting + 1));
    EXPECT_EQ(deep.kind, TranslatedQuery::Kind::Nothing);
    EXPECT_TRUE(deep.reason.contains(QStringLiteral("nested")));
    const auto words = [](int n) {
        QStringList w;
        for (int i = 0; i < n; ++i)
            w.append(QStringLiteral("w%1*").arg(i));
        return w.join(u' ');
    };
    EXPECT_EQ(SearchQueryTranslator::translate(words(SearchQueryTranslator::kMaxWords)).kind,
              TranslatedQuery::Kind::Match);
    EXPECT_EQ(SearchQueryTranslator::translate(words(SearchQueryTranslator::kMaxWords + 1)).kind,
              TranslatedQuery::Kind::Nothing);
    // Many unmatched parentheses are dropped, not counted as nesting.
    EXPECT_EQ(SearchQueryTranslator::translate(QString(1000, u')') + QStringLiteral("red*")).kind,
              TranslatedQuery::Kind::Match);
}

TEST(SearchQueryTranslator, EveryWordIsQuoted)
{
    // The translation's own text: each word one quoted FTS5 string, quotes doubled, stars kept
    // only as prefix marks.
    const struct {
        const char *query;
        const char *match;
    } cases[] = {
        {"red*", "\"red\"*"},
        {"(red* blu*)", "(\"red\"*) AND (\"blu\"*)"},
        {"subject:foo*", "\"subject:foo\"*"},
        {"it's*", "\"it's\"*"},
        {"\"red* blue\"*", "\"red\"* + \"blue\"*"},
        {"a*b*", "\"a*b\"*"},
        {"NOT red*", "\"red\"*"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.query);
        EXPECT_EQ(SearchQueryTranslator::translate(QString::fromUtf8(c.query)).match,
                  QString::fromUtf8(c.match));
    }
    EXPECT_EQ(SearchQueryTranslator::translate(QStringLiteral("NOT red*")).kind,
              TranslatedQuery::Kind::AllExcept);
}
