// ModelTestSupport.h: what the tests of the item model share (the library model_testsupport, which
// the shell, viewer and export tests link too). Every test program that links it runs in a home of
// its own (TestHome.h: user defaults, data and configuration folders), set before the first test;
// fixture files are written there too.
#pragma once

#include "PSTFile.h"
#include "PstFixture.h"
#include "RealFixtures.h"

#include <QString>

#include <ostream>
#include <string>

// Failure messages show texts as text.
inline void PrintTo(const QString &text, std::ostream *os)
{
    *os << '"' << text.toStdString() << '"';
}

namespace modeltest
{

// The program's home (TestHome.h; also the parent of XDG_DATA_HOME).
QString tempDir();
// A new path "<tempDir>/<tag>-<n>.pst" that no earlier call gave.
QString freshPath(const QString &tag);
// Writes `store` to a fresh path and returns the path (empty on failure).
QString writeStore(pstfixture::Store &store, const QString &tag, const pstfixture::Knobs &knobs = {});
// The real files made by other programs (every .pst of the shared folder), as paths; a case that
// reads them begins with REQUIRE_REAL_FIXTURES() (RealFixtures.h).
QStringList realFiles();
// One of them, by name.
QString realFixture(const QString &name);

// Opens the file at `path` as the outline would for a newly added file (bookmark, handle with a
// fresh uuid, file, lookup tree); null when it cannot be opened.
PSTFile::Ptr openFile(const QString &path);

// Rewrites the search index at `path` (no connection open) in the layout of the program's earlier
// version, whose tokenizer took a run of Chinese, Japanese or Thai letters for one word: the same
// documents, block identifiers and texts. False on failure.
bool makeEarlierIndexLayout(const QString &path);

} // namespace modeltest
