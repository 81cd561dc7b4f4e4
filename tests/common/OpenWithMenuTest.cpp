// OpenWithMenuTest.cpp: the layout of open-with menus, and the menu of a file that is missing.
#include "OpenWithMenu.h"

#include <QMenu>

#include <gtest/gtest.h>

#include <memory>

using helpers::OpenWithApplication;
using helpers::OpenWithMenuEntry;

namespace
{

// The entries as text: "[x]" for a separator, "(x)" for a disabled "<None>", titles otherwise.
QStringList render(const QList<OpenWithMenuEntry> &entries)
{
    // Turning the entries into strings lets a test compare kind, order and title with a single
    // list.
    QStringList out;
    for (const OpenWithMenuEntry &e : entries) {
        switch (e.kind) {
        case OpenWithMenuEntry::Kind::Separator:
            out << QStringLiteral("---");
            break;
        case OpenWithMenuEntry::Kind::None:
            // Brackets mark the entry that stands in for a missing default, so it cannot be
            // mistaken for an application's title.
            out << QStringLiteral("(") + e.title + u')';
            break;
        default:
            out << e.title;
            break;
        }
    }
    return out;
}

// Without a version the lower-case title takes its place: app("Viewer") gives Viewer.desktop and
// "viewer".
OpenWithApplication app(const QString &title, const QString &version = QString())
{
    return {title, QStringLiteral("/usr/share/applications/") + title + QStringLiteral(".desktop"),
            version.isEmpty() ? title.toLower() : version};
}

TEST(OpenWithMenu, NoDefault_NoneSeparatorOther)
{
    // With no default application the capable one is not listed either, and just "Other" is left
    // to choose.
    EXPECT_EQ(render(helpers::openWithMenuLayout({app("Viewer")}, std::nullopt)),
              QStringList({"(<None>)", "---", "Other\u2026"}));
    // No capable applications at all: an empty menu.
    EXPECT_TRUE(helpers::openWithMenuLayout({}, app("Viewer")).isEmpty());
}

TEST(OpenWithMenu, DefaultFirst_ThenSortedWithDuplicatesTold)
{
    // Sorting ignores case, as "alpha" comes before "Preview". The second Preview is told apart by
    // its version, the entry without a desktop file is left out, and the default appears both at
    // the top and in its sorted place.
    const QList<OpenWithApplication> apps = {app("zed"),
                                             app("Preview", "org.one.Preview"),
                                             app("alpha"),
                                             app("Preview", "org.two.Preview"),
                                             {QStringLiteral("NoEntry"), QString(), QStringLiteral("x")}};
    EXPECT_EQ(render(helpers::openWithMenuLayout(apps, app("zed"))),
              QStringList({"zed (default)", "---", "alpha", "Preview", "Preview (org.two.Preview)", "zed",
                           "---", "Other\u2026"}));
}

TEST(OpenWithMenu, AtMostFortyApplications)
{
    QList<OpenWithApplication> apps;
    // The number is padded to two digits, so sorting by title gives the numeric order App00 to
    // App44.
    for (int i = 0; i < 45; ++i)
        apps << app(QStringLiteral("App%1").arg(i, 2, 10, QChar(u'0')));
    // The default is the last of the 45, beyond the limit of 40, and must still come first.
    const QList<OpenWithMenuEntry> entries = helpers::openWithMenuLayout(apps, apps.at(44));
    const QStringList text = render(entries);
    // The default, a separator, 40 applications, a separator and "Other" make 44. The applications
    // start at index 2, so the fortieth, App39, is at 41.
    ASSERT_EQ(text.size(), 1 + 1 + 40 + 1 + 1);
    EXPECT_EQ(text.first(), QStringLiteral("App44 (default)"));
    EXPECT_EQ(text.at(2), QStringLiteral("App00"));
    EXPECT_EQ(text.at(41), QStringLiteral("App39"));
    EXPECT_FALSE(text.contains(QStringLiteral("App40")));
}

TEST(OpenWithMenu, MissingFile_NoMenu)
{
    // An empty URL and the path of a file that does not exist both give no menu, not an empty one.
    EXPECT_EQ(helpers::openWithMenuItemForFile(QUrl(), nullptr), nullptr);
    EXPECT_EQ(
        helpers::openWithMenuItemForFile(QUrl::fromLocalFile(QStringLiteral("/nonexistent/x.pdf")), nullptr),
        nullptr);
    EXPECT_EQ(helpers::openDefaultMenuItemForUrl(QUrl(), nullptr), nullptr);
}

} // namespace
