// AttachmentsButton.cpp: the attachments pull-down. See AttachmentsButton.h.
#include "AttachmentsButton.h"

#include "Alerts.h"
#include "AttachmentPreviewWindow.h"
#include "FullMessageView.h"
#include "HelperClass.h"
#include "LocalizedStrings.h"
#include "Log.h"
#include "OpenWithMenu.h"
#include "ByteCounts.h"
#include "FileUrls.h"
#include "PSTCancelToken.h"
#include "PSTClass.h"
#include "PSTPreferencesController.h"
#include "StringHelpers.h"
#include "Workspace.h"

#include "pst_attachment.h"
#include "pst_message.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMenu>
#include <QMimeDatabase>
#include <QMouseEvent>
#include <QPointer>
#include <QSaveFile>
#include <QSet>
#include <QStandardPaths>
#include <QThreadPool>

namespace
{

QString localized(const char *key)
{
    return platform::localizedString(QString::fromUtf8(key));
}

// The provider lives in a function-local static and is handed out by reference, so
// setSaveAsPathProviderForTesting assigns to the very object askSavePath reads. An empty function,
// the initial state, means that the save dialog is used.
std::function<QString(const QString &)> &saveAsProvider()
{
    static std::function<QString(const QString &)> provider;
    return provider;
}

// What extract hands to setAttachments. Either both fields are filled or both are empty, and
// whoever receives a folder also takes over the duty of removing it.
struct Extracted {
    QVariantList entries;
    QString folder;
};

const QString kUrl = QStringLiteral("url");
const QString kContentId = QStringLiteral("contentId");
const QString kRow = QStringLiteral("row");
const QString kSize = QStringLiteral("size");
const QString kPending = QStringLiteral("pending");
// The two embedded keys are inserted for embedded messages alone; quickLookForItem takes the
// presence of this one as the sign that an entry can be shown as a message.
const QString kEmbeddedNid = QStringLiteral("embeddedNid");
const QString kEmbeddedBid = QStringLiteral("embeddedBid");

// The name an attachment is listed under: its own, else the message's fallback; "smime.p7m"
// reads "signed-message.eml".
QString listedName(const PSTMessageFull::Ptr &message, const pst_attachment_handler *a)
{
    QString name = QString::fromUtf8(a->filename ? a->filename : "");
    if (name.isEmpty())
        name = message->nameForAttachmentNid(a->row_id);
    if (name.compare(u"smime.p7m", Qt::CaseInsensitive) == 0)
        name = QStringLiteral("signed-message.eml");
    return name;
}

// One safe file name not in `taken` (which gets it): the name, else "stem-N.ext", N = 1, 2, ...
QString plannedName(const QString &name, QSet<QString> &taken)
{
    // Cleaning comes before the test for duplicates, because two different raw names can become
    // the same clean one.
    const QString sane = HelperClass::saneFilename(name);
    QString candidate = sane;
    // Only the last extension is split off: a second "a.tar.gz" becomes "a.tar-1.gz". A name that
    // starts with a dot counts as all stem, so a second ".profile" becomes ".profile-1".
    const QString suffix = QFileInfo(sane).completeSuffix().isEmpty() || sane.startsWith(u'.')
                               ? QString()
                               : QFileInfo(sane).suffix();
    const QString stem = suffix.isEmpty() ? sane : sane.left(sane.size() - suffix.size() - 1);
    // Three attachments called "photo.jpg" come out as "photo.jpg", "photo-1.jpg" and
    // "photo-2.jpg". The comparison is case-sensitive.
    for (int n = 1; taken.contains(candidate) && n < 1000000; ++n) {
        const QString tail =
            suffix.isEmpty() ? QStringLiteral("-%1").arg(n) : QStringLiteral("-%1.%2").arg(n).arg(suffix);
        // The limit of 255 is counted in UTF-8 bytes, not characters, and the tail is paid for
        // first: "-1.jpg" takes 6 bytes and leaves 249 for the stem. Cutting the joined name
        // instead could lose the number or the extension.
        candidate = HelperClass::truncatedUtf8(stem, 255 - tail.toUtf8().size()) + tail;
    }
    taken.insert(candidate);
    return candidate;
}

// The bytes a copy of attachment row `row` holds: an embedded message's RFC 822 text, a signed
// or encrypted message's own text, else the attachment's bytes. *ok is false when they cannot
// be had (cancelled, unreadable, an embedded message without text).
QByteArray contentsOf(const PSTMessageFull::Ptr &message, uint32_t row, PSTCancelToken *token, bool *ok)
{
    *ok = false;
    pst_msg_handler *msg = message ? message->msgHandler() : nullptr;
    // The row is narrowed to 16 bits for the call below. Without the upper bound, row 65536 would
    // wrap to 0 and return another attachment's bytes.
    if (!msg || row >= msg->row_count || row > 0xFFFF)
        return QByteArray();
    const PstAttachmentPtr a =
        PSTClass::attachmentOpenEnhancedForMsg(msg, uint16_t(row), PST_ATTACH_RAW, token, true);
    if (!a)
        return QByteArray();
    // Null and empty mean different things here. A zero-length attachment ends as an empty but
    // non-null array and counts as a success, while a null array, such as an embedded message that
    // gives no text, sets *ok to false.
    QByteArray bytes;
    if (a->method == PST_ATTACH_EMBEDDED_MESSAGE && a->embedded)
        bytes = PSTMessageFull::rfc822Text(a->embedded);
    else if ((msg->signed_smime || msg->pkcs7_smime) && msg->body.bytes && msg->body.length > 0)
        bytes = PSTMessageFull::rfc822Text(msg);
    else if (a->data.bytes)
        bytes = QByteArray(reinterpret_cast<const char *>(a->data.bytes), qsizetype(a->data.length));
    else
        bytes = QByteArray("");
    *ok = !bytes.isNull();
    return bytes;
}

// The whole listing, on any thread: a private folder with the first copies and every entry, or
// nothing. At most kEagerFiles files and kEagerBytes bytes are written here.
Extracted extract(const PSTMessageFull::Ptr &message, PSTCancelToken *token)
{
    // Unlike contentsOf, which takes a null token, this function dereferences its token, so the
    // caller must pass one.
    pst_msg_handler *msg = message ? message->msgHandler() : nullptr;
    if (!msg || msg->row_count == 0)
        return {};
    Extracted result;
    result.folder = HelperClass::createTempAttachmentsDir();
    if (result.folder.isEmpty())
        return {};
    QSet<QString> taken;
    int files = 0;
    qint64 bytesWritten = 0;
    // The token is looked at before each row, so a cancelled load stops between attachments as
    // well as inside the reads that get the token.
    for (uint32_t row = 0; row < msg->row_count && row <= 0xFFFF && !token->isCancelRequested(); ++row) {
        const PstAttachmentPtr a =
            PSTClass::attachmentOpenEnhancedForMsg(msg, uint16_t(row), PST_ATTACH_NAMES_ONLY, token, true);
        // Hidden rows are skipped, so an entry's index is not its row: with rows 0, 1 and 2 and
        // row 1 hidden, entries 0 and 1 stand for rows 0 and 2. Code that goes back to the message
        // must use the stored kRow.
        if (!a || a->hidden)
            continue;
        // The name is reserved in `taken` whether or not the file is written now, so pending
        // entries also have distinct names from the start.
        const QString name = plannedName(listedName(message, a.get()), taken);
        QVariantMap entry;
        entry.insert(kContentId, QString::fromUtf8(a->content_id ? a->content_id : ""));
        entry.insert(kRow, row);
        entry.insert(kSize, qint64(a->size));
        // A provisional path. It gives a pending entry its displayed name and is replaced by the
        // path saveData reports once the copy exists.
        entry.insert(kUrl, QUrl::fromLocalFile(result.folder + u'/' + name));
        if (a->method == PST_ATTACH_EMBEDDED_MESSAGE && a->embedded) {
            entry.insert(kEmbeddedNid, a->embedded->nid);
            entry.insert(kEmbeddedBid, quint64(a->embedded->container_bid));
        }
        // A file over the remaining budget does not end the eager phase. With 200 MiB written, 56
        // MiB remain: a 60 MiB attachment becomes pending, yet a 10 MiB one after it is still
        // written.
        bool pending = files >= AttachmentsButton::kEagerFiles ||
                       qint64(a->size) > AttachmentsButton::kEagerBytes - bytesWritten;
        if (!pending) {
            bool ok = false;
            const QByteArray bytes = contentsOf(message, row, token, &ok);
            QString path;
            if (!ok) {
                // Listed without a file (an embedded message without text): no actions then.
                platform::Log().error(QStringLiteral("unable to save attachment!"));
            } else if (bytes.size() > AttachmentsButton::kEagerBytes - bytesWritten) {
                pending = true; // larger than it said: written when asked for
            } else if (HelperClass::saveData(bytes, result.folder, name, QString(), &path)) {
                ++files;
                bytesWritten += bytes.size();
                entry.insert(kUrl, QUrl::fromLocalFile(path));
                entry.insert(kSize, qint64(bytes.size()));
            }
        }
        // After a failed read or write this is false, not true, so fileAt only looks for the file
        // on disk and does not try to write it again.
        entry.insert(kPending, pending);
        result.entries << entry;
    }
    // An empty result carries no folder name, so the folder has to be removed here, while its path
    // is still known. This covers a message with only hidden attachments and a load cancelled
    // halfway.
    if (result.entries.isEmpty() || token->isCancelRequested()) {
        HelperClass::removeTempAttachmentsDir(result.folder);
        return {};
    }
    return result;
}

// The top menu of the button: a click on an attachment's own item performs that item's action
// (QAction::trigger) instead of only opening its submenu, which hovering still opens.
class AttachmentsMenu : public QMenu
{
public:
    using QMenu::QMenu;

protected:
    void mouseReleaseEvent(QMouseEvent *event) override
    {
        // A handled click must not reach QMenu, whose own handling would open the submenu instead
        // of running the action.
        if (event->button() == Qt::LeftButton && clickEntry(actionAt(event->position().toPoint())))
            return;
        QMenu::mouseReleaseEvent(event);
    }
    void keyPressEvent(QKeyEvent *event) override
    {
        // The keyboard counterpart of the click: Return or Enter on the highlighted attachment
        // runs its action.
        if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && clickEntry(activeAction()))
            return;
        QMenu::keyPressEvent(event);
    }

private:
    bool clickEntry(QAction *entry)
    {
        // Only attachment items with a submenu pass. "QuickLook" and "Save all" have neither
        // submenu nor data, and an attachment without a file is disabled, so these all fall
        // through to QMenu's normal handling.
        if (!entry || !entry->menu() || !entry->isEnabled() || !entry->data().isValid())
            return false;
        entry->menu()->hide();
        // The trigger is queued next with the entry as its context object, so Qt drops the call if
        // the action is destroyed before the event loop reaches it.
        hide();
        // After the menu has closed, so what the action opens (a panel, a preview) comes on top.
        QMetaObject::invokeMethod(
            entry, [entry] { entry->trigger(); }, Qt::QueuedConnection);
        return true;
    }
};

} // namespace

