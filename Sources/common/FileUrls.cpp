// FileUrls.cpp: file size and bookmark access of file URLs.
#include "FileUrls.h"

#include "Bookmark.h"

#include <QFile>

#include <sys/stat.h>

namespace helpers
{

// A size of 0 stands for an empty file as well as for one that can't be read, so it is no proof of
// failure.
uint64_t fileByteSize(const QUrl &url)
{
    if (!url.isLocalFile())
        return 0;
    struct stat st;
    if (stat(QFile::encodeName(url.toLocalFile()).constData(), &st) != 0 || st.st_size < 0)
        return 0;
    return uint64_t(st.st_size);
}

bool startAccess(const QUrl &url)
{
    // stopAccess skips these same URLs, which keeps calls in pairs without the caller looking at
    // the URL type.
    if (!url.isLocalFile())
        return true;
    return platform::Bookmark::startAccess(url.toLocalFile());
}

void stopAccess(const QUrl &url)
{
    if (url.isLocalFile())
        platform::Bookmark::stopAccess(url.toLocalFile());
}

} // namespace helpers
