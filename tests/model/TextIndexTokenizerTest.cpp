// TextIndexTokenizerTest.cpp: the words the search index's tokenizer ("wordbreak") cuts from a
// text, read back with FTS5's vocabulary table: text without Chinese, Japanese or Southeast Asian
// letters gives exactly what "unicode61" gives (words and positions); runs of those letters are
// cut into their words, also beside Latin letters and digits, with their combining marks, in runs
// longer than the iterator is given at once, and on many threads at the same time.
#include "TextIndexTokenizer.h"

#include <QString>
#include <QStringList>

#include <gtest/gtest.h>

#include <sqlite3.h>

#include <string>
#include <thread>
#include <vector>

namespace
{

// An in-memory database with one FTS5 table for each of the two tokenizers and their vocabularies.
class Tables
{
public:
    Tables()
    {
        EXPECT_EQ(sqlite3_open(":memory:", &m_db), SQLITE_OK);
        EXPECT_TRUE(textindextokenizer::registerTokenizer(m_db));
        for (const char *sql :
             {"CREATE VIRTUAL TABLE words USING fts5(text, tokenize = 'wordbreak remove_diacritics 2')",
              "CREATE VIRTUAL TABLE plain USING fts5(text, tokenize = 'unicode61 remove_diacritics 2')",
              "CREATE VIRTUAL TABLE words_terms USING fts5vocab(words, instance)",
              "CREATE VIRTUAL TABLE plain_terms USING fts5vocab(plain, instance)"}) {
            char *message = nullptr;
            EXPECT_EQ(sqlite3_exec(m_db, sql, nullptr, nullptr, &message), SQLITE_OK) << message;
            sqlite3_free(message);
        }
    }
    ~Tables() { sqlite3_close(m_db); }
    Tables(const Tables &) = delete;
    Tables &operator=(const Tables &) = delete;

    // The terms of `text` in `table` ("words" or "plain"), in the order of the text; with their
    // positions as "term@position" when `where` is set.
    QStringList terms(const char *table, const std::string &text, bool where = false)
    {
        put(table, text);
        QStringList out;
        sqlite3_stmt *read = nullptr;
        sqlite3_prepare_v2(
            m_db, (std::string("SELECT term, offset FROM ") + table + "_terms ORDER BY offset").c_str(), -1,
            &read, nullptr);
        while (sqlite3_step(read) == SQLITE_ROW) {
            QString term = QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(read, 0)));
            if (where)
                term += QStringLiteral("@%1").arg(sqlite3_column_int(read, 1));
            out.append(term);
        }
        sqlite3_finalize(read);
        return out;
    }

    // `text` in "words" with what `query` finds in it between brackets (FTS5's highlight(), which
    // marks the tokens by their byte offsets).
    QString highlighted(const std::string &text, const char *query)
    {
        put("words", text);
        sqlite3_stmt *read = nullptr;
        sqlite3_prepare_v2(m_db, "SELECT highlight(words, 0, '[', ']') FROM words WHERE words MATCH ?1", -1,
                           &read, nullptr);
        sqlite3_bind_text(read, 1, query, -1, SQLITE_STATIC);
        QString out;
        if (sqlite3_step(read) == SQLITE_ROW)
            out = QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(read, 0)));
        sqlite3_finalize(read);
        return out;
    }

private:
    void put(const char *table, const std::string &text)
    {
        exec(std::string("DELETE FROM ") + table);
        sqlite3_stmt *insert = nullptr;
        sqlite3_prepare_v2(m_db,
                           (std::string("INSERT INTO ") + table + "(rowid, text) VALUES (1, ?1)").c_str(), -1,
                           &insert, nullptr);
        sqlite3_bind_text(insert, 1, text.data(), int(text.size()), SQLITE_STATIC);
        EXPECT_EQ(sqlite3_step(insert), SQLITE_DONE) << sqlite3_errmsg(m_db);
        sqlite3_finalize(insert);
    }
    void exec(const std::string &sql) { sqlite3_exec(m_db, sql.c_str(), nullptr, nullptr, nullptr); }
    sqlite3 *m_db = nullptr;
};

} // namespace

TEST(TextIndexTokenizer, TextWithoutSuchScriptsGivesTheWordsOfUnicode61)
{
    Tables tables;
    const char *const texts[] = {
        "Quarterly report, Q3 2024: budget.xlsx (final) - re: meeting@example.com",
        "Crème brûlée à la carte, naïve Straße, ÅNGSTRÖM",
        "“Curly quotes” – dashes — and € 100, ½ £, ™ ©",
        "Съешь же ещё этих мягких французских булок",
        "Ξεσκεπάζω την ψυχοφθόρα βδελυγμία",
        "שלום עולם, مرحبا بالعالم",
        "한국어 테스트메일입니다",
        "Ｆｕｌｌｗｉｄｔｈ ＡＢＣ １２３",
        "emoji 😀 here, e\xCC\x81 combining, tab\tand\nnew lines",
        "broken \xFF\xFE bytes \xE6\x97 cut and \xC3",
        "",
    };
    for (const char *text : texts) {
        SCOPED_TRACE(text);
        const QStringList plain = tables.terms("plain", text, true);
        EXPECT_EQ(tables.terms("words", text, true), plain);
    }
}