// The closing setup() call runs on an empty list and so hides the button until a load begins. The
// menu must be set before it, since setup() works on menu().
AttachmentsButton::AttachmentsButton(QWidget *parent) : QToolButton(parent)
{
    setObjectName(QStringLiteral("attachmentsButton"));
    setPopupMode(QToolButton::InstantPopup);
    setToolButtonStyle(Qt::ToolButtonTextOnly);
    setFocusPolicy(Qt::NoFocus);
    setMenu(new AttachmentsMenu(this));
    setup();
}

// Cancelling comes first so that a running worker stops early. Its result then finds the button
// gone and removes its own folder, while the folder of the list on show is removed here.
AttachmentsButton::~AttachmentsButton()
{
    cancelLoading();
    removeTempAttachments();
}

QString AttachmentsButton::fileAt(int index)
{
    // Any index is accepted; one outside the list yields an empty path, which callers treat like a
    // file that could not be made.
    if (index < 0 || index >= m_attachments.size())
        return QString();
    QVariantMap entry = m_attachments.at(index).toMap();
    const QString path = entry.value(kUrl).toUrl().toLocalFile();
    // The disk is checked at each call, so a copy that was deleted in the meantime also gives an
    // empty path.
    if (!entry.value(kPending).toBool())
        return QFileInfo(path).isFile() ? path : QString();
    // Written now, once: a failure leaves the entry without a file, as at listing.
    entry.insert(kPending, false);
    // The null token means that this read cannot be cancelled. It runs on the calling thread,
    // hence the wait cursor around it.
    bool ok = false;
    QGuiApplication::setOverrideCursor(Qt::WaitCursor);
    const QByteArray bytes = contentsOf(m_message, entry.value(kRow).toUInt(), nullptr, &ok);
    QGuiApplication::restoreOverrideCursor();
    QString saved;
    // The planned name goes in, but the path that comes back is the one stored, as saveData may
    // settle on another free name.
    if (ok && !m_folder.isEmpty() &&
        HelperClass::saveData(bytes, m_folder, QFileInfo(path).fileName(), QString(), &saved)) {
        entry.insert(kUrl, QUrl::fromLocalFile(saved));
        entry.insert(kSize, qint64(bytes.size()));
    } else {
        platform::Log().error(QStringLiteral("unable to save attachment!"));
        saved.clear();
    }
    // The map was taken out by value, so the changed entry has to be put back, after a failure
    // too. The menu is not rebuilt here: its titles keep the sizes known at listing.
    m_attachments[index] = entry;
    return saved;
}

