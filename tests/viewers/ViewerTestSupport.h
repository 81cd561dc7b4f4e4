// ViewerTestSupport.h: what the viewer tests share: the message URL schemes registered before
// the QApplication exists, opening a fixture file and one of its messages as the item list does,
// and waiting for a viewer to finish.
#pragma once

#include "PSTFile.h"
#include "PSTMessage.h"

#include <QString>

class FullMessageView;
class MessageBodyWebview;
class QWebEnginePage;

namespace viewertest
{

// Opens the file at `path` as the outline does for a newly added file.
PSTFile::Ptr openFile(const QString &path);
// The message `nid` of `file`, listed in its folder (null when it cannot be read).
PSTMessage::Ptr messageOf(const PSTFile::Ptr &file, uint32_t nid);
// Waits until `view` reports a finished load.
bool waitForLoaded(FullMessageView *view, int timeoutMs = 60000);
// The result of running `script` in the page's application world (never the page's own).
QVariant evaluate(QWebEnginePage *page, const QString &script, int timeoutMs = 30000);
// The page's text.
QString pageText(QWebEnginePage *page, int timeoutMs = 30000);
// Waits until `condition` holds, processing events.
bool waitUntil(const std::function<bool()> &condition, int timeoutMs = 30000);
// PNG bytes of a `size` x `size` image of one colour.
QByteArray pngBytes(int size, Qt::GlobalColor colour);

// The four appearances a view is seen in: the interface mode light (2) or dark (3) with the content
// mode original (1) or dark (2), and a tag for the pictures.
struct Appearance {
    qint64 interface, content;
    const char *tag;
};
inline constexpr Appearance kAppearances[] = {
    {2, 1, "light-light"}, {2, 2, "light-dark"}, {3, 1, "dark-light"}, {3, 2, "dark-dark"}};
// Sets both modes as the preferences do and lets the views follow.
void applyAppearance(const Appearance &appearance);

} // namespace viewertest
