// TokenQuery.h: the search tokens of the toolbar's search field turned into index queries.
//
// A token is a text bound to a field (TokenQueryParams). groupTokens() makes one query per field
// that has tokens: each token's text rewritten by modifiedTokenText() (words get a trailing "*"
// for prefix matching, operator words stay) and the tokens of one field joined with the AND or OR
// operator. With OR, orOptimizationForTokens() folds the any-field group into the group of every
// single field, so that exactly one query per index runs. The query texts are in the index's
// token-search syntax; the search index translates them (quoting every term and dropping what
// does not balance) before they reach the database.
#pragma once

#include "PSTTextIndex.h"

#include <QHash>
#include <QList>
#include <QString>

#include <vector>

struct TokenQueryParams {
    enum Field : qint64 { Any = 1, Recipient = 2, From = 3, Subject = 4, Body = 5, Attachment = 6 };

    QString text;
    qint64 field = Any;

    static TokenQueryParams queryParamWithText(const QString &text, qint64 field) { return {text, field}; }
    bool operator==(const TokenQueryParams &other) const = default;
    // "[FROM] = "smith*"" (the name empty for an unknown field).
    QString description() const;
    // The indexes a query of `field` searches, in the order from, recipients, subject, body,
    // attachments; none for an unknown field.
    static std::vector<PSTTextIndex::Field> indexesForField(qint64 field);
};

inline size_t qHash(const TokenQueryParams &params, size_t seed = 0)
{
    return qHash(params.text, seed) + size_t(params.field);
}

namespace tokenquery
{

// "red blu" → "red* blu*"; operator words ("AND", "&", "OR", "|", "NOT", "!", "*", "(", ")")
// and a lone double quote pass unchanged; empty pieces are dropped.
QString modifiedTokenText(const QString &text);
// One query per field (fields in the order any, from, recipient, subject, body, attachment),
// from the tokens in order: "(t1) AND (t2)". Tokens whose rewritten text is empty add nothing.
// With `orOperand` the OR optimisation follows.
QList<TokenQueryParams> groupTokens(const QList<TokenQueryParams> &tokens, bool orOperand);
QList<TokenQueryParams> orOptimizationForTokens(const QList<TokenQueryParams> &grouped);

} // namespace tokenquery