// Both modes run extract and finish in setAttachments; only the thread differs. A null message, or
// one without attachments, gives an empty result, which clears the old list and hides the button.
void AttachmentsButton::loadAttachmentsOf(const PSTMessageFull::Ptr &message, bool inBackground)
{
    cancelLoading();
    // The token is shared by this button and the running load. The button's reference also serves
    // as the identity of the current load, which is compared when a background result arrives.
    auto token = PSTCancelToken::create();
    m_token = token;
    setLoadingLabel();
    if (!inBackground) {
        const Extracted result = extract(message, token.get());
        setAttachments(result.entries, result.folder, message);
        return;
    }
    // The worker merely carries this pointer along; it is tested and followed on the GUI thread,
    // where widgets are destroyed, so the button cannot vanish between test and use.
    QPointer<AttachmentsButton> self(this);
    // The captured message pointer keeps the opened message alive for the worker, even if the
    // viewer moves on to another one.
    QThreadPool::globalInstance()->start([self, message, token] {
        const Extracted result = extract(message, token.get());
        // The application object is the context, not the button: a call bound to the button would
        // be dropped with it, and the extracted folder would stay on disk.
        QMetaObject::invokeMethod(qApp, [self, token, result, message] {
            // A cancelled load (a newer one began, or the button went) leaves nothing behind.
            if (!self || self->m_token != token || token->isCancelRequested()) {
                if (!result.folder.isEmpty())
                    HelperClass::removeTempAttachmentsDir(result.folder);
                return;
            }
            self->setAttachments(result.entries, result.folder, message);
        });
    });
}

