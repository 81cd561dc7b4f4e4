// PSTMessageFolder.cpp: a folder of an open file and its outline icon. See PSTMessageFolder.h.
#include "PSTMessageFolder.h"

#include "LocalizedStrings.h"
#include "PSTFile.h"
#include "pst_folder.h"

#include <mutex>

// The folder artwork is compiled into this static library; registered on first use so that the
// linker keeps it.
static void initModelResources()
{
    // The macro declares a function of its own, which must be at global scope, so this wrapper
    // stays outside the unnamed namespace below.
    Q_INIT_RESOURCE(model);
}

namespace
{

const QString kSentClass = QStringLiteral(PST_PSEUDO_CLASS_SENT);

// The nine folder images, loaded once.
struct FolderImages {
    QImage folder, trash, notes, calendar, contacts, journal, tasks, outbox, sent;
};

// Guards the only writes to gImages; once the flag is set the images are only read, so threads
// copy them without a lock.
std::once_flag gImagesOnce;
FolderImages gImages;

const FolderImages &images()
{
    // Reading through here rather than from gImages directly guarantees that the load has
    // finished, whoever asks first.
    PSTMessageFolder::createImages();
    return gImages;
}

} // namespace

void PSTMessageFolder::createImages()
{
    // A thread arriving during the first load waits here until it is complete, so nobody sees a
    // half-filled set.
    std::call_once(gImagesOnce, [] {
        initModelResources();
        const auto load = [](const char *name) {
            // A resource that cannot be loaded gives a null QImage without an error; chooseIcon
            // then falls back to the plain folder image.
            return QImage(QStringLiteral(":/images/%1.png").arg(QLatin1String(name)));
        };
        gImages.folder = load("flat_folder");
        gImages.trash = load("flat_trash");
        gImages.notes = load("flat_notes");
        gImages.calendar = load("flat_calendar");
        gImages.contacts = load("flat_contacts");
        gImages.journal = load("flat_journal");
        gImages.tasks = load("flat_tasks");
        gImages.outbox = load("flat_outbox");
        gImages.sent = load("flat_sent");
    });
}

// ---- making one ----

PSTMessageFolder::Ptr PSTMessageFolder::make(const pst_folder_handler *folder, const Ptr &parent,
                                             uint32_t nid)
{
    // The constructor is private, which rules out std::make_shared.
    Ptr f(new PSTMessageFolder());
    f->m_nid = nid;
    f->m_folderName = (folder->name && folder->name[0])
                          ? QString::fromUtf8(folder->name)
                          : platform::localizedString(QStringLiteral("No Name"));
    f->m_subfoldersCount = folder->subfolder_count;
    f->m_msgsCount = folder->message_count;
    const bool hasClass = folder->container_class && folder->container_class[0];
    // The parent's class is the one stored here, not the one in its record, so the sent class
    // passes down level by level: under Sent, an "IPF.Note" folder becomes sent, and so does an
    // "IPF.Note" folder inside that one. Parents must therefore be made before their children. A
    // folder without a class stays "" and ends the chain: its own children keep their record's
    // class.
    if (hasClass && parent && parent->m_folderClass == kSentClass)
        f->m_folderClass = kSentClass;
    else
        f->m_folderClass = hasClass ? QString::fromUtf8(folder->container_class) : QStringLiteral("");
    f->m_parentFolder = parent;
    f->m_subfoldersUnreachable = folder->subfolders_unreachable != 0;
    return f;
}

PSTMessageFolder::Ptr PSTMessageFolder::initWithFolderHandle(const pst_folder_handler *folder,
                                                             const Ptr &parent, uint32_t nid,
                                                             const std::shared_ptr<PSTFile> &file)
{
    if (!folder || !file)
        return nullptr;
    Ptr f = make(folder, parent, nid);
    // make leaves both file pointers empty; the caller sets exactly one, which decides whether the
    // folder keeps the file alive.
    f->m_file = file;
    return f;
}

PSTMessageFolder::Ptr PSTMessageFolder::initNotReadWithRow(const pst_folder_handler *row, const Ptr &parent,
                                                           uint32_t nid, const std::shared_ptr<PSTFile> &file)
{
    Ptr f = initWithFolderHandle(row, parent, nid, file);
    if (f)
        f->m_recordRead = false;
    return f;
}

