// PSTFileHandle.cpp: a PST file opened from its bookmark. See PSTFileHandle.h.
#include "PSTFileHandle.h"

#include "LocalizedStrings.h"
#include "FileUrls.h"
#include "PSTClass.h"
#include "PSTFileItems.h"

PSTFileHandle::Ptr PSTFileHandle::initWithBookmark(const QByteArray &bookmark, ModelError *error)
{
    if (bookmark.isEmpty())
        return nullptr;
    QUrl opened;
    pst_handler *pst = PSTClass::openPstFromBookmark(bookmark, &opened);
    if (!pst) {
        if (error) {
            error->domain = QStringLiteral("ComPstzarnDomain");
            error->code = 1;
            error->description = platform::localizedString(QStringLiteral("Unable to open .pst file."));
        }
        return nullptr;
    }
    Ptr handle(new PSTFileHandle());
    handle->m_bookmark = bookmark;
    // The last owner closes the file and ends the access started for it (on the URL it was
    // started for, so that the two stay paired also when the bookmark no longer resolves).
    handle->m_pst = std::shared_ptr<pst_handler>(pst, [opened](pst_handler *p) {
        PSTClass::closePst(&p, QByteArray());
        helpers::stopAccess(opened);
    });
    handle->m_isUnicode = pst->unicode != 0; // the header's version without bit 0 is not 14
    handle->m_name = QString::fromUtf8(pst->display_name ? pst->display_name : "");
    return handle;
}

PSTFileHandle::~PSTFileHandle() = default;

QString PSTFileHandle::path() const
{
    return PSTFileItems::pathFromBookmark(m_bookmark);
}

QByteArray PSTFileHandle::uuid() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_uuid;
}

void PSTFileHandle::setUuid(const QByteArray &uuid)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_uuid = uuid;
}

QString PSTFileHandle::mountName() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_mountName;
}

void PSTFileHandle::setMountName(const QString &name)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_mountName = name;
}

QString PSTFileHandle::username() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_username;
}

void PSTFileHandle::setUsername(const QString &name)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_username = name;
}