// Resetting the token matters as much as cancelling it: a result that is already waiting in the
// event queue no longer matches m_token and is thrown away.
void AttachmentsButton::cancelLoading()
{
    if (m_token)
        m_token->cancel();
    m_token.reset();
    m_loading = false;
}

void AttachmentsButton::setAttachments(const QVariantList &entries, const QString &folder,
                                       const PSTMessageFull::Ptr &message)
{
    // The old folder must go before m_folder is overwritten, since nothing else remembers its
    // path. From here on the button owns the new folder.
    removeTempAttachments();
    m_attachments = entries;
    m_folder = entries.isEmpty() ? QString() : folder;
    m_message = entries.isEmpty() ? nullptr : message;
    m_loading = false;
    m_token.reset();
    setup();
    // Emitted last, when list, folder, message and menu all belong to the new load, so a listener
    // may read any of them.
    emit attachmentsChanged();
}

void AttachmentsButton::removeTempAttachments()
{
    // Only a folder of our own kind inside the temporary-attachments folder (checked there).
    if (!m_folder.isEmpty())
        HelperClass::removeTempAttachmentsDir(m_folder);
    // Cleared so that a second call, for instance from the destructor, has nothing left to remove.
    m_folder.clear();
}

// The menu is emptied so that no entry of the previous list can be picked during the load. show()
// is needed because setup() hides a button without attachments.
void AttachmentsButton::setLoadingLabel()
{
    m_loading = true;
    menu()->clear();
    setText(QStringLiteral("Loading..."));
    show();
    update();
}

