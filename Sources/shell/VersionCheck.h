// VersionCheck.h: the rules of the update check that need no network and no window: which service
// addresses are usable, the addresses of the version request and of the release notes, what a
// version looks like, how two versions compare, and what a reply means.
//
// The service. The setting "PSTK Update Check URL" names the update service's base address (empty:
// update checks are not set up). The version request goes to the base's path followed by
// "/checkversion/dadevodidura_check.php"; the release notes live under the same base. A base must
// be an https address, or a plain http address of a literal loopback host (127.0.0.0/8, ::1), which
// serves local testing only. Its query and fragment are ignored.
//
// The reply: a UTF-8 text "<newest version>|<download link>[|anything]", at most 4 KiB, with status
// 200. Neither field is trimmed. The version must look like a version (below) before it is
// compared or put into an address; a link of 201 characters or more fails the check. A link that
// is not an https address is kept (the window still announces the version) but never opened.
#pragma once

#include <QByteArray>
#include <QMetaType>
#include <QString>
#include <QUrl>

namespace versioncheck
{

// The setting that names the update service; empty by default.
inline constexpr char kUpdateCheckURLKey[] = "PSTK Update Check URL";
// Settings of the periodic check.
inline constexpr char kUpdateCheckLastKey[] = "PSTK Update Check Last";           // seconds since 1970
inline constexpr char kUpdateCheckThresholdKey[] = "PSTK Update Check Threshold"; // seconds
inline constexpr char kUpdateCheckDisabledKey[] = "PSTK Update Check Disabled";   // boolean
inline constexpr qint64 kDefaultThresholdSeconds = 86400;

inline constexpr qsizetype kMaxReplyBytes = 4096;  // a longer body fails the check
inline constexpr qsizetype kMaxLinkLength = 200;   // characters; one more fails the check
inline constexpr qsizetype kMaxVersionLength = 32; // characters of a version

enum class CheckType { Periodic, Manual };

enum CheckResult { UpToDate = 1, NewerVersion = 2, Failed = 3 };

// The outcome of one check, carried from the reply to the windows.
struct UpdateCheckResult {
    CheckType checkType = CheckType::Periodic;
    int checkResult = Failed; // a CheckResult
    QString oldVersion;       // the running version (UpToDate, NewerVersion)
    QString newVersion;       // field 0 of the reply (NewerVersion); looks like a version
    QString newVerLink;       // field 1 of the reply (NewerVersion); may be empty or unusable
};

// The usable base address named by `setting`, without query and fragment; an empty QUrl when the
// setting is empty, not a valid absolute address, or neither https nor http to a loopback address.
QUrl serviceBaseUrl(const QString &setting);

// The version request: `base` (from serviceBaseUrl) with "/checkversion/dadevodidura_check.php"
// appended to its path and the query items target (the system's name and version), ver (the running
// version) and the language item (a whole "name=value" item; an item without "=" is a bare name).
QUrl checkVersionUrl(const QUrl &base, const QString &target, const QString &runningVersion,
                     const QString &languageItem);

// The release-notes page of `newVersion` (which must look like a version): `base` with
// `notesPath` + "-" + newVersion + ".html" appended to its path. An empty QUrl for a version that
// does not look like one.
QUrl releaseNotesUrl(const QUrl &base, const QString &notesPath, const QString &newVersion);

// `url` with the cache-defeating query "query=<secondsSince1970>" (replacing any query).
QUrl withTimeQuery(const QUrl &url, qint64 secondsSince1970);

// True for ASCII digits in groups separated by single dots ("2", "1.10.0"), at most
// kMaxVersionLength characters.
bool looksLikeVersion(const QString &version);

// Compares two versions that look like versions, segment by segment as numbers (any length of
// digits, leading zeros ignored), a missing segment counting as 0: "2.0" equals "2.0.0", "2.10" is
// after "2.9". Negative, zero or positive as a orders before, with or after b.
int compareVersions(const QString &a, const QString &b);

// What the reply `body` (status 200, at most kMaxReplyBytes) means for `runningVersion`:
// NewerVersion with both fields when field 0 orders after the running version, UpToDate when it is
// equal or older, Failed for fewer than two fields, a link that is too long or a field 0 that does
// not look like a version.
UpdateCheckResult evaluateReply(CheckType type, const QByteArray &body, const QString &runningVersion);

// The download address of a reply's link: the link itself when it is a valid https address with a
// host, else an empty QUrl (the link is then never opened).
QUrl downloadUrl(const QString &link);

} // namespace versioncheck

Q_DECLARE_METATYPE(versioncheck::UpdateCheckResult)
