// AttachmentPreviewTest.cpp: the in-app preview by file type, and which attachments count as
// programs (opened only after asking).
#include "ViewerTestSupport.h"

#include "Alerts.h"
#include "AttachmentPreviewWindow.h"
#include "AttachmentsButton.h"

#include <QFile>
#include <QPainter>
#include <QPdfWriter>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace viewertest;

namespace
{

// The returned path is usable only while `dir` lives, since QTemporaryDir deletes its folder when
// destroyed. The bytes are flushed when `f` closes on leaving the function, so a caller can read
// the file at once.
QString write(const QTemporaryDir &dir, const QString &name, const QByteArray &bytes)
{
    const QString path = dir.filePath(name);
    QFile f(path);
    f.open(QIODevice::WriteOnly);
    f.write(bytes);
    return path;
}

// Declaration order matters: `painter` is destroyed before `writer`, which ends the painting and
// completes the PDF before the caller opens it.
QString writePdf(const QTemporaryDir &dir)
{
    const QString path = dir.filePath(QStringLiteral("doc.pdf"));
    QPdfWriter writer(path);
    QPainter painter(&writer);
    painter.drawText(100, 100, QStringLiteral("page"));
    return path;
}

} // namespace

TEST(AttachmentPreview, ShowsImagesPdfAndTextInsideTheApplication)
{
    QTemporaryDir dir;
    // Building the array writes the files, so `dir` must be declared first. The broken PNG keeps a
    // valid signature, so neither its name nor its first bytes may settle the kind.
    const struct Case {
        QString path;
        QString kind;
    } cases[] = {
        {write(dir, QStringLiteral("photo.png"), pngBytes(30, Qt::green)), QStringLiteral("image")},
        {writePdf(dir), QStringLiteral("pdf")},
        {write(dir, QStringLiteral("notes.txt"), "line one\nline two\n"), QStringLiteral("text")},
        {write(dir, QStringLiteral("data.bin"), QByteArray(64, '\x01')), QStringLiteral("none")},
        // A damaged image is not an image.
        {write(dir, QStringLiteral("broken.png"), "\x89PNG\r\n\x1a\nbroken"), QStringLiteral("none")},
    };
    QList<QUrl> files;
    for (const Case &c : cases)
        files << QUrl::fromLocalFile(c.path);
    // One window serves every case, so a kind left over from the previous file would fail the next
    // check.
    AttachmentPreviewWindow *window = AttachmentPreviewWindow::showFiles(files, 0, nullptr);
    for (int i = 0; i < int(std::size(cases)); ++i) {
        window->showIndex(i);
        EXPECT_EQ(window->currentKind(), cases[i].kind) << cases[i].path.toStdString();
    }
    window->close();
}

TEST(AttachmentPreview, ProgramsAreRecognised)
{
    // "script" has no extension, leaving only its "#!" line to mark it, and "tool.JAR" needs a
    // match that ignores case. The literals become QByteArrays up to the first NUL, so bytes
    // containing one need an explicit length.
    const struct Case {
        const char *name;
        QByteArray bytes;
        bool program;
    } cases[] = {
        {"run.sh", "#!/bin/sh\necho hi\n", true},
        {"setup.exe", "MZ\x90", true},
        {"launcher.desktop", "[Desktop Entry]\n", true},
        {"script", "#!/bin/sh\necho hi\n", true},
        {"tool.JAR", "PK\x03\x04", true},
        {"photo.png", pngBytes(4, Qt::red), false},
        {"notes.txt", "text\n", false},
        {"report.pdf", "%PDF-1.4\n", false},
    };
    QTemporaryDir dir;
    for (const Case &c : cases)
        EXPECT_EQ(AttachmentsButton::isExecutableFile(write(dir, QString::fromLatin1(c.name), c.bytes)),
                  c.program)
            << c.name;
}
