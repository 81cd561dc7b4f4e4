// VersionCheck.cpp: addresses, versions and replies of the update check.
#include "VersionCheck.h"

#include <QHostAddress>
#include <QStringList>
#include <QUrlQuery>

namespace versioncheck
{

namespace
{

const QString kCheckVersionPath = QStringLiteral("/checkversion/dadevodidura_check.php");

// `base`'s path with `suffix` (which starts with "/") appended, without a doubled "/".
QString joinedPath(const QUrl &base, const QString &suffix)
{
    QString path = base.path();
    while (path.endsWith(QLatin1Char('/')))
        path.chop(1);
    return path + suffix;
}

// The digits of a version segment without leading zeros ("007" -> "7", "0" -> "").
QStringView significantDigits(QStringView segment)
{
    qsizetype i = 0;
    while (i < segment.size() && segment[i] == QLatin1Char('0'))
        ++i;
    return segment.mid(i);
}

} // namespace

QUrl serviceBaseUrl(const QString &setting)
{
    const QUrl url(setting.trimmed(), QUrl::StrictMode);
    if (setting.trimmed().isEmpty() || !url.isValid() || url.isRelative() || url.host().isEmpty())
        return QUrl();
    const QString scheme = url.scheme().toLower();
    if (scheme == QLatin1String("http")) {
        // Plain http only to this machine, named by a literal address: nothing on the way can
        // change the reply then.
        const QHostAddress host(url.host());
        if (host.isNull() || !host.isLoopback())
            return QUrl();
    } else if (scheme != QLatin1String("https")) {
        return QUrl();
    }
    return url.adjusted(QUrl::RemoveQuery | QUrl::RemoveFragment);
}

QUrl checkVersionUrl(const QUrl &base, const QString &target, const QString &runningVersion,
                     const QString &languageItem)
{
    QUrl url = base;
    url.setPath(joinedPath(base, kCheckVersionPath));
    QUrlQuery query;
    query.addQueryItem(QStringLiteral("target"), target);
    query.addQueryItem(QStringLiteral("ver"), runningVersion);
    const qsizetype eq = languageItem.indexOf(QLatin1Char('='));
    if (eq < 0)
        query.addQueryItem(languageItem, QString());
    else
        query.addQueryItem(languageItem.left(eq), languageItem.mid(eq + 1));
    // QUrlQuery leaves "+" as it is, which a form decoder on the other side would read as a blank.
    // In the encoded query a "+" can only be data (the delimiters are "&" and "="), so it is
    // encoded here.
    url.setQuery(query.query(QUrl::FullyEncoded).replace(QLatin1Char('+'), QLatin1String("%2B")),
                 QUrl::StrictMode);
    return url;
}

QUrl releaseNotesUrl(const QUrl &base, const QString &notesPath, const QString &newVersion)
{
    if (!looksLikeVersion(newVersion))
        return QUrl();
    QString suffix = notesPath;
    if (!suffix.startsWith(QLatin1Char('/')))
        suffix.prepend(QLatin1Char('/'));
    QUrl url = base;
    url.setPath(joinedPath(base, suffix + QLatin1Char('-') + newVersion + QLatin1String(".html")));
    return url;
}

QUrl withTimeQuery(const QUrl &url, qint64 secondsSince1970)
{
    QUrl result = url;
    QUrlQuery query;
    query.addQueryItem(QStringLiteral("query"), QString::number(secondsSince1970));
    result.setQuery(query);
    return result;
}

bool looksLikeVersion(const QString &version)
{
    if (version.isEmpty() || version.size() > kMaxVersionLength)
        return false;
    bool digitBefore = false;
    for (const QChar c : version) {
        if (c >= QLatin1Char('0') && c <= QLatin1Char('9')) {
            digitBefore = true;
        } else if (c == QLatin1Char('.') && digitBefore) {
            digitBefore = false;
        } else {
            return false;
        }
    }
    return digitBefore; // not ending in a dot
}

int compareVersions(const QString &a, const QString &b)
{
    const QList<QStringView> as = QStringView(a).split(QLatin1Char('.'));
    const QList<QStringView> bs = QStringView(b).split(QLatin1Char('.'));
    for (qsizetype i = 0; i < qMax(as.size(), bs.size()); ++i) {
        const QStringView x = i < as.size() ? significantDigits(as[i]) : QStringView();
        const QStringView y = i < bs.size() ? significantDigits(bs[i]) : QStringView();
        // Without leading zeros the longer number is the larger; equal lengths compare as text.
        if (x.size() != y.size())
            return x.size() < y.size() ? -1 : 1;
        if (const int c = x.compare(y); c != 0)
            return c < 0 ? -1 : 1;
    }
    return 0;
}

UpdateCheckResult evaluateReply(CheckType type, const QByteArray &body, const QString &runningVersion)
{
    UpdateCheckResult result;
    result.checkType = type;
    const QStringList fields = QString::fromUtf8(body).split(QLatin1Char('|'));
    if (fields.size() < 2 || fields[1].size() > kMaxLinkLength || !looksLikeVersion(fields[0]))
        return result;
    result.oldVersion = runningVersion;
    if (compareVersions(runningVersion, fields[0]) < 0) {
        result.checkResult = NewerVersion;
        result.newVersion = fields[0];
        result.newVerLink = fields[1];
    } else {
        result.checkResult = UpToDate;
    }
    return result;
}

QUrl downloadUrl(const QString &link)
{
    const QUrl url(link, QUrl::StrictMode);
    if (!url.isValid() || url.scheme().toLower() != QLatin1String("https") || url.host().isEmpty())
        return QUrl();
    return url;
}

} // namespace versioncheck
