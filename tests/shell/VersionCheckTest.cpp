// Tests of the update check's rules without network: versions, replies and addresses.
#include "VersionCheck.h"

#include <QUrlQuery>

#include <gtest/gtest.h>

using namespace versioncheck;

namespace
{

TEST(VersionCheckTest, CompareVersions_NumericBySegmentWithMissingSegmentsAsZero)
{
    struct Case {
        const char *a, *b;
        // Exactly -1, 0 or 1, not just the sign. In the first row the second segments decide, 9
        // against 10, where comparing text would put "1.10.0" first.
        int expected;
    } cases[] = {
        {"1.9.2", "1.10.0", -1}, // numbers, not text
        {"1.9.2", "1.9.2", 0},
        {"2.0", "2.0.0", 0}, // a missing segment is 0
        {"2.0.0.0", "2", 0},
        {"2.0.1", "2.0", 1},
        {"2.10", "2.9", 1},
        {"2.010", "2.10", 0}, // leading zeros do not count
        {"0.1.0", "0.0.9", 1},
        {"1.99999999999999999999999", "1.100000000000000000000000", -1}, // beyond 64 bits
        {"10", "9.99.99", 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.a) + " vs " + c.b);
        EXPECT_EQ(compareVersions(c.a, c.b), c.expected);
        // Each row is also checked with its sides exchanged, so a comparison that treats the sides
        // differently, say with a missing segment only on the right, is noticed.
        EXPECT_EQ(compareVersions(c.b, c.a), -c.expected);
    }
}

TEST(VersionCheckTest, LooksLikeVersion_DigitsAndSingleDotsOfBoundedLength)
{
    struct Case {
        // A QString and not a char pointer, so that rows can hold built strings and characters
        // outside ASCII.
        QString version;
        bool expected;
    } cases[] = {
        {"2", true},
        {"1.10.0", true},
        {QString(32, QLatin1Char('7')), true},  // on the bound
        {QString(33, QLatin1Char('7')), false}, // one past it
        {"", false},
        {"1.", false},
        {".1", false},
        {"1..2", false},
        {"1.2-beta", false},
        {" 1.2", false},
        {"1.2\n", false},
        {"../../x", false},
        {QString::fromUtf8("1.\u0663"), false}, // an Arabic-Indic digit is no ASCII digit
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.version.toStdString());
        // The version becomes part of the release-notes address, so a text such as "../../x" must
        // be refused here. The bound is 32 characters in all, dots included.
        EXPECT_EQ(looksLikeVersion(c.version), c.expected);
    }
}