PSTMessageFolder::Ptr PSTMessageFolder::initRootWithFolderHandle(const pst_folder_handler *folder,
                                                                 uint32_t nid,
                                                                 const std::weak_ptr<PSTFile> &file)
{
    if (!folder || file.expired())
        return nullptr;
    Ptr f = make(folder, nullptr, nid);
    // m_file stays null, and that is how pstfile() knows to try the weak pointer.
    f->m_weakFile = file;
    return f;
}

PSTMessageFolder::Ptr PSTMessageFolder::initWithPSTFile(const std::shared_ptr<PSTFile> &file,
                                                        const QString &folderName, uint32_t nid,
                                                        uint32_t subfolderCount, uint32_t messagesCount,
                                                        const Ptr &parent, const char *folderClass)
{
    if (!file)
        return nullptr;
    // Zeroed, so fields not set below, such as subfolders_unreachable, read as 0.
    pst_folder_handler record{};
    // A named local, because the record only borrows its bytes; they must last until make has
    // copied them into a QString. The const_casts below rely on make only reading the record.
    const QByteArray name = folderName.toUtf8();
    record.name = const_cast<char *>(name.constData());
    record.container_class = const_cast<char *>(folderClass);
    record.subfolder_count = subfolderCount;
    record.message_count = messagesCount;
    return initWithFolderHandle(&record, parent, nid, file);
}

std::shared_ptr<PSTFile> PSTMessageFolder::pstfile() const
{
    return m_file ? m_file : m_weakFile.lock();
}

// ---- types ----

int64_t PSTMessageFolder::type() const
{
    // Whole-string, case-sensitive comparison: "IPF.Contact.X" would count as mail, and so does
    // the sent class.
    if (m_folderClass == QLatin1String("IPF.Contact"))
        return Contacts;
    if (m_folderClass == QLatin1String("IPF.StickyNote"))
        return Notes;
    if (m_folderClass == QLatin1String("IPF.Task"))
        return Tasks;
    if (m_folderClass == QLatin1String("IPF.Journal"))
        return Journal;
    if (m_folderClass == QLatin1String("IPF.Appointment"))
        return Calendar;
    return Mail;
}

int64_t PSTMessageFolder::typeToShow() const
{
    // Loaded once into a local: with two loads, a reset by another thread in between could make
    // this return 0, which is no item type.
    const int64_t overridden = m_overriddenType.load();
    return overridden != 0 ? overridden : type();
}

bool PSTMessageFolder::sentFolder() const
{
    return m_folderClass == kSentClass;
}

// ---- icons ----

// The image of the class, tested in this order; for every class but contacts and calendars, only
// the topmost folder of its class gets the image (one inside a folder of the same class goes on
// to the later tests and ends with the plain folder). Drafts have no image of their own.
QImage PSTMessageFolder::chooseIcon(bool withFallback) const
{
    const FolderImages &img = images();
    // Without a parent this is a null string, which equals none of the classes, so a folder at the
    // top counts as topmost.
    const QString parentClass = m_parentFolder ? m_parentFolder->m_folderClass : QString();
    // Looks at the direct parent only: a task folder inside a mail folder inside a task folder
    // gets the task image again.
    const auto topmost = [&](const char *cls) {
        return m_folderClass == QLatin1String(cls) && parentClass != QLatin1String(cls);
    };
    QImage chosen;
    bool matched = true;
    if (m_folderClass == QLatin1String("IPF.Contact"))
        chosen = img.contacts;
    else if (topmost(PST_PSEUDO_CLASS_SENT))
        chosen = img.sent;
    else if (topmost(PST_PSEUDO_CLASS_OUTBOX))
        chosen = img.outbox;
    else if (topmost(PST_PSEUDO_CLASS_TRASH))
        chosen = img.trash;
    else if (topmost(PST_PSEUDO_CLASS_DRAFT))
        chosen = QImage();
    else if (topmost("IPF.Task"))
        chosen = img.tasks;
    else if (m_folderClass == QLatin1String("IPF.Appointment"))
        chosen = img.calendar;
    else if (topmost("IPF.Journal"))
        chosen = img.journal;
    else if (topmost("IPF.StickyNote"))
        chosen = img.notes;
    else
        matched = false;
    if (!withFallback)
        return matched ? chosen : QImage();
    if (!matched || chosen.isNull())
        return img.folder;
    return chosen;
}

QImage PSTMessageFolder::folderIcon() const
{
    return chooseIcon(true);
}

QImage PSTMessageFolder::selectedFolderIcon() const
{
    // For a folder directly inside Sent that has taken over the sent class, this is null where
    // folderIcon gives the plain folder.
    return chooseIcon(false);
}