QString AttachmentsButton::titleForText(const QString &text, qint64 bytes)
{
    // Both values go into one arg() call, which fills the places in a single pass. With chained
    // calls, a file name containing "%2" would swallow the size.
    return QStringLiteral("%1 (%2)").arg(text, helpers::numberAsByteSize(double(bytes)));
}

// The read-only partner of fileAt: it writes nothing and may name a file that does not exist yet.
// It suits places that need just the name, such as building the menu.
QString AttachmentsButton::pathAt(int index) const
{
    if (index < 0 || index >= m_attachments.size())
        return QString();
    return m_attachments.at(index).toMap().value(QStringLiteral("url")).toUrl().toLocalFile();
}

// Rebuilds the whole menu from m_attachments, so the indexes captured by the actions fit the list
// they were built for. Whatever replaces the list must call this afterwards.
void AttachmentsButton::setup()
{
    QMenu *m = menu();
    m->clear();
    setVisible(!m_attachments.isEmpty());
    if (m_attachments.isEmpty()) {
        setText(QString());
        return;
    }
    setText(QStringLiteral("%1 (%2)").arg(localized("Attachments")).arg(m_attachments.size()));
    connect(m->addAction(localized("QuickLook")), &QAction::triggered, this, [this] { quickLookForItem(0); });
    m->addSeparator();
    // The sum shown beside "Save all". It mixes real sizes of written copies with the declared
    // sizes of the others.
    qint64 total = 0;
    for (int i = 0; i < m_attachments.size(); ++i) {
        const QString path = pathAt(i);
        const qint64 size = m_attachments.at(i).toMap().value(kSize).toLongLong();
        total += size;
        QMenu *options = fileOptionsMenuWithIndex(i);
        // The file's name as it stands, an "&" in it no mnemonic.
        const QString title = helpers::stringAsMenuTitle(titleForText(QFileInfo(path).fileName(), size));
        // Without a submenu there is nothing to do with the entry; it stays visible but disabled,
        // so the user still learns that the attachment exists.
        if (options) {
            options->setTitle(title);
            QAction *item = m->addMenu(options);
            item->setData(i);
            // A click on the item itself (AttachmentsMenu) does what the preference says.
            connect(item, &QAction::triggered, this, [this, i] { fileClicked(i); });
        } else {
            QAction *item = m->addAction(title);
            item->setData(i);
            item->setEnabled(false);
        }
    }
    m->addSeparator();
    connect(m->addAction(titleForText(localized("Save all"), total)), &QAction::triggered, this,
            [this] { saveAllAttachment(); });
}

