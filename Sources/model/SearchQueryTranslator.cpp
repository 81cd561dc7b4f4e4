// SearchQueryTranslator.cpp: lexer, mending pass, recursive-descent parser and FTS5 writer of the
// search query language (see the header for the language).
//
// The parser computes each condition's FTS5 text bottom-up in one of two forms: positive (the
// documents the text matches) or negative (all documents except those the text matches). FTS5
// only knows binary NOT ("a NOT b"), so the forms combine by these rules:
//
//   AND   pos P, pos Q -> pos (P) AND (Q)      pos P, neg N -> pos (P) NOT (N)
//         neg N, neg M -> neg (N) OR (M)
//   OR    pos P, pos Q -> pos (P) OR (Q)       pos P, neg N -> neg (N) NOT (P)
//         neg N, neg M -> neg (N) AND (M)
//   NOT   pos P -> neg P                       neg N -> pos N
//
// N-ary operators are written flat ("(a) AND (b) AND (c)"), so the FTS5 text nests no deeper
// than the query's own parentheses.
#include "SearchQueryTranslator.h"

#include <QList>
#include <QStringList>

#include <optional>

namespace
{

struct Token {
    enum Type { Word, LParen, RParen, Quote };
    Type type = Word;
    QString text;      // Word: the word without its trailing stars
    bool star = false; // Word: had a trailing "*"; Quote: a "*" follows the quote
};

bool isDelimiter(QChar c)
{
    return c.isSpace() || c == u'(' || c == u')' || c == u'"';
}

QList<Token> lex(const QString &q)
{
    QList<Token> out;
    const qsizetype n = q.size();
    qsizetype i = 0;
    const auto skipStars = [&] {
        bool any = false;
        while (i < n && q[i] == u'*') {
            any = true;
            ++i;
        }
        return any;
    };
    while (i < n) {
        const QChar c = q[i];
        if (c.isSpace()) {
            ++i;
        } else if (c == u'(') {
            out.append({Token::LParen, {}, false});
            ++i;
        } else if (c == u')') {
            ++i;
            skipStars(); // "red)*": the star the token search appended belongs to no word
            out.append({Token::RParen, {}, false});
        } else if (c == u'"') {
            ++i;
            const bool star = skipStars();
            out.append({Token::Quote, {}, star});
        } else {
            const qsizetype start = i;
            while (i < n && !isDelimiter(q[i]))
                ++i;
            QString word = q.mid(start, i - start);
            // "!red*" is NOT red*; a lone "!" stays the operator word.
            while (word.size() > 1 && word.startsWith(u'!')) {
                out.append({Token::Word, QStringLiteral("!"), false});
                word.remove(0, 1);
            }
            qsizetype end = word.size();
            while (end > 0 && word[end - 1] == u'*')
                --end;
            const bool star = end < word.size();
            word.truncate(end);
            out.append({Token::Word, word, star});
        }
    }
    return out;
}

// Drops every ")" without its "(" and closes every open "(" at the end. Returns the deepest
// nesting met.
int balanceParentheses(QList<Token> &tokens)
{
    int open = 0, deepest = 0;
    for (qsizetype i = 0; i < tokens.size();) {
        if (tokens[i].type == Token::LParen) {
            deepest = qMax(deepest, ++open);
        } else if (tokens[i].type == Token::RParen) {
            if (open == 0) {
                tokens.removeAt(i);
                continue;
            }
            --open;
        }
        ++i;
    }
    for (; open > 0; --open)
        tokens.append({Token::RParen, {}, false});
    return deepest;
}

// A word the index can find: one that holds at least one letter or digit (the index's tokenizer
// skips everything else), also beyond the Basic Multilingual Plane (ideographs such as "𠮷").
bool hasIndexableCharacter(const QString &word)
{
    for (const char32_t c : word.toUcs4())
        if (QChar::isLetterOrNumber(c))
            return true;
    return false;
}

QString quoted(const QString &word, bool prefix)
{
    QString s = word;
    s.replace(u'"', QStringLiteral("\"\""));
    return QLatin1Char('"') + s + QLatin1Char('"') + (prefix ? QStringLiteral("*") : QString());
}

// One condition's FTS5 text, positive or negative (see the file comment).
struct Part {
    QString text;
    bool negative = false;
};
using MaybePart = std::optional<Part>;

QString joined(const QList<QString> &texts, const QString &op)
{
    if (texts.size() == 1)
        return texts.first();
    QStringList parts;
    for (const QString &t : texts)
        parts.append(QLatin1Char('(') + t + QLatin1Char(')'));
    return parts.join(QLatin1Char(' ') + op + QLatin1Char(' '));
}

QString wrapped(const QString &text)
{
    return QLatin1Char('(') + text + QLatin1Char(')');
}

MaybePart combine(const QList<Part> &parts, bool isAnd)
{
    QList<QString> positive, negative;
    for (const Part &p : parts)
        (p.negative ? negative : positive).append(p.text);
    if (positive.isEmpty() && negative.isEmpty())
        return std::nullopt;
    const QString andWord = QStringLiteral("AND"), orWord = QStringLiteral("OR");
    if (isAnd) {
        if (positive.isEmpty())
            return Part{joined(negative, orWord), true};
        if (negative.isEmpty())
            return Part{joined(positive, andWord), false};
        return Part{wrapped(joined(positive, andWord)) + QStringLiteral(" NOT ") +
                        wrapped(joined(negative, orWord)),
                    false};
    }
    if (negative.isEmpty())
        return Part{joined(positive, orWord), false};
    if (positive.isEmpty())
        return Part{joined(negative, andWord), true};
    return Part{wrapped(joined(negative, andWord)) + QStringLiteral(" NOT ") +
                    wrapped(joined(positive, orWord)),
                true};
}

class Parser
{
public:
    explicit Parser(QList<Token> tokens) : m_tokens(std::move(tokens)) {}

