// FileUrls.h: file size and bookmark access of file URLs.
#pragma once

#include <QUrl>

#include <cstdint>

namespace helpers
{

// Size in bytes of the file at the URL's local path; 0 when it cannot be read (or the URL is not
// a local file).
uint64_t fileByteSize(const QUrl &url);

// Begins access to the local file or folder of `url` (platform::Bookmark::startAccess) and
// returns true; also true for URLs that are not local files. Pair each call with stopAccess.
bool startAccess(const QUrl &url);
// Ends one access begun by startAccess.
void stopAccess(const QUrl &url);

} // namespace helpers