QMenu *AttachmentsButton::fileOptionsMenuWithIndex(int index)
{
    const QString path = pathAt(index);
    const bool pending = m_attachments.value(index).toMap().value(kPending).toBool();
    // A pending entry passes although its file does not exist yet, because its actions write it on
    // demand. Any other entry without a file gets no submenu.
    if (path.isEmpty() || (!pending && !QFileInfo(path).isFile()))
        return nullptr;
    auto *sub = new QMenu(menu());
    QAction *look = sub->addAction(localized("QuickLook"));
    look->setData(8704);
    connect(look, &QAction::triggered, this, [this, index] { quickLookForItem(index); });
    sub->addSeparator();
    // "Open" is there only when the type has a default application; otherwise it is disabled.
    QAction *open = sub->addAction(localized("Open"));
    open->setData(8705);
    open->setEnabled(helpers::hasDefaultApplication(QUrl::fromLocalFile(path)));
    connect(open, &QAction::triggered, this, [this, index] { openWithDefaultApp(index); });
    // "Open with" lists the applications for the copy, which a pending entry gets only when the
    // user comes to its submenu.
    QAction *none = sub->addAction(localized("Open with"));
    // fillOpenWith looks for this placeholder by its data and its lack of a submenu. It remains,
    // disabled, when there is no file or no application to offer.
    none->setData(8706);
    none->setEnabled(false);
    // aboutToShow fires at every opening, but the work is done once: fillOpenWith's call to fileAt
    // writes the copy, and the second fileAt just returns its path.
    if (pending)
        connect(sub, &QMenu::aboutToShow, this, [this, sub, open, index] {
            fillOpenWith(sub, index);
            // The copy written now tells its type by its bytes too (a name without an extension
            // says nothing of it).
            const QString file = fileAt(index);
            open->setEnabled(!file.isEmpty() && helpers::hasDefaultApplication(QUrl::fromLocalFile(file)));
        });
    else
        fillOpenWith(sub, index);
    sub->addSeparator();
    QAction *save = sub->addAction(localized("Save"));
    save->setData(8707);
    connect(save, &QAction::triggered, this, [this, index] { saveAttachment(index); });
    QAction *saveAs = sub->addAction(localized("Save as…"));
    saveAs->setData(8708);
    connect(saveAs, &QAction::triggered, this, [this, index] { saveAsAttachment(index); });
    // The item the preference actionforAttachment names is the submenu's default (shown bold).
    const qint64 action = PSTPreferencesController::sharedController()->actionforAttachment();
    // The numbers must agree with the switch in fileClicked, or the bold item would not be the one
    // a click performs. Other values leave no default.
    sub->setDefaultAction(action == 0   ? look
                          : action == 1 ? save
                          : action == 2 ? saveAs
                          : action == 3 ? open
                                        : nullptr);
    return sub;
}

// Swaps the disabled "Open with" placeholder for a submenu of applications. It may be called
// repeatedly: once the swap is done no placeholder is found and it returns at once.
void AttachmentsButton::fillOpenWith(QMenu *options, int index)
{
    QAction *placeholder = nullptr;
    for (QAction *a : options->actions())
        if (a->data().toInt() == 8706 && !a->menu())
            placeholder = a;
    if (!placeholder)
        return; // filled already
    // fileAt, not pathAt: the file has to exist before applications can be looked up for it, so a
    // pending copy is written here.
    const QString path = fileAt(index);
    QMenu *with =
        path.isEmpty() ? nullptr : helpers::openWithMenuItemForFile(QUrl::fromLocalFile(path), this);
    if (!with || with->actions().isEmpty()) {
        delete with;
        return;
    }
    with->setTitle(localized("Open with"));
    // The window flags are passed explicitly because QWidget::setParent with only a parent resets
    // the window type, and the menu would no longer be a popup.
    with->setParent(options, with->windowFlags());
    // Inserted before the placeholder is removed, so that the submenu takes its place in the
    // order. It carries the same data, but having a menu it is not mistaken for a placeholder.
    options->insertMenu(placeholder, with)->setData(8706);
    options->removeAction(placeholder);
    placeholder->deleteLater();
}

void AttachmentsButton::fileClicked(int index)
{
    // The preference is read at the click, so a change takes effect at once, whereas the bold
    // default in the submenu dates from when the menu was built.
    switch (PSTPreferencesController::sharedController()->actionforAttachment()) {
    case 0:
        quickLookForItem(index);
        break;
    case 1:
        saveAttachment(index);
        break;
    case 2:
        saveAsAttachment(index);
        break;
    case 3:
        openWithDefaultApp(index);
        break;
    default:
        break;
    }
}

void AttachmentsButton::quickLookForItem(int index)
{
    QList<QUrl> files;
    // pathAt keeps this from writing all pending copies up front. Each entry adds one URL, so
    // positions in `files` equal entry indexes, which the callbacks below depend on.
    for (int i = 0; i < m_attachments.size(); ++i)
        files << QUrl::fromLocalFile(pathAt(i));
    if (files.isEmpty())
        return;
    // The window asks for each file as it shows it: a pending copy is written then, and an
    // embedded message shows as a message, in the viewer the message window uses.
    QPointer<AttachmentsButton> self(this);
    // These copies let messageView work without the button, and they keep the message alive. The
    // file callback does need the button and gives an empty URL once it is gone.
    const QVariantList entries = m_attachments;
    const PSTMessageFull::Ptr message = m_message;
    AttachmentPreviewWindow::Sources sources;
    sources.file = [self](int i) { return self ? QUrl::fromLocalFile(self->fileAt(i)) : QUrl(); };
    sources.messageView = [entries, message](int i) -> QWidget * {
        const QVariantMap entry = entries.value(i).toMap();
        const PSTMessage::Ptr owner = message ? message->pstmessage() : nullptr;
        if (!owner || !owner->pst() || !entry.contains(kEmbeddedNid))
            return nullptr;
        auto *view = new FullMessageView;
        view->loadEmbeddedMessage(owner->pst(), entry.value(kEmbeddedNid).toUInt(),
                                  entry.value(kEmbeddedBid).toULongLong());
        return view;
    };
    // The index is forced into the list: with three files, -1 opens the first and 9 the last.
    AttachmentPreviewWindow::showFiles(files, qBound(0, index, int(files.size()) - 1), window(), sources);
}