    MaybePart parseAll()
    {
        QList<Part> parts;
        while (!atEnd()) {
            const qsizetype before = m_at;
            if (MaybePart p = parseOr())
                parts.append(*p);
            if (m_at == before)
                ++m_at; // cannot happen after balancing; never loop forever
        }
        return combine(parts, true);
    }
    int words() const { return m_words; }

private:
    bool atEnd() const { return m_at >= m_tokens.size(); }
    const Token *peek() const { return atEnd() ? nullptr : &m_tokens[m_at]; }
    static bool isWord(const Token *t, const char *a, const char *b)
    {
        return t && t->type == Token::Word && !t->star &&
               (t->text == QLatin1String(a) || t->text == QLatin1String(b));
    }
    bool peekOr() const { return isWord(peek(), "OR", "|"); }
    bool peekAnd() const { return isWord(peek(), "AND", "&"); }
    bool peekNot() const { return isWord(peek(), "NOT", "!"); }
    bool peekEndOfCondition() const
    {
        const Token *t = peek();
        return !t || t->type == Token::RParen || peekOr() || peekAnd();
    }

    MaybePart parseOr()
    {
        QList<Part> parts;
        if (MaybePart p = parseAnd())
            parts.append(*p);
        while (peekOr()) {
            ++m_at;
            if (MaybePart p = parseAnd())
                parts.append(*p);
        }
        return combine(parts, false);
    }

    MaybePart parseAnd()
    {
        QList<Part> parts;
        for (;;) {
            const Token *t = peek();
            if (!t || t->type == Token::RParen || peekOr())
                break;
            if (peekAnd()) {
                ++m_at;
                continue;
            }
            if (MaybePart p = parseUnary())
                parts.append(*p);
        }
        return combine(parts, true);
    }

    MaybePart parseUnary()
    {
        bool negate = false;
        while (peekNot()) {
            ++m_at;
            negate = !negate;
        }
        if (peekEndOfCondition())
            return std::nullopt; // a NOT without operand
        MaybePart p = parsePrimary();
        if (p && negate)
            p->negative = !p->negative;
        return p;
    }

    MaybePart parsePrimary()
    {
        const Token t = m_tokens[m_at++];
        switch (t.type) {
        case Token::LParen: {
            MaybePart inner = parseOr();
            if (peek() && peek()->type == Token::RParen)
                ++m_at;
            return inner;
        }
        case Token::RParen:
            return std::nullopt;
        case Token::Quote:
            return parsePhrase();
        case Token::Word:
            return term(t.text, t.star);
        }
        return std::nullopt;
    }

    MaybePart term(const QString &word, bool prefix)
    {
        if (!hasIndexableCharacter(word))
            return std::nullopt;
        ++m_words;
        return Part{quoted(word, prefix), false};
    }

    // After an opening quote: the words up to the next quote of the same parenthesis group form
    // a phrase. Without such a quote the opening one is ignored: the condition is what follows
    // it (the next token is then a word: a quote would have been its partner).
    MaybePart parsePhrase()
    {
        qsizetype close = m_at;
        while (close < m_tokens.size() && m_tokens[close].type == Token::Word)
            ++close;
        if (close >= m_tokens.size() || m_tokens[close].type != Token::Quote) {
            if (peekEndOfCondition() || peekNot())
                return std::nullopt;
            return parsePrimary();
        }
        QStringList pieces;
        for (qsizetype i = m_at; i < close; ++i) {
            const Token &w = m_tokens[i];
            if (!hasIndexableCharacter(w.text))
                continue;
            const bool last = i + 1 == close;
            pieces.append(quoted(w.text, w.star || (last && m_tokens[close].star)));
            ++m_words;
        }
        m_at = close + 1;
        if (pieces.isEmpty())
            return std::nullopt;
        return Part{pieces.join(QStringLiteral(" + ")), false};
    }

    QList<Token> m_tokens;
    qsizetype m_at = 0;
    int m_words = 0;
};

} // namespace

TranslatedQuery SearchQueryTranslator::translate(const QString &query)
{
    TranslatedQuery out;
    QList<Token> tokens = lex(query);
    if (balanceParentheses(tokens) > kMaxNesting) {
        out.reason = QStringLiteral("query nested deeper than %1 parentheses").arg(kMaxNesting);
        return out;
    }
    Parser parser(std::move(tokens));
    const MaybePart result = parser.parseAll();
    if (parser.words() > kMaxWords) {
        out.reason = QStringLiteral("query of more than %1 words").arg(kMaxWords);
        return out;
    }
    if (!result) {
        out.reason = QStringLiteral("empty query");
        return out;
    }
    out.kind = result->negative ? TranslatedQuery::Kind::AllExcept : TranslatedQuery::Kind::Match;
    out.match = result->text;
    return out;
}