TEST(VersionCheckTest, EvaluateReply_GivesTheResultAndFieldsOfEachReply)
{
    // The part before the filler has 20 characters, so 180 are added to reach the longest link
    // that is accepted.
    const QString link200 = "https://example.com/" + QString(200 - 20, QLatin1Char('a'));
    const QString link201 = link200 + QLatin1Char('a');
    ASSERT_EQ(link200.size(), 200);
    struct Case {
        const char *name;
        QByteArray body;
        int result;
        // Both are empty unless the version is newer: an answer that is up to date or failed
        // carries nothing to announce.
        QString newVersion, link;
    } cases[] = {
        {"newer", "1.10.0|https://example.com/get", NewerVersion, "1.10.0", "https://example.com/get"},
        {"same", "1.9.2|https://example.com/get", UpToDate, {}, {}},
        {"same with a zero segment", "1.9.2.0|https://example.com/get", UpToDate, {}, {}},
        {"older", "1.0|https://example.com/get", UpToDate, {}, {}},
        {"further fields ignored", "2|x|y|z", NewerVersion, "2", "x"},
        {"empty link", "2|", NewerVersion, "2", ""},
        {"link of 200 characters", "2|" + link200.toUtf8(), NewerVersion, "2", link200},
        {"link of 201 characters", "2|" + link201.toUtf8(), Failed, {}, {}},
        {"no separator", "2.0.0", Failed, {}, {}},
        {"empty", "", Failed, {}, {}},
        {"not a version", "<html>|https://example.com", Failed, {}, {}},
        {"version not trimmed", " 2.0|https://example.com", Failed, {}, {}},
        {"bad UTF-8", "\xff\xfe|\xff", Failed, {}, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const UpdateCheckResult r = evaluateReply(CheckType::Manual, c.body, "1.9.2");
        EXPECT_EQ(r.checkType, CheckType::Manual);
        EXPECT_EQ(r.checkResult, c.result);
        EXPECT_EQ(r.newVersion, c.newVersion);
        // A null and an empty QString compare equal, so {} and "" in the rows mean the same.
        EXPECT_EQ(r.newVerLink, c.link);
        // A failed reply leaves the running version out as well; the other results carry it.
        EXPECT_EQ(r.oldVersion, c.result == Failed ? QString() : QStringLiteral("1.9.2"));
    }
}

TEST(VersionCheckTest, ServiceBaseUrl_HttpsOrLoopbackHttpOnly)
{
    struct Case {
        QString setting;
        QString expected; // empty: not usable
    } cases[] = {
        {"https://updates.example.com", "https://updates.example.com"},
        {"https://updates.example.com/pst/?a=b#c", "https://updates.example.com/pst/"},
        {"  https://updates.example.com  ", "https://updates.example.com"},
        {"http://127.0.0.1:8080", "http://127.0.0.1:8080"},
        {"http://[::1]:8080", "http://[::1]:8080"},
        {"http://updates.example.com", ""},
        {"http://localhost:8080", ""}, // a name could resolve elsewhere
        {"http://10.0.0.1", ""},
        {"ftp://127.0.0.1", ""},
        {"file:///etc/passwd", ""},
        {"javascript:alert(1)", ""},
        {"updates.example.com", ""},
        {"", ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.setting.toStdString());
        // A refused setting gives an empty address, which reads as "". An accepted one loses
        // surrounding blanks, query and fragment but keeps its path: "/pst/?a=b#c" becomes
        // "/pst/".
        EXPECT_EQ(serviceBaseUrl(c.setting).toString(), c.expected);
    }
}

TEST(VersionCheckTest, CheckVersionUrl_PathAndEncodedQueryItems)
{
    // Holds the characters that would damage a query if left as they are: "&" would start another
    // item, "#" would end the query, and "%" would begin an escape.
    const QString target = "Debian GNU/Linux 12 (bookworm) & C++ = #1 %";
    struct Case {
        QString base, path;
    } cases[] = {
        {"https://u.example.com", "/checkversion/dadevodidura_check.php"},
        {"https://u.example.com/", "/checkversion/dadevodidura_check.php"},
        {"https://u.example.com/pst/", "/pst/checkversion/dadevodidura_check.php"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.base.toStdString());
        // The language is handed over as a finished piece of query, while the system name and the
        // version are plain values that the function encodes.
        const QUrl url = checkVersionUrl(serviceBaseUrl(c.base), target, "1.9.2", "lang=en");
        EXPECT_EQ(url.path(), c.path);
        EXPECT_EQ(url.host(), "u.example.com");
        // Every value comes back whole, "+" included (a form decoder reads a bare "+" as a blank).
        EXPECT_FALSE(url.toEncoded().contains('+'));
        const QUrlQuery query(url);
        EXPECT_EQ(query.queryItemValue("target", QUrl::FullyDecoded), target);
        EXPECT_EQ(query.queryItemValue("ver", QUrl::FullyDecoded), "1.9.2");
        EXPECT_EQ(query.queryItemValue("lang", QUrl::FullyDecoded), "en");
        // Exactly target, ver and lang: an "&" of the system name left unencoded would change the
        // count.
        EXPECT_EQ(query.queryItems().size(), 3);
    }
}

TEST(VersionCheckTest, ReleaseNotesAndDownloadUrls)
{
    // No closing slash here, and the page names below come with and without a leading one. Each is
    // still placed under /pst with a single slash.
    const QUrl base = serviceBaseUrl("https://u.example.com/pst");
    EXPECT_EQ(releaseNotesUrl(base, "/checkversion/en/notes", "2.1.0").toString(),
              "https://u.example.com/pst/checkversion/en/notes-2.1.0.html");
    EXPECT_EQ(releaseNotesUrl(base, "notes", "2").toString(), "https://u.example.com/pst/notes-2.html");
    // A text that does not look like a version gives an empty address, so it cannot lead out of
    // the service's folder.
    EXPECT_TRUE(releaseNotesUrl(base, "/notes", "../../x").isEmpty());
    // The time takes the place of the old query and is not added to it: "old=1" is gone.
    EXPECT_EQ(withTimeQuery(QUrl("https://u.example.com/n.html?old=1"), 1700000000).toString(),
              "https://u.example.com/n.html?query=1700000000");

    struct Case {
        QString link;
        bool opened;
    } links[] = {
        {"https://example.com/download", true}, {"HTTPS://example.com/download", true},
        {"http://example.com/download", false}, {"file:///usr/bin/xterm", false},
        {"javascript:alert(1)", false},         {"https:///no-host", false},
        {"https://example.com/x\n", false},     {"", false},
    };
    for (const Case &c : links) {
        SCOPED_TRACE(c.link.toStdString());
        // An empty address stands for a refused link. The scheme may be written in capitals, but a
        // missing host or a trailing line break is enough for a refusal.
        EXPECT_EQ(!downloadUrl(c.link).isEmpty(), c.opened);
    }
}

} // namespace