bool AttachmentsButton::isExecutableFile(const QString &path)
{
    static const QStringList suffixes = {
        QStringLiteral("exe"), QStringLiteral("com"), QStringLiteral("bat"),     QStringLiteral("cmd"),
        QStringLiteral("msi"), QStringLiteral("scr"), QStringLiteral("pif"),     QStringLiteral("vbs"),
        QStringLiteral("vbe"), QStringLiteral("js"),  QStringLiteral("jse"),     QStringLiteral("wsf"),
        QStringLiteral("ps1"), QStringLiteral("sh"),  QStringLiteral("bash"),    QStringLiteral("run"),
        QStringLiteral("bin"), QStringLiteral("jar"), QStringLiteral("desktop"), QStringLiteral("appimage"),
        QStringLiteral("py"),  QStringLiteral("pl"),  QStringLiteral("rb"),      QStringLiteral("lnk"),
        QStringLiteral("hta"), QStringLiteral("reg"), QStringLiteral("deb"),     QStringLiteral("rpm")};
    // The last extension decides, in any letter case, so "invoice.pdf.EXE" is caught without
    // reading the file.
    if (suffixes.contains(QFileInfo(path).suffix().toLower()))
        return true;
    // The second test looks at the file itself, so it needs a copy on disk. inherits() also
    // matches types derived from those listed.
    const QMimeType type = QMimeDatabase().mimeTypeForFile(path);
    for (const char *kind :
         {"application/x-executable", "application/x-sharedlib", "application/x-shellscript",
          "application/x-desktop", "application/x-ms-dos-executable", "application/x-msdownload",
          "application/x-msi", "application/java-archive", "text/x-script"})
        if (type.inherits(QString::fromLatin1(kind)))
            return true;
    return false;
}

// Falls back to "Save as…" when there is no file, where the failure is reported, or when no
// application takes it. A user who declines the warning gets neither.
void AttachmentsButton::openWithDefaultApp(int index)
{
    const QString path = fileAt(index);
    if (path.isEmpty() || !QFileInfo(path).isFile()) {
        saveAsAttachment(index);
        return;
    }
    if (!confirmOpening(path))
        return;
    if (!helpers::openWithDefaultApplication(QUrl::fromLocalFile(path)))
        saveAsAttachment(index);
}

bool AttachmentsButton::confirmOpening(const QString &path)
{
    if (!isExecutableFile(path))
        return true;
    platform::Alert alert;
    alert.message = localized("Open a program?");
    alert.informativeText = QStringLiteral("%1\n\n%2")
                                .arg(QFileInfo(path).fileName(),
                                     localized("This attachment can run as a program on your computer. "
                                               "Open it only if you trust its sender."));
    // The order is tied to the return below: position 1 is "Open", and any other answer counts as
    // a refusal.
    alert.buttons = {localized("Cancel"), localized("Open")};
    return platform::Alerts::run(alert).button == 1;
}

void AttachmentsButton::saveAttachment(int index)
{
    if (index < 0 || index >= m_attachments.size())
        return;
    const QUrl folder = HelperClass::attachmentsFolder();
    if (folder.isEmpty() || !m_message)
        return;
    const QVariantMap entry = m_attachments.at(index).toMap();
    const QString name = QFileInfo(pathAt(index)).fileName();
    // Reads the attachment from the opened message again by its row, not from the private copy, so
    // a pending entry can be saved without being written there first.
    const QUrl saved = m_message->saveAttachment(entry.value(kRow).toUInt(), folder, name);
    if (saved.isEmpty()) {
        reportSaveFailure({name});
        return;
    }
    platform::Workspace::selectFiles({saved.toLocalFile()});
}