TEST(TextIndexTokenizer, RunsOfChineseJapaneseAndThaiAreCutIntoWords)
{
    Tables tables;
    const struct {
        const char *text;
        QStringList words;
    } cases[] = {
        {"日本語の件名です", {"日本語", "の", "件名", "です"}},
        {"简体中文的测试邮件", {"简体", "中文", "的", "测试", "邮件"}},
        {"繁體中文的測試郵件", {"繁體", "中文", "的", "測試", "郵件"}},
        {"ภาษาไทยสำหรับการทดสอบ", {"ภาษา", "ไทย", "สำหรับ", "การ", "ทดสอบ"}},
        {"ຂ້ອຍຢາກໄປຕະຫຼາດ", {"ຂ້ອຍ", "ຢາກ", "ໄປ", "ຕະຫຼາດ"}},
        // Beside Latin letters and digits, which keep the rules of unicode61 (lower case).
        {"Outlook用の件名", {"outlook", "用", "の", "件名"}},
        {"2024年3月の会議、議事録。", {"2024", "年", "3", "月", "の", "会議", "議事", "録"}},
        {"「件名」：日本語，中文！", {"件名", "日本語", "中文"}},
        {"Re: 会議 (Tokyo)", {"re", "会議", "tokyo"}},
        // The prolonged sound mark, half-width kana with their voicing marks, a variation selector
        // and an ideograph beyond the Basic Multilingual Plane stay in their words.
        {"新しいメールアドレス", {"新しい", "メールアドレス"}},
        {"ﾃｽﾄﾒｰﾙ ｶﾞｲﾄﾞ", {"ﾃｽﾄ", "ﾒｰﾙ", "ｶﾞｲﾄﾞ"}},
        {"葛\xF3\xA0\x84\x80飾区", {"葛\xF3\xA0\x84\x80", "飾", "区"}},
        {"𠮷野家", {"𠮷", "野家"}},
        // An invalid byte ends a run; the bytes around it are read as they are.
        {"日本\xFF語の件名", {"日本", "語", "の", "件名"}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(tables.terms("words", c.text), c.words);
    }
    // Positions count the words; offsets are those of the words in the text.
    EXPECT_EQ(tables.terms("words", "Re: 件名です", true), (QStringList{"re@0", "件名@1", "です@2"}));
    EXPECT_EQ(tables.highlighted("Re: 日本語の件名です。", "\"件名\""),
              QStringLiteral("Re: 日本語の[件名]です。"));
    EXPECT_EQ(tables.highlighted("Outlook用の件名", "\"outlook 用\""), QStringLiteral("[Outlook用]の件名"));

    // Runs longer than the iterator is given at once: every character is in some word, and a
    // paragraph is cut after a full stop, so that its words are those of its sentences.
    std::string text;
    for (int i = 0; i < 700; ++i)
        text += "日本語";
    qsizetype characters = 0;
    for (const QString &word : tables.terms("words", text))
        characters += word.size();
    EXPECT_EQ(characters, 2100);
    const std::string sentence = "会議の議事録を送ります。";
    const QStringList once = tables.terms("words", sentence);
    ASSERT_EQ(once, (QStringList{"会議", "の", "議事", "録", "を", "送り", "ます"}));
    std::string paragraph;
    QStringList expected;
    for (int i = 0; i < 300; ++i) { // 3,600 characters
        paragraph += sentence;
        expected += once;
    }
    EXPECT_EQ(tables.terms("words", paragraph), expected);
}

TEST(TextIndexTokenizer, ThreadsCutAtTheSameTime)
{
    const std::string text = "日本語の件名です ภาษาไทยสำหรับการทดสอบ 简体中文的测试邮件";
    const QStringList expected = Tables().terms("words", text);
    ASSERT_EQ(expected.size(), 14);
    std::vector<std::thread> threads;
    std::vector<int> wrong(8, 0);
    for (size_t t = 0; t < wrong.size(); ++t) {
        threads.emplace_back([&, t] {
            Tables own;
            for (int i = 0; i < 100; ++i)
                wrong[t] += own.terms("words", text) != expected;
        });
    }
    for (std::thread &t : threads)
        t.join();
    EXPECT_EQ(wrong, std::vector<int>(8, 0));
}
