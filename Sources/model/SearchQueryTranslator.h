// SearchQueryTranslator.h: turns a search the token field hands over into the match text of the
// search index (SQLite FTS5), the one place where query text is interpreted.
//
// What arrives is a query as the token search builds it: blank-separated words, each with a
// trailing "*" (prefix match); the operator words AND or "&", OR or "|", NOT or "!" (also glued to
// the front of a word: "!red*"); parentheses, also glued to words ("(red*", "blue*)"); and double
// quotes that group words into a phrase, alone or glued to a word ("\"red*", "blue\"*"). A "*"
// after a closing quote marks the phrase's last word as a prefix. Operator words count only in
// upper case and without a "*"; inside a phrase they are ordinary words.
//
// Precedence: NOT binds tightest, then AND (also implied between neighbouring conditions), then
// OR. Damaged input is mended, never refused: a ")" without its "(" is dropped, a "(" without its
// ")" is closed at the end, a quote without a partner in its parenthesis group is ignored, and an
// empty condition (an operator without operand, "()", a word without letters or digits) is left
// out together with the operator that would join it.
//
// The result: every word becomes a double-quoted FTS5 string (quotes inside doubled), so no text
// of the query is ever read as FTS5 syntax ("subject:foo" is the two words "subject" and "foo"),
// and the translation is always bound as a parameter, never spliced into SQL. A query made only
// of negated conditions cannot be written as FTS5 text, which has no "all documents": it comes
// back as AllExcept, the documents of the index minus those the match text finds.
#pragma once

#include <QString>

struct TranslatedQuery {
    enum class Kind {
        Nothing,   // no document can match (reason says why)
        Match,     // the documents `match` finds
        AllExcept, // every document of the index except those `match` finds
    };
    Kind kind = Kind::Nothing;
    QString match;  // FTS5 query text; empty for Nothing
    QString reason; // Nothing only: why the query matches nothing ("empty query", ...)
};

class SearchQueryTranslator
{
public:
    SearchQueryTranslator() = delete;

    // Limits of a translatable query; beyond them the result is Nothing with a reason.
    static constexpr int kMaxNesting = 32; // parentheses inside each other
    static constexpr int kMaxWords = 512;  // words in all

    // The FTS5 form of `query`. Never fails: a query that cannot match gives Nothing.
    static TranslatedQuery translate(const QString &query);
};
