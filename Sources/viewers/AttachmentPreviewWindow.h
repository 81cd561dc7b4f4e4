// AttachmentPreviewWindow.h: the in-app preview of extracted attachments (images, PDF files
// through Qt PDF, text); other files show their name and type. An "Open" button hands the file
// shown to its default application (asking first for programs); it is disabled when no program
// opens files of its type. One window per call; it browses
// the given files with Previous / Next and deletes itself when closed. Its owner may supply, per
// index, the file to show (written only when asked for) and a view of its own in place of the
// file (an attached message shown as a message). GUI thread.
#pragma once

#include <QDialog>
#include <QList>
#include <QUrl>

#include <functional>

class QLabel;
class QPushButton;
class QStackedWidget;

class AttachmentPreviewWindow : public QDialog
{
    Q_OBJECT

public:
    // What the window asks of its owner before showing the entry at an index.
    struct Sources {
        std::function<QUrl(int)> file;             // the file to show (empty: none); unset: the given one
        std::function<QWidget *(int)> messageView; // a view shown instead (owned by the window), or null
    };

    // Shows `files` starting at `index`; returns the window (owned by itself).
    static AttachmentPreviewWindow *showFiles(const QList<QUrl> &files, int index, QWidget *parent,
                                              const Sources &sources = {});

    int currentIndex() const { return m_index; }
    // What the current file is shown as: "message", "image", "pdf", "text" or "none".
    QString currentKind() const { return m_kind; }
    void showIndex(int index);

private:
    AttachmentPreviewWindow(const QList<QUrl> &files, QWidget *parent);
    void updateOpenButton(const QUrl &file);

    QList<QUrl> m_files;
    Sources m_sources;
    int m_index = 0;
    QString m_kind;
    QStackedWidget *m_stack = nullptr;
    QLabel *m_title = nullptr;
    QPushButton *m_open = nullptr;
};
