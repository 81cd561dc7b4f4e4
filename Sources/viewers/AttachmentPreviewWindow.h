// AttachmentPreviewWindow.h: the in-app preview of extracted attachments (images, PDF files
// through Qt PDF, text); other files show their name and type with an "Open" button that hands
// them to the default application (asking first for programs). One window per call; it browses
// the given files with Previous / Next and deletes itself when closed. GUI thread.
#pragma once

#include <QDialog>
#include <QList>
#include <QUrl>

class QLabel;
class QStackedWidget;

class AttachmentPreviewWindow : public QDialog
{
    Q_OBJECT

public:
    // Shows `files` starting at `index`; returns the window (owned by itself).
    static AttachmentPreviewWindow *showFiles(const QList<QUrl> &files, int index, QWidget *parent);

    int currentIndex() const { return m_index; }
    // What the current file is shown as: "image", "pdf", "text" or "none".
    QString currentKind() const { return m_kind; }
    void showIndex(int index);

private:
    AttachmentPreviewWindow(const QList<QUrl> &files, QWidget *parent);

    QList<QUrl> m_files;
    int m_index = 0;
    QString m_kind;
    QStackedWidget *m_stack = nullptr;
    QLabel *m_title = nullptr;
};
