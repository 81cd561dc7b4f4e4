// TokenQuery.cpp: grouping search tokens into index queries (see the header).
#include "TokenQuery.h"

#include <QStringList>

namespace
{

// Turns a list of field-bound tokens into at most one query text per field. groupTokens() walks
// the fields in a fixed order, rewrites each matching token with modifiedTokenText() and joins the
// results in brackets. For OR it passes the groups on to orOptimizationForTokens(), which spreads
// the any-field text over the single fields. The functions keep no state between calls, and the
// order of this table sets the order of the queries.
constexpr qint64 kGroupOrder[] = {TokenQueryParams::Any,       TokenQueryParams::From,
                                  TokenQueryParams::Recipient, TokenQueryParams::Subject,
                                  TokenQueryParams::Body,      TokenQueryParams::Attachment};
constexpr qint64 kSingleFields[] = {TokenQueryParams::From, TokenQueryParams::Recipient,
                                    TokenQueryParams::Subject, TokenQueryParams::Body,
                                    TokenQueryParams::Attachment};

// The pointer leads into `list` and is valid only while that list lives unchanged; null when the
// field has no entry.
const TokenQueryParams *firstTokenWithField(qint64 field, const QList<TokenQueryParams> &list)
{
    for (const TokenQueryParams &params : list) {
        if (params.field == field)
            return &params;
    }
    return nullptr;
}

} // namespace

QString TokenQueryParams::description() const
{
    // Ordered by the enum's values, with RECIPIENT (2) before FROM (3), unlike the grouping
    // tables. The range check keeps field - 1 within 0 to 5.
    static const char *const kNames[] = {"ANY", "RECIPIENT", "FROM", "SUBJECT", "BODY", "ATTACHMENT"};
    const QString name = field >= 1 && field <= 6 ? QString::fromLatin1(kNames[field - 1]) : QString();
    return QStringLiteral("[%1] = \"%2\"").arg(name, text);
}

std::vector<PSTTextIndex::Field> TokenQueryParams::indexesForField(qint64 field)
{
    using F = PSTTextIndex::Field;
    switch (field) {
    case Any:
        return {F::From, F::Recipients, F::Subject, F::Body, F::Attachments};
    case From:
        return {F::From};
    case Recipient:
        return {F::Recipients};
    case Subject:
        return {F::Subject};
    case Body:
        return {F::Body};
    case Attachment:
        return {F::Attachments};
    default:
        return {};
    }
}

namespace tokenquery
{

QString modifiedTokenText(const QString &text)
{
    static const QStringList kKept = {QStringLiteral("AND"), QStringLiteral("&"),   QStringLiteral("OR"),
                                      QStringLiteral("|"),   QStringLiteral("NOT"), QStringLiteral("!"),
                                      QStringLiteral("*"),   QStringLiteral("("),   QStringLiteral(")"),
                                      QStringLiteral("\"")};
    QStringList pieces;
    // Only a piece standing alone and in capitals counts as an operator: "red AND blu" gives "red*
    // AND blu*", but "and" becomes "and*". Text of nothing but spaces gives an empty string.
    for (const QString &piece : text.split(u' ', Qt::SkipEmptyParts))
        pieces.append(kKept.contains(piece) ? piece : piece + u'*');
    return pieces.join(u' ');
}

QList<TokenQueryParams> groupTokens(const QList<TokenQueryParams> &tokens, bool orOperand)
{
    const QString op = orOperand ? QStringLiteral("OR") : QStringLiteral("AND");
    QList<TokenQueryParams> grouped;
    for (const qint64 field : kGroupOrder) {
        QString query;
        for (const TokenQueryParams &token : tokens) {
            if (token.field != field)
                continue;
            const QString text = modifiedTokenText(token.text);
            if (text.isEmpty())
                continue; // an empty token adds no condition
            // The brackets keep operators inside one token from mixing with the joining one: "red
            // OR blu" and "tall" under AND give "(red* OR blu*) AND (tall*)".
            query +=
                query.isEmpty() ? QStringLiteral("(%1)").arg(text) : QStringLiteral(" %1 (%2)").arg(op, text);
        }
        if (!query.isEmpty())
            grouped.append({query, field});
    }
    return orOperand ? orOptimizationForTokens(grouped) : grouped;
}

QList<TokenQueryParams> orOptimizationForTokens(const QList<TokenQueryParams> &grouped)
{
    const TokenQueryParams *any = firstTokenWithField(TokenQueryParams::Any, grouped);
    // Without an any-field group there is nothing to fold in, and when it is the only group it
    // already covers every index by itself.
    if (grouped.isEmpty() || !any || grouped.size() == 1)
        return grouped;
    QList<TokenQueryParams> result;
    for (const qint64 field : kSingleFields) {
        // Any "(red*)" with From "(smith*)" gives From "((smith*)) OR ((red*))" and plain "(red*)"
        // for the other four fields. That makes five index searches, where the two separate groups
        // would need six, with the From index searched twice.
        if (const TokenQueryParams *own = firstTokenWithField(field, grouped))
            result.append({QStringLiteral("(%1) OR (%2)").arg(own->text, any->text), field});
        else
            result.append({any->text, field});
    }
    return result;
}

} // namespace tokenquery
