// Tests of platform::NotificationCenter: matching, order, posting thread, removal.
#include "NotificationCenter.h"

#include <gtest/gtest.h>

#include <thread>

using platform::Notification;
using platform::NotificationCenter;

namespace
{

// An empty name or a null object in addObserver matches anything, whereas a null object in post
// matches only observers that asked for no particular object.
TEST(NotificationCenterTest, Post_ReachesObserversByNameAndObject_InOrderAdded)
{
    NotificationCenter center;
    int x = 0, y = 0;
    QStringList calls;
    // The label is captured by value because the parameter is gone once rec returns; the list is
    // shared by reference. Each call logs label and delivered name, such as "all:B".
    auto rec = [&calls](const char *who) {
        return [&calls, who](const Notification &n) { calls << QStringLiteral("%1:%2").arg(who, n.name); };
    };
    center.addObserver("A", nullptr, rec("anyA"));
    center.addObserver("A", &x, rec("xA"));
    center.addObserver(QString(), nullptr, rec("all"));
    center.addObserver("B", nullptr, rec("anyB"));
    center.addObserver(QString(), &y, rec("allY"));

    // Posting "A" with &x reaches anyA, xA and all, in the order they were added; anyB fails on
    // the name and allY on the object.
    struct Case {
        const char *name;
        const void *object;
        QStringList expected;
    } cases[] = {
        {"A", &x, {"anyA:A", "xA:A", "all:A"}}, {"A", &y, {"anyA:A", "all:A", "allY:A"}},
        {"A", nullptr, {"anyA:A", "all:A"}},    {"B", nullptr, {"all:B", "anyB:B"}},
        {"C", &y, {"all:C", "allY:C"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        calls.clear();
        center.post(c.name, c.object);
        EXPECT_EQ(calls, c.expected);
    }
}

TEST(NotificationCenterTest, Post_RunsOnThePostingThreadWithItsUserInfo)
{
    NotificationCenter center;
    std::thread::id seenThread;
    QVariantMap seenInfo;
    center.addObserver("com.veltrane.contentModeChanged", nullptr, [&](const Notification &n) {
        seenThread = std::this_thread::get_id();
        seenInfo = n.userInfo;
    });
    std::thread::id poster;
    std::thread t([&] {
        poster = std::this_thread::get_id();
        center.post("com.veltrane.contentModeChanged", nullptr, {{"mode", 2}});
    });
    // The join also makes the worker's writes visible here, so the plain variables need no lock.
    t.join();
    EXPECT_EQ(seenThread, poster);
    EXPECT_EQ(seenInfo.value("mode").toInt(), 2);
}

TEST(NotificationCenterTest, RemovedObservers_AreNotCalled_AlsoWhenRemovedDuringDelivery)
{
    NotificationCenter center;
    int owner = 0;
    QStringList calls;
    // Declared ahead of the first observer, whose callback captures it by reference and reads the
    // real token only when the post runs.
    NotificationCenter::Token second = 0;
    const auto first = center.addObserver("N", nullptr, [&](const Notification &) {
        calls << "first";
        center.removeObserver(second); // a later observer of the same post
        center.addObserver("N", nullptr, [&](const Notification &) { calls << "added"; });
    });
    second = center.addObserver("N", nullptr, [&](const Notification &) { calls << "second"; });
    // The last argument ties the observer to an owner, so one removeObserversOf call below drops
    // this one and the next, despite their different names.
    center.addObserver(
        "N", nullptr, [&](const Notification &) { calls << "owned1"; }, &owner);
    center.addObserver(
        "M", nullptr, [&](const Notification &) { calls << "owned2"; }, &owner);

    center.post("N");
    EXPECT_EQ(calls, (QStringList{"first", "owned1"})); // "added" joined after the list was taken

    // Removing the first observer and the owned ones leaves only "added", registered once during
    // the first post, so "N" logs it once and "M" logs nothing.
    calls.clear();
    center.removeObserver(first);
    center.removeObserversOf(&owner);
    center.removeObserver(12345); // unknown: ignored
    center.post("N");
    center.post("M");
    EXPECT_EQ(calls, (QStringList{"added"}));
}

} // namespace