void AttachmentsButton::saveAllAttachment()
{
    if (m_attachments.isEmpty() || !m_message)
        return;
    const QUrl folder = HelperClass::attachmentsFolder();
    if (folder.isEmpty())
        return;
    // One failure does not stop the rest. Successes and failures are collected, then shown in one
    // file manager selection and one alert.
    QStringList saved, failed;
    for (int i = 0; i < m_attachments.size(); ++i) {
        const QVariantMap entry = m_attachments.at(i).toMap();
        const QString name = QFileInfo(pathAt(i)).fileName();
        const QUrl url = m_message->saveAttachment(entry.value(kRow).toUInt(), folder, name);
        if (url.isEmpty())
            failed << name;
        else
            saved << url.toLocalFile();
    }
    if (!saved.isEmpty())
        platform::Workspace::selectFiles(saved);
    if (!failed.isEmpty())
        reportSaveFailure(failed);
}

void AttachmentsButton::reportSaveFailure(const QStringList &names)
{
    platform::Alert alert;
    alert.message = localized("The attachment could not be saved.");
    alert.informativeText = names.join(u'\n');
    platform::Alerts::run(alert);
}

void AttachmentsButton::setSaveAsPathProviderForTesting(std::function<QString(const QString &)> provider)
{
    saveAsProvider() = std::move(provider);
}

bool AttachmentsButton::replaceFileWithCopy(const QString &from, const QString &to, QString *error)
{
    QFile source(from);
    if (!source.open(QIODevice::ReadOnly)) {
        *error = source.errorString();
        return false;
    }
    QSaveFile target(to); // a file beside `to`, renamed over it by commit()
    if (!target.open(QIODevice::WriteOnly)) {
        *error = target.errorString();
        return false;
    }
    QByteArray chunk;
    // Copies in pieces of 1 MiB, so memory use does not grow with the file. An empty read ends the
    // loop both at the end of the file and on an error.
    while (!(chunk = source.read(1 << 20)).isEmpty()) {
        if (target.write(chunk) != chunk.size()) {
            *error = target.errorString();
            target.cancelWriting();
            return false;
        }
    }
    // This tells the two endings apart. It must come before commit(), or a read that broke off
    // would replace the target with a shortened copy.
    if (source.error() != QFileDevice::NoError) {
        *error = source.errorString();
        target.cancelWriting();
        return false;
    }
    // Errors that show up only when the data is flushed or the file renamed are reported here, so
    // success is certain only after commit().
    if (!target.commit()) {
        *error = target.errorString();
        return false;
    }
    return true;
}

QString AttachmentsButton::askSavePath(const QString &proposed, QWidget *parent)
{
    // An installed provider replaces the dialog entirely, and its answer is returned unchanged.
    if (saveAsProvider())
        return saveAsProvider()(proposed);
    const QString start =
        QDir(QStandardPaths::writableLocation(QStandardPaths::DownloadLocation)).filePath(proposed);
    return QFileDialog::getSaveFileName(parent, localized("Save as…"), start);
}

void AttachmentsButton::saveAsAttachment(int index)
{
    // Copies from the private copy, unlike saveAttachment, and so writes a pending one first.
    const QString path = fileAt(index);
    if (path.isEmpty()) {
        // A real entry without a file is reported; an index outside the list is ignored silently.
        if (index >= 0 && index < m_attachments.size())
            reportSaveFailure({QFileInfo(pathAt(index)).fileName()});
        return;
    }
    const QString chosen = askSavePath(QFileInfo(path).fileName(), window());
    if (chosen.isEmpty())
        return;
    QString error;
    if (!replaceFileWithCopy(path, chosen, &error)) {
        platform::Alert alert;
        alert.message = localized("The attachment could not be saved.");
        alert.informativeText = QStringLiteral("%1\n%2").arg(chosen, error);
        platform::Alerts::run(alert);
        return;
    }
    platform::Workspace::selectFile(chosen);
}
