// AttachmentsButton.h: the pull-down that lists one message's attachments with their sizes and
// lets the user preview, open, open with another application and save them.
//
// loadAttachmentsOf() lists every visible attachment of an opened message and copies them into a
// private folder of its own ("atts-...", made with mkdtemp, mode 0700, in the temporary-attachments
// folder); every later action works on the copies, never on the PST file. The copying is bounded:
// at most kEagerFiles files and kEagerBytes bytes are written while the list is made; the others
// are listed under the name they will have and written when the user opens, previews or saves
// them (fileAt). Names from the PST become file names only through HelperClass::saneFilename and
// HelperClass::saveData (one safe path component, a free name, created exclusively, never
// executable). The button removes its folder when it gets a new list or goes away; leftovers go at
// the next launch's purge.
//
// Entries (attachments()): maps {"url": file URL of the copy (the file may not exist yet),
// "contentId": the attachment's Content-ID or "", "row": its attachment row, "size": its size in
// bytes (the copy's once written, else the size the file declares), "pending": true until written
// on demand, and for an embedded message "embeddedNid" and "embeddedBid"} in the order of the
// message's attachment table. The message viewer matches inline images by "contentId"; print
// headers list the "url"s with their "size".
//
// Loading: each load has a cancel token of its own. A newer load, or the button going away,
// cancels the older one, whose reads stop at their next block and whose copies are removed; a
// load never touches another button's or another viewer's work. In the background the work runs
// on a worker (the button shows "Loading..." meanwhile) and the list is swapped in on the GUI
// thread; otherwise it runs on the calling thread.
//
// A click on an attachment does what the preference actionforAttachment says (0 Quick Look, 1
// Save, 2 Save as…, 3 Open, falling back to Save as…; other values nothing); its submenu offers
// every action.
//
// Saving: "Save" and "Save all" write through the opened message's saveAttachment into the user's
// attachments folder (HelperClass::attachmentsFolder) under free names, and show the saved files
// in the file manager; "Save as…" writes beside the chosen file and renames it over the target
// only once complete. Failures are reported. Opening an executable attachment asks first.
//
// GUI thread, except the worker described above.
#pragma once

#include "PSTMessageFull.h"

#include <QToolButton>
#include <QUrl>
#include <QVariantList>

#include <functional>
#include <memory>

class PSTCancelToken;
class QMenu;

class AttachmentsButton : public QToolButton
{
    Q_OBJECT

public:
    explicit AttachmentsButton(QWidget *parent = nullptr);
    ~AttachmentsButton() override;

    // Extracts the attachments of `message` (flags 7, S/MIME unwrapped) and lists them.
    void loadAttachmentsOf(const PSTMessageFull::Ptr &message, bool inBackground);
    // Stops a running extraction (its copies are removed); the list stays as it is.
    void cancelLoading();

    QVariantList attachments() const { return m_attachments; }
    // The folder of the current list (empty without one).
    QString attachmentsFolder() const { return m_folder; }
    bool isLoading() const { return m_loading; }

    // How much loadAttachmentsOf writes before the user asks for a file.
    static constexpr int kEagerFiles = 64;
    static constexpr qint64 kEagerBytes = qint64(256) * 1024 * 1024;

    // The local path of entry `index`'s copy, written now when it is still pending; empty when
    // there is no such entry or its file cannot be made.
    QString fileAt(int index);
    // The opened message whose attachments are listed (null without a list).
    PSTMessageFull::Ptr message() const { return m_message; }

    // The menu's actions, by entry index.
    void quickLookForItem(int index);
    void openWithDefaultApp(int index);
    void saveAttachment(int index);
    void saveAsAttachment(int index);
    void saveAllAttachment();
    void fileClicked(int index); // by the preference actionforAttachment

    // "name (size)" as the menu shows it.
    static QString titleForText(const QString &text, qint64 bytes);
    // True for files a desktop would run rather than show (programs, scripts, launchers).
    static bool isExecutableFile(const QString &path);
    // True when the file at `path` may be handed to its default application: it is no program, or
    // the user, asked first, chose to open it.
    static bool confirmOpening(const QString &path);

    // Asks where to save a file proposed as `proposed` (a save dialog over `parent`, or the tests'
    // provider). Empty: cancelled.
    static QString askSavePath(const QString &proposed, QWidget *parent);
    // Where "Save as…" writes (a save dialog); tests answer instead. Empty: cancelled.
    static void setSaveAsPathProviderForTesting(std::function<QString(const QString &proposed)> provider);
    // Copies `from` to `to` through a file beside `to` renamed over it when complete. False (and
    // `to` untouched) on any failure; *error gets the reason.
    static bool replaceFileWithCopy(const QString &from, const QString &to, QString *error);

signals:
    // The list changed (after a load ended, also with an empty list).
    void attachmentsChanged();

private:
    void setAttachments(const QVariantList &entries, const QString &folder,
                        const PSTMessageFull::Ptr &message);
    void fillOpenWith(QMenu *options, int index);
    void reportSaveFailure(const QStringList &names);
    void setLoadingLabel();
    void setup();
    void removeTempAttachments();
    QMenu *fileOptionsMenuWithIndex(int index);
    QString pathAt(int index) const;

    QVariantList m_attachments;
    QString m_folder;
    PSTMessageFull::Ptr m_message;
    std::shared_ptr<PSTCancelToken> m_token;
    bool m_loading = false;
};
