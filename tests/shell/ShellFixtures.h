// ShellFixtures.h: small PST files for the tests of the application shell, written by the fixture
// writer into the test program's home (ApplicationHarness).
#pragma once

#include <QString>
#include <QStringList>

namespace shellfixtures
{

// A store named `storeName` with an "Inbox" and the folders `folders` below the top of the
// personal folders; returns its path (a fresh one each call), empty on failure.
QString writeStore(const QString &storeName, const QStringList &folders = {});

// A store with `folderCount` folders below the top (one message each): slow to reopen, for the
// tests that quit while it is being reopened.
QString writeLargeStore(const QString &storeName, int folderCount);

} // namespace shellfixtures
