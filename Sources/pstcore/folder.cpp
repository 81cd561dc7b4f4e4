// folder.cpp: folders of a PST file and the item rows of their contents tables.
//
// A folder is a node of the node B-tree whose data is a property context. Three table contexts
// belong to it, found by replacing the type bits (low five bits) of its NID:
//
//   NID TYPE  TABLE                       ROW ID OF A ROW
//     0x0D    hierarchy table             NID of one subfolder
//     0x0E    contents table              NID of one message
//     0x0F    associated contents table   NID of one hidden (associated) message
//
// The folder record takes its name, class, counts and code page from the property context and
// its subfolder and message NIDs from the row IDs of the tables, in row-ID order. On request it
// also reads one summary record per hierarchy row and one pst_folder_item per contents row; all
// cells are read through the table context, so no message node is opened for a row. Where the
// hierarchy table cannot give the subfolders (damage), they are found by the parent NID of their
// node B-tree entries ("folders found by their parents" below).
//
// Properties read (the property context of the folder, and the rows of its tables):
//
//   ID      PROPERTY                     WHERE                     TYPE       WHEN ABSENT
//   0x3001  PidTagDisplayName            folder, hierarchy row     string     folder fails / ""
//   0x3613  PidTagContainerClass         folder, hierarchy row     string     pseudo class
//   0x3602  PidTagContentCount           folder, hierarchy row     PT_LONG    0
//   0x3603  PidTagContentUnreadCount     folder, hierarchy row     PT_LONG    0
//   0x360A  PidTagSubfolders             hierarchy row             PT_BOOLEAN 0
//   0x3FFD  PidTagMessageCodepage        folder                    PT_LONG    file's default
//   0x001A  PidTagMessageClass           contents row              string     "IPM.Note"
//   0x0037  PidTagSubject                contents row              string     ""
//   0x0039  PidTagClientSubmitTime       contents row              PT_SYSTIME delivery time
//   0x0E06  PidTagMessageDeliveryTime    contents row              PT_SYSTIME 1970-01-01
//   0x3008  PidTagLastModificationTime   contents row              PT_SYSTIME 1970-01-01
//   0x0042  PidTagSentRepresentingName   contents row              string     ""
//   0x0E04  PidTagDisplayTo              contents row              string     ""
//   0x0E03  PidTagDisplayCc              contents row              string     ""
//   0x0E02  PidTagDisplayBcc             contents row              string     ""
//   0x0E07  PidTagMessageFlags           contents row              PT_LONG    0
//   0x0017  PidTagImportance             contents row              PT_LONG    1
//   0x3FFD  PidTagMessageCodepage        contents row (optional)   PT_LONG    the message's own
//
// A row's 8-bit strings read in its message's code page (the row's PidTagMessageCodepage cell,
// else, for a row with 8-bit text beyond ASCII, the message's own code-page properties, and for a
// message that states none the folder's), as the opened message reads them (pst_string_reading).
// A folder's own strings read in the code page it states, else in the file's.
//
// Uses the node and block layer (pst_ndb.h), the property and table contexts (pst_ltp.h), value
// decoding (pst_data.h), dates (pst_date.h) and the code-page table (pst_charset.h).
#include "pst_folder.h"

#include <algorithm>
#include <cassert>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <new>

#include "pst_charset.h"
#include "pst_folder_private.h"
#include "pst_internal.h"
#include "pst_ltp.h"
#include "pst_message_short.h"

namespace
{

enum : uint32_t {
    kPropMessageClass = 0x001A,
    kPropImportance = 0x0017,
    kPropSubject = 0x0037,
    kPropClientSubmitTime = 0x0039,
    kPropSentRepresentingName = 0x0042,
    kPropDisplayBcc = 0x0E02,
    kPropDisplayCc = 0x0E03,
    kPropDisplayTo = 0x0E04,
    kPropMessageDeliveryTime = 0x0E06,
    kPropMessageFlags = 0x0E07,
    kPropDisplayName = 0x3001,
    kPropLastModificationTime = 0x3008,
    kPropContentCount = 0x3602,
    kPropContentUnreadCount = 0x3603,
    kPropSubfolders = 0x360A,
    kPropContainerClass = 0x3613,
    kPropInternetCodepage = 0x3FDE,
    kPropMessageCodepage = 0x3FFD,
};

// Mirrors the low five bits of a NID: its type.
constexpr uint32_t kNidTypeMask = 0x1F;
constexpr uint32_t kNidTypeNormalFolder = 0x02;
constexpr uint32_t kNidTypeSearchFolder = 0x03;
constexpr uint32_t kNidTypeHierarchyTable = 0x0D;
constexpr uint32_t kNidTypeContentsTable = 0x0E;
constexpr uint32_t kNidTypeAssocContentsTable = 0x0F;

// One pst_tc_get cell, freed when it goes out of scope.
struct Cell {
    pst_data v{};
    Cell() = default;
    explicit Cell(pst_data d) : v(d) {}
    Cell(const Cell &) = delete;
    Cell &operator=(const Cell &) = delete;
    ~Cell() { pst_data_free(&v); }
};

// One cell of a table row as pst_tc_cell gives it, freed (when it was copied) when it goes.
struct TableCell {
    pst_data v{};
    bool owned = false;
    TableCell(pst_tc *tc, uint32_t row, uint32_t id) : v(pst_tc_cell(tc, row, id, &owned)) {}
    TableCell(const TableCell &) = delete;
    TableCell &operator=(const TableCell &) = delete;
    ~TableCell()
    {
        if (owned)
            pst_data_free(&v);
    }
};

// The code page of a folder record, from its PidTagMessageCodepage (has: present).
uint32_t folder_codepage(pst_handler *pst, bool has, uint32_t stated)
{
    return pst_effective_codepage(!pst->unicode, has ? stated : pst->default_codepage);
}

// Keeps the code page folder `nid` states as the one last asked about (pst_folder_stated_codepage).
void keep_stated_codepage(pst_handler *pst, uint32_t nid, uint32_t codepage)
{
    pst->stated_codepage_folder = nid;
    pst->stated_codepage = codepage;
}

const char *pseudo_class(pst_handler *pst, uint32_t nid)
{
    if (nid == pst->drafts_nid)
        return PST_PSEUDO_CLASS_DRAFT;
    if (nid == pst->outbox_nid)
        return PST_PSEUDO_CLASS_OUTBOX;
    if (nid == pst->sent_items_nid)
        return PST_PSEUDO_CLASS_SENT;
    if (nid == pst->deleted_items_nid)
        return PST_PSEUDO_CLASS_TRASH;
    return PST_PSEUDO_CLASS_UNKNOWN;
}

// A date cell: the time when it is a FILETIME of at least 8 bytes (*usable true), else *usable is false.
// A FILETIME that does not decode gives the all-zero date.
pst_datetime cell_date(const pst_data &v, bool *usable)
{
    *usable = pst_value_is_systime(v);
    if (!*usable)
        return pst_datetime_zero();
    auto *d = static_cast<pst_datetime *>(pst_value_decode(v));
    if (!d)
        return pst_datetime_zero();
    pst_datetime r = *d;
    free(d);
    return r;
}

// True when cp names the code page of 8-bit strings: not 0, and in a Unicode file none of 16- or
// 32-bit text or UTF-7, which never hold 8-bit strings (an ANSI file reads those as 1252).
bool names_8bit_codepage(bool ansi, uint32_t cp)
{
    return cp != 0 && (ansi || !pst_codepage_is_wide(cp));
}

// True when one of the values is 8-bit text with a byte beyond ASCII.
template <size_t N> bool has_8bit_text(const pst_data *const (&texts)[N])
{
    for (const pst_data *v : texts) {
        if (v->type != PT_STRING8 || !v->bytes)
            continue;
        for (uint32_t i = 0; i < v->length; ++i)
            if (v->bytes[i] >= 0x80)
                return true;
    }
    return false;
}

// The code pages of the message of a contents row of folder `folder_nid`, for reading the row's
// 8-bit strings as the opened message reads them: the row's PidTagMessageCodepage cell when the
// table has that column, else, when the row has 8-bit text that depends on it, the message's own
// properties (pst_pc_codepages); the folder's code page when neither names one (the folder's is
// then the one most of its messages share).
PstStringCodepages row_codepages(pst_handler *pst, pst_tc *tc, uint32_t row, uint32_t row_id,
                                 uint32_t folder_nid, const pst_data *const (&texts)[5])
{
    PstStringCodepages c;
    TableCell message(tc, row, kPropMessageCodepage);
    if (pst_value_is_int32(message.v) && names_8bit_codepage(!pst->unicode, pst_read_u32(message.v))) {
        c.has_message = true;
        c.message = pst_read_u32(message.v);
        return c;
    }
    if (has_8bit_text(texts)) {
        if (pst_pc *pc = pst_pc_open(pst, row_id)) {
            // A code page of the wrong type: the message does not open; the row keeps the folder's.
            const bool read = pst_pc_codepages(pst, pc, folder_nid, &c);
            pst_pc_free(&pc);
            if (read)
                return c;
        }
    }
    return pst_message_codepages(pst, false, 0, 0, folder_nid);
}

// Reads the row of message table row `row` of folder `folder_nid` into *item. Returns false only
// when memory is short; a cell that is missing or unusable takes its placeholder.
bool read_item_row(pst_handler *pst, pst_tc *tc, uint32_t row, uint32_t row_id, uint32_t folder_nid,
                   pst_folder_item *item)
{
    *item = pst_folder_item_new();
    item->nid = row_id;

    {
        TableCell cls(tc, row, kPropMessageClass);
        item->message_class = pst_decode_string(cls.v, "");
        if (item->message_class) {
            item->kind = pst_item_kind_from_class(item->message_class);
        } else {
            item->kind = PST_ITEM_KIND_MAIL;
            item->message_class = pst_strdup("IPM.Note");
        }
    }

    {
        bool usable = false;
        TableCell submit(tc, row, kPropClientSubmitTime);
        item->date = cell_date(submit.v, &usable);
        if (!usable) {
            TableCell delivery(tc, row, kPropMessageDeliveryTime);
            item->date = cell_date(delivery.v, &usable);
            if (!usable)
                item->date = pst_datetime_epoch();
        }
        TableCell modified(tc, row, kPropLastModificationTime);
        item->last_modified = cell_date(modified.v, &usable);
        if (!usable)
            item->last_modified = pst_datetime_epoch();
    }

    // The row's texts read in the message's own code page, as the message reads them: the
    // folder's code page is only the one most of its messages share.
    TableCell subject(tc, row, kPropSubject);
    TableCell sender(tc, row, kPropSentRepresentingName);
    TableCell to(tc, row, kPropDisplayTo);
    TableCell cc(tc, row, kPropDisplayCc);
    TableCell bcc(tc, row, kPropDisplayBcc);
    const pst_data *texts[] = {&subject.v, &sender.v, &to.v, &cc.v, &bcc.v};
    const char *charset =
        pst_string_reading(!pst->unicode, row_codepages(pst, tc, row, row_id, folder_nid, texts)).charset;

    struct {
        const pst_data *v;
        char **field;
    } strings[] = {
        {&sender.v, &item->sender},
        {&to.v, &item->to},
        {&cc.v, &item->cc},
        {&bcc.v, &item->bcc},
    };
    for (auto &s : strings) {
        *s.field = pst_decode_string(*s.v, charset);
        if (!*s.field)
            *s.field = pst_strdup("");
    }

    {
        TableCell flags(tc, row, kPropMessageFlags);
        item->flags = pst_value_is_int32(flags.v) ? pst_read_u32(flags.v) : 0;
        TableCell importance(tc, row, kPropImportance);
        item->importance = pst_value_is_int32(importance.v) ? pst_read_u32(importance.v) : 1;
    }

    const char *override = pst->subject_override;
    if (override) {
        item->subject = pst_strdup(override);
    } else {
        item->subject = pst_decode_string(pst_strip_subject_prefix(subject.v), charset);
        if (!item->subject)
            item->subject = pst_strdup("");
    }

    return item->subject && item->sender && item->to && item->cc && item->bcc && item->message_class;
}

// Reads the row IDs of table `table_nid` into *count / *nids. A table whose node is not in the
// node B-tree has no rows (a search folder has no hierarchy table of this kind); *absent, when
// given, tells that case. Returns false when the table exists but cannot be read, or memory is
// short. *tc_out, when given, receives the open table (only when it has rows) for the caller to
// read cells from.
bool read_table_rows(pst_handler *pst, uint32_t table_nid, uint32_t *count, uint32_t **nids,
                     uint32_t **row_indices, pst_tc **tc_out, bool *absent = nullptr)
{
    *count = 0;
    *nids = nullptr;
    if (row_indices)
        *row_indices = nullptr;
    if (tc_out)
        *tc_out = nullptr;
    pst_nbt_entry node;
    const bool found = pst_nbt_get(pst, table_nid, &node);
    if (absent)
        *absent = !found;
    if (!found)
        return true;
    pst_tc *tc = pst_tc_open_blocks(pst, node.bidData, node.bidSub);
    if (!tc)
        return pst_corrupt();
    pst_row_index ri = pst_tc_row_index(tc);
    bool ok = true;
    if (ri.count > 0) {
        *nids = static_cast<uint32_t *>(pst_malloc(uint64_t(ri.count) * sizeof(uint32_t)));
        if (row_indices)
            *row_indices = static_cast<uint32_t *>(pst_malloc(uint64_t(ri.count) * sizeof(uint32_t)));
        if (!*nids || (row_indices && !*row_indices)) {
            ok = false;
        } else {
            memcpy(*nids, ri.row_ids, uint64_t(ri.count) * sizeof(uint32_t));
            if (row_indices)
                memcpy(*row_indices, ri.row_indices, uint64_t(ri.count) * sizeof(uint32_t));
            *count = ri.count;
        }
    }
    pst_tc_row_index_free(&ri);
    if (!ok) {
        free(*nids);
        *nids = nullptr;
        if (row_indices) {
            free(*row_indices);
            *row_indices = nullptr;
        }
        pst_tc_free(&tc);
        return false;
    }
    if (tc_out && *count > 0)
        *tc_out = tc;
    else
        pst_tc_free(&tc);
    return true;
}

// The parent of subfolder summary records as they need it: the code page it states (0: none),
// and the code page and charset of its record, which each summary record copies.
struct SummaryParent {
    uint32_t stated;
    uint32_t codepage;
    const char *charset;
};

// Begins the summary record of subfolder `nid` of `parent`: its NIDs, and its parent's code page
// and charset (a copy; NULL when memory is short).
void begin_summary(uint32_t nid, const SummaryParent &parent, pst_folder_handler *sub)
{
    memset(sub, 0, sizeof *sub);
    sub->nid = nid;
    sub->hierarchy_table_nid = pst_hierarchy_table_nid(nid);
    sub->contents_table_nid = pst_contents_table_nid(nid);
    sub->assoc_contents_table_nid = pst_assoc_contents_table_nid(nid);
    sub->codepage = parent.codepage;
    sub->charset = pst_strdup(parent.charset);
}

// Fills the summary record of hierarchy row `row` (row ID `row_id`) of `parent`.
bool read_subfolder_row(pst_handler *pst, pst_tc *tc, uint32_t row, uint32_t row_id,
                        const SummaryParent &parent, pst_folder_handler *sub)
{
    begin_summary(row_id, parent, sub);

    {
        Cell cls(pst_tc_get(tc, row, kPropContainerClass));
        sub->container_class = pst_folder_class(pst, row_id, &sub->kind, cls.v);
    }
    {
        Cell has(pst_tc_get(tc, row, kPropSubfolders));
        bool set = pst_value_is_bool(has.v) && has.v.bytes[0] != 0;
        sub->has_subfolders = set ? 1 : 0;
        sub->subfolder_count = set ? 1 : 0;
    }
    {
        Cell n(pst_tc_get(tc, row, kPropContentCount));
        sub->message_count = pst_value_is_int32(n.v) ? pst_read_u32(n.v) : 0;
        sub->message_count_known = pst_value_is_int32(n.v) ? 1 : 0;
        Cell u(pst_tc_get(tc, row, kPropContentUnreadCount));
        sub->unread_count = pst_value_is_int32(u.v) ? pst_read_u32(u.v) : 0;
    }
    {
        // The name in the code page the subfolder states (in its row, else, for a name with 8-bit
        // text beyond ASCII, in its own properties, as it reads its name when opened), else in the
        // parent's, else in the file's.
        Cell name(pst_tc_get(tc, row, kPropDisplayName));
        Cell own(pst_tc_get(tc, row, kPropMessageCodepage));
        PstStringCodepages c;
        c.has_message = true;
        c.message = pst_value_is_int32(own.v) ? pst_read_u32(own.v) : 0;
        const pst_data *const texts[] = {&name.v};
        if (!names_8bit_codepage(!pst->unicode, c.message) && has_8bit_text(texts))
            c.message = pst_folder_stated_codepage(pst, row_id);
        c.folder = parent.stated;
        sub->name = pst_decode_string(name.v, pst_string_reading(!pst->unicode, c).charset);
        if (!sub->name)
            sub->name = pst_strdup("");
    }
    return sub->charset && sub->container_class && sub->name;
}

void free_folder_fields(pst_folder_handler *f)
{
    free(f->name);
    free(f->subfolder_nids);
    free(f->message_nids);
    free(f->container_class);
    free(f->charset);
    if (f->subfolders) {
        for (uint32_t i = 0; i < f->subfolder_count; ++i)
            free_folder_fields(&f->subfolders[i]);
        free(f->subfolders);
    }
    if (f->items) {
        for (uint32_t i = 0; i < f->message_count; ++i)
            pst_folder_item_free_strings(&f->items[i]);
        free(f->items);
    }
    memset(f, 0, sizeof *f);
}

// Fails an open: releases the record and returns NULL.
pst_folder_handler *fail(pst_folder_handler *f)
{
    pst_folder_free(&f);
    return nullptr;
}

// A folder says it has subfolders (PidTagSubfolders, in its properties or its parent's row).
bool says_subfolders(const pst_data &v)
{
    return pst_value_is_bool(v) && v.bytes[0] != 0;
}

// ---- folders found by their parents --------------------------------------------------------------
//
// When a folder's hierarchy table cannot give its subfolders, they are found by the parent NID
// their own node B-tree entries carry: one walk of the whole tree, made on the first need and kept
// with the file (pst_handler::folder_parents). Only normal folders (NID type 0x02) are taken; search
// folders and other nodes that name a parent (messages) are not subfolders.
//
// Whether some subfolder may still be missing: the parts of the tree the walk could not read are
// key ranges, and a lost subfolder would be a normal-folder NID inside one of them. Each such NID
// is accounted for when it is the folder itself, the root folder, a folder found in the tree, or a
// row of a hierarchy table that can be read (all of them are read once, on the first question
// that needs them): then it is another folder's subfolder, or no folder at all.

// A growing array of plain values in memory from pst_malloc (freed by its owner).
template <class T> struct Grown {
    T *items = nullptr;
    uint32_t count = 0;
    uint32_t capacity = 0;

    bool push(const T &v)
    {
        if (count == capacity) {
            const uint32_t next = capacity == 0 ? 64 : capacity * 2;
            auto *bigger = static_cast<T *>(pst_malloc(uint64_t(next) * sizeof(T)));
            if (!bigger)
                return false;
            if (count > 0)
                memcpy(bigger, items, uint64_t(count) * sizeof(T));
            free(items);
            items = bigger;
            capacity = next;
        }
        items[count++] = v;
        return true;
    }
    void release()
    {
        free(items);
        *this = Grown();
    }
};

// Bounds on what is kept: far beyond any sound file, so that a damaged one cannot exhaust memory.
constexpr uint32_t kMaxFoldersKept = 1u << 20;
constexpr uint32_t kMaxLostRanges = 1u << 12;
constexpr uint32_t kMaxCandidates = 1u << 16; // folder NIDs the lost ranges may hold
constexpr uint32_t kMaxListedRows = 1u << 22;
constexpr uint32_t kMaxTablesRead = 1u << 16; // hierarchy tables read for that

} // namespace

struct pst_folder_parents {
    struct Link {
        uint32_t parent;
        uint32_t nid;
    };
    struct Range {
        uint64_t lo, hi;
    };
    Grown<Link> links;         // normal folders, ordered by parent, then NID
    Grown<uint32_t> folders;   // their NIDs, ascending
    Grown<uint32_t> tables;    // the hierarchy tables found
    Grown<Range> lost;         // key ranges the walk could not read
    bool partial = false;      // more was found or lost than is kept: anything may be missing
    bool failed = false;       // memory ran short
    bool listed_read = false;  // `listed` is filled
    bool listed_whole = false; // every table found was read and all its rows kept
    Grown<uint32_t> listed;    // the row IDs of those tables, ascending
};

void pst_folder_parents_free(pst_folder_parents *parents)
{
    if (!parents)
        return;
    parents->links.release();
    parents->folders.release();
    parents->tables.release();
    parents->lost.release();
    parents->listed.release();
    parents->~pst_folder_parents();
    free(parents);
}

namespace
{

bool note_entry(void *context, const pst_nbt_entry *e)
{
    auto *p = static_cast<pst_folder_parents *>(context);
    const uint32_t type = pst_nid_type(e->nid);
    if (type != kNidTypeNormalFolder && type != kNidTypeHierarchyTable)
        return true;
    if (p->folders.count >= kMaxFoldersKept || p->tables.count >= kMaxFoldersKept) {
        p->partial = true;
        return true;
    }
    const uint32_t nid = uint32_t(e->nid);
    const bool ok = type == kNidTypeNormalFolder ? p->links.push({e->nidParent, nid}) && p->folders.push(nid)
                                                 : p->tables.push(nid);
    p->failed = p->failed || !ok;
    return ok;
}

bool note_lost(void *context, uint64_t lo, uint64_t hi)
{
    auto *p = static_cast<pst_folder_parents *>(context);
    if (p->lost.count >= kMaxLostRanges) {
        p->partial = true;
        return true;
    }
    const bool ok = p->lost.push({lo, hi});
    p->failed = p->failed || !ok;
    return ok;
}

template <class T, class Less> void sort_grown(Grown<T> &g, Less less)
{
    std::sort(g.items, g.items + g.count, less);
}

// The folders of `pst` found by their parents: kept with the file unless the walk was cancelled
// (then *owned is set and the caller frees them). NULL when memory is short.
pst_folder_parents *folder_parents(pst_handler *pst, bool *owned)
{
    *owned = false;
    if (pst->folder_parents)
        return pst->folder_parents;
    void *memory = pst_malloc(sizeof(pst_folder_parents));
    if (!memory)
        return nullptr;
    auto *p = new (memory) pst_folder_parents();
    const pst_nbt_visitor visitor{note_entry, note_lost, p};
    pst_nbt_walk(pst, &visitor);
    if (p->failed) {
        pst_folder_parents_free(p);
        return nullptr;
    }
    sort_grown(p->links, [](const pst_folder_parents::Link &a, const pst_folder_parents::Link &b) {
        return a.parent != b.parent ? a.parent < b.parent : a.nid < b.nid;
    });
    sort_grown(p->folders, std::less<uint32_t>());
    sort_grown(p->tables, std::less<uint32_t>());
    if (pst_load_was_cancelled()) {
        *owned = true; // what a cancelled walk saw is not what the file holds
        return p;
    }
    pst->folder_parents = p;
    return p;
}

bool sorted_contains(const Grown<uint32_t> &g, uint32_t v)
{
    return std::binary_search(g.items, g.items + g.count, v);
}

// Reads the rows of every hierarchy table found into p->listed (once). False when memory is short.
bool read_listed(pst_handler *pst, pst_folder_parents *p)
{
    if (p->listed_read)
        return true;
    bool whole = p->tables.count <= kMaxTablesRead;
    for (uint32_t i = 0; i < p->tables.count && whole; ++i) {
        uint32_t count = 0;
        uint32_t *rows = nullptr;
        if (!read_table_rows(pst, p->tables.items[i], &count, &rows, nullptr, nullptr)) {
            whole = false; // what it lists is not known
            continue;
        }
        for (uint32_t r = 0; r < count && whole; ++r) {
            if (p->listed.count >= kMaxListedRows)
                whole = false;
            else if (!p->listed.push(rows[r])) {
                free(rows);
                p->listed.release();
                return false;
            }
        }
        free(rows);
    }
    sort_grown(p->listed, std::less<uint32_t>());
    if (pst_load_was_cancelled()) {
        p->listed.release(); // read again on the next question
        return true;
    }
    p->listed_whole = whole;
    p->listed_read = true;
    return true;
}

// The first normal-folder NID not below `lo`, and the end of a key range as NIDs (32 bits) see it.
uint64_t first_folder_nid(uint64_t lo)
{
    const uint64_t first = (lo & ~uint64_t(kNidTypeMask)) | kNidTypeNormalFolder;
    return first < lo ? first + 32 : first;
}
uint64_t nid_range_end(uint64_t hi)
{
    return std::min<uint64_t>(hi, uint64_t(1) << 32);
}

// True when a subfolder of folder `nid` may lie in the parts of the node B-tree the walk could
// not read (see above). *short_of_memory is set when that could not be worked out for lack of it.
bool may_miss_subfolders(pst_handler *pst, pst_folder_parents *p, uint32_t nid, bool *short_of_memory)
{
    *short_of_memory = false;
    if (p->partial)
        return true;
    if (p->lost.count == 0)
        return false;
    // The normal-folder NIDs of the lost ranges.
    uint64_t candidates = 0;
    for (uint32_t i = 0; i < p->lost.count; ++i) {
        const uint64_t c = first_folder_nid(p->lost.items[i].lo), hi = nid_range_end(p->lost.items[i].hi);
        candidates += c < hi ? (hi - 1 - c) / 32 + 1 : 0;
        if (candidates > kMaxCandidates)
            return true;
    }
    if (!read_listed(pst, p)) {
        *short_of_memory = true;
        return true;
    }
    if (!p->listed_read || !p->listed_whole)
        return true;
    for (uint32_t i = 0; i < p->lost.count; ++i) {
        const uint64_t hi = nid_range_end(p->lost.items[i].hi);
        for (uint64_t c = first_folder_nid(p->lost.items[i].lo); c < hi; c += 32) {
            const uint32_t folder = uint32_t(c);
            if (folder != nid && folder != PST_ROOT_FOLDER_NID && !sorted_contains(p->folders, folder) &&
                !sorted_contains(p->listed, folder))
                return true;
        }
    }
    return false;
}

// Replaces the subfolders of `f`, whose hierarchy table cannot give them, by those found by their
// parent, and says whether some may still be missing: when the walk could not rule it out, or the
// folder says it has subfolders (`says_has`) and none was found. False when memory is short.
bool find_subfolders(pst_handler *pst, pst_folder_handler *f, bool says_has)
{
    free(f->subfolder_nids);
    f->subfolder_nids = nullptr;
    f->subfolder_count = 0;
    int complete = 0;
    if (!pst_folder_subfolders_by_parent(pst, f->nid, &f->subfolder_count, &f->subfolder_nids, &complete))
        return false;
    f->subfolders_unreachable = !complete || (says_has && f->subfolder_count == 0) ? 1 : 0;
    return true;
}

// Lists the subfolders of `f` (subfolder_count, subfolder_nids, has_subfolders): the rows of its
// hierarchy table, with the row positions and the open table in *rows and *tc when they are
// given (read_table_rows); or, where that table cannot be read, or is missing while the folder
// says it has subfolders (says_has; a damaged node B-tree page), those that name it as their
// parent (find_subfolders; *by_parent is then set, and there are no rows). The folder itself
// still reads. False when memory is short.
bool list_subfolders(pst_handler *pst, pst_folder_handler *f, bool says_has, uint32_t **rows, pst_tc **tc,
                     bool *by_parent)
{
    bool absent = false;
    const bool listed = read_table_rows(pst, f->hierarchy_table_nid, &f->subfolder_count, &f->subfolder_nids,
                                        rows, tc, &absent);
    *by_parent = !listed || (says_has && absent);
    if (*by_parent && !find_subfolders(pst, f, says_has))
        return false;
    f->has_subfolders = f->subfolder_count > 0 ? 1 : 0;
    return true;
}

// Fills the summary record of subfolder `nid` of `parent` found by its parent (it has no row in
// a hierarchy table): from its own properties as far as they can be read, else with no name and
// the pseudo class of its NID.
bool read_found_subfolder(pst_handler *pst, uint32_t nid, const SummaryParent &parent,
                          pst_folder_handler *sub)
{
    begin_summary(nid, parent, sub);
    // Quick and without rows: it reads no subfolder of its own, so this goes no deeper.
    pst_folder_handler *own = pst_folder_open(pst, nid, PST_FOLDER_QUICK, PST_TABLE_CONTENTS);
    if (own) {
        sub->name = own->name;
        sub->container_class = own->container_class;
        own->name = own->container_class = nullptr;
        sub->kind = own->kind;
        sub->has_subfolders = own->subfolder_count > 0 || own->subfolders_unreachable ? 1 : 0;
        sub->subfolder_count = sub->has_subfolders;
        sub->message_count = own->message_count;
        sub->message_count_known = own->message_count_known;
        sub->unread_count = own->unread_count;
        pst_folder_free(&own);
    } else {
        sub->name = pst_strdup("");
        sub->container_class = pst_folder_class(pst, nid, &sub->kind, pst_data{});
    }
    return sub->charset && sub->container_class && sub->name;
}

char ascii_upper(char c)
{
    return (c >= 'a' && c <= 'z') ? char(c - 'a' + 'A') : c;
}

// True when a and the first n bytes of b are equal after upper-casing ASCII letters, and a has
// exactly n bytes.
bool names_equal_ascii_nocase(const char *a, const char *b, size_t n)
{
    size_t i = 0;
    for (; i < n && a[i]; ++i) {
        if (ascii_upper(a[i]) != ascii_upper(b[i]))
            return false;
    }
    return i == n && a[i] == '\0';
}

} // namespace

// ---- Shared with the message summary (pst_folder_private.h) --------------------------------

char *pst_strdup(const char *s)
{
    if (!s)
        return nullptr;
    size_t n = strlen(s);
    auto *r = static_cast<char *>(pst_malloc(uint64_t(n) + 1));
    if (r)
        memcpy(r, s, n + 1);
    return r;
}

bool pst_value_present(const pst_data &v)
{
    return v.type != 0 || v.bytes != nullptr;
}

uint32_t pst_read_u32(const pst_data &v)
{
    assert(v.bytes && v.length >= 4);
    return uint32_t(v.bytes[0]) | uint32_t(v.bytes[1]) << 8 | uint32_t(v.bytes[2]) << 16 |
           uint32_t(v.bytes[3]) << 24;
}

char *pst_decode_string(pst_data v, const char *charset)
{
    if (!pst_value_is_string(v))
        return nullptr;
    if (v.length == 0 || !v.bytes)
        return pst_strdup(""); // empty data is the empty string
    if (v.type == PT_STRING8) {
        v.charset = const_cast<char *>(charset); // borrowed: v is our copy and is not freed
    }
    return static_cast<char *>(pst_value_decode(v));
}

pst_data pst_strip_subject_prefix(pst_data v)
{
    // A stored subject may begin with a marker (0x01) followed by one character giving the
    // length of the prefix ("RE: "); the prefix text itself follows and stays in the subject.
    if (v.bytes && v.type == PT_UNICODE && v.length > 3 && v.bytes[0] == 0x01 && v.bytes[1] == 0x00) {
        v.bytes += 4;
        v.length -= 4;
    } else if (v.bytes && v.type == PT_STRING8 && v.length > 1 && v.bytes[0] == 0x01) {
        v.bytes += 2;
        v.length -= 2;
    }
    return v;
}

uint32_t pst_effective_codepage(bool ansi, uint32_t codepage)
{
    return ansi && (codepage == 1200 || codepage == 1201) ? 1252 : codepage;
}

bool pst_codepage_is_wide(uint32_t codepage)
{
    return codepage == 1200 || codepage == 1201 || codepage == 12000 || codepage == 12001 ||
           codepage == 65000;
}

bool pst_message_states_codepage(bool ansi, bool has_message, uint32_t message, uint32_t internet)
{
    return (has_message && names_8bit_codepage(ansi, message)) || names_8bit_codepage(ansi, internet);
}

PstStringReading pst_string_reading(bool ansi, const PstStringCodepages &c)
{
    // The code pages in their order; 0 where there is none.
    const uint32_t order[] = {c.has_message ? c.message : 0, c.internet, c.folder};
    uint32_t stated = 0;
    for (uint32_t cp : order) {
        if (names_8bit_codepage(ansi, cp)) {
            stated = cp;
            break;
        }
    }
    switch (stated) {
    case 0:
        return ansi ? PstStringReading{1252, "CP1252"}
                    : PstStringReading{65001, PST_CHARSET_UTF8_ELSE_CP1252};
    case 1200: // an ANSI file holds no UTF-16 or UTF-7 strings: 1252
    case 1201:
    case 4094:
    case 65000:
        if (ansi)
            return {1252, "CP1252"};
        break;
    case 65001:
        return ansi ? PstStringReading{1252, PST_CHARSET_UTF8_ELSE_CP1252} : PstStringReading{65001, "UTF-8"};
    default:
        break;
    }
    const pst_codepage e = pst_codepage_lookup(stated);
    if (e.codepage == 0 || !e.converter_name || !e.converter_name[0])
        return {stated, PST_CHARSET_UTF8_ELSE_CP1252};
    return {stated, e.converter_name};
}

uint32_t pst_folder_stated_codepage(pst_handler *pst, uint32_t folder_nid)
{
    if (!pst || folder_nid == 0)
        return 0;
    if (pst->stated_codepage_folder == folder_nid)
        return pst->stated_codepage;
    pst_pc *pc = pst_pc_open(pst, folder_nid);
    if (!pc)
        return 0; // not kept: a read that failed may go through later
    uint32_t codepage = 0;
    if (pst_bth_header_valid(pc->heap, 0)) {
        Cell v(pst_pc_get(pc, kPropMessageCodepage));
        codepage = pst_value_is_int32(v.v) ? pst_read_u32(v.v) : 0;
    }
    pst_pc_free(&pc);
    keep_stated_codepage(pst, folder_nid, codepage);
    return codepage;
}

PstStringCodepages pst_message_codepages(pst_handler *pst, bool has_message, uint32_t message,
                                         uint32_t internet, uint32_t parent_nid)
{
    PstStringCodepages c;
    c.has_message = has_message;
    c.message = has_message ? message : 0;
    c.internet = internet;
    const uint32_t parent_type = pst_nid_type(parent_nid);
    if (pst && (parent_type == kNidTypeNormalFolder || parent_type == kNidTypeSearchFolder) &&
        !pst_message_states_codepage(!pst->unicode, has_message, message, internet))
        c.folder = pst_folder_stated_codepage(pst, parent_nid);
    return c;
}

bool pst_pc_codepages(pst_handler *pst, pst_pc *pc, uint32_t parent_nid, PstStringCodepages *out)
{
    Cell mcp(pst_pc_get(pc, kPropMessageCodepage));
    Cell icp(pst_pc_get(pc, kPropInternetCodepage));
    if ((pst_value_present(mcp.v) && !pst_value_is_int32(mcp.v)) ||
        (pst_value_present(icp.v) && !pst_value_is_int32(icp.v)))
        return false;
    const bool has_message = pst_value_is_int32(mcp.v);
    *out = pst_message_codepages(pst, has_message, has_message ? pst_read_u32(mcp.v) : 0,
                                 pst_value_is_int32(icp.v) ? pst_read_u32(icp.v) : 0, parent_nid);
    return true;
}

char *pst_node_strings_charset(pst_handler *pst, pst_pc *pc, uint32_t parent_nid)
{
    PstStringCodepages c;
    if (!pst || !pc || !pst_pc_codepages(pst, pc, parent_nid, &c))
        return nullptr;
    return pst_strdup(pst_string_reading(!pst->unicode, c).charset);
}

char *pst_codepage_charset(uint32_t codepage)
{
    pst_codepage e = pst_codepage_lookup(codepage);
    return pst_strdup(e.codepage != 0 && e.mime_name && e.mime_name[0] ? e.mime_name : "utf-8");
}

// ---- Public interface ----------------------------------------------------------------------

uint32_t pst_nid_clear_type(uint32_t nid)
{
    return nid & ~kNidTypeMask;
}

uint32_t pst_hierarchy_table_nid(uint32_t folder_nid)
{
    return pst_nid_clear_type(folder_nid) | kNidTypeHierarchyTable;
}

uint32_t pst_contents_table_nid(uint32_t folder_nid)
{
    return pst_nid_clear_type(folder_nid) | kNidTypeContentsTable;
}

uint32_t pst_assoc_contents_table_nid(uint32_t folder_nid)
{
    return pst_nid_clear_type(folder_nid) | kNidTypeAssocContentsTable;
}

bool pst_class_matches(const char *base, const char *cls)
{
    if (!base || !cls)
        return false;
    size_t n = strlen(base);
    return strncmp(cls, base, n) == 0 && (cls[n] == '\0' || cls[n] == '.');
}

uint16_t pst_item_kind_from_class(const char *cls)
{
    static const struct {
        const char *base;
        uint16_t kind;
    } kTable[] = {
        {"IPM.Contact", PST_ITEM_KIND_CONTACT},         {"IPM.DistList", PST_ITEM_KIND_DISTLIST},
        {"IPM.Appointment", PST_ITEM_KIND_APPOINTMENT}, {"IPM.Task", PST_ITEM_KIND_TASK},
        {"IPM.StickyNote", PST_ITEM_KIND_NOTE},         {"IPM.Activity", PST_ITEM_KIND_JOURNAL},
    };
    for (const auto &e : kTable) {
        if (pst_class_matches(e.base, cls))
            return e.kind;
    }
    return PST_ITEM_KIND_MAIL;
}

uint16_t pst_folder_kind_from_class(const char *cls)
{
    static const struct {
        const char *base;
        uint16_t kind;
    } kTable[] = {
        {"IPF.Contact", PST_FOLDER_KIND_CONTACT},         {"IPF.DistList", PST_FOLDER_KIND_DISTLIST},
        {"IPF.Appointment", PST_FOLDER_KIND_APPOINTMENT}, {"IPF.Task", PST_FOLDER_KIND_TASK},
        {"IPF.StickyNote", PST_FOLDER_KIND_NOTE},
    };
    for (const auto &e : kTable) {
        if (pst_class_matches(e.base, cls))
            return e.kind;
    }
    return PST_FOLDER_KIND_MAIL;
}

char *pst_folder_class(pst_handler *pst, uint32_t nid, uint16_t *kind, pst_data cls)
{
    assert(pst && kind);
    if (!pst_value_present(cls)) {
        *kind = PST_FOLDER_KIND_NONE;
        return pst_strdup(pseudo_class(pst, nid));
    }
    char *text = pst_decode_string(cls, pst_string_reading(!pst->unicode, PstStringCodepages{}).charset);
    if (!text) {
        *kind = PST_FOLDER_KIND_MAIL;
        text = pst_strdup("IPF.Note");
    } else {
        *kind = pst_folder_kind_from_class(text);
    }
    if (*kind == PST_FOLDER_KIND_MAIL && nid == pst->drafts_nid) {
        free(text);
        text = pst_strdup(PST_PSEUDO_CLASS_DRAFT);
    }
    return text;
}

pst_folder_item pst_folder_item_new(void)
{
    pst_folder_item item;
    memset(&item, 0, sizeof item);
    item.importance = 1;
    return item;
}

void pst_folder_item_free_strings(pst_folder_item *item)
{
    if (!item)
        return;
    free(item->subject);
    free(item->sender);
    free(item->to);
    free(item->cc);
    free(item->bcc);
    free(item->message_class);
    item->subject = item->sender = item->to = item->cc = item->bcc = item->message_class = nullptr;
}

void pst_folder_free(pst_folder_handler **folder)
{
    if (!folder || !*folder)
        return;
    free_folder_fields(*folder);
    free(*folder);
    *folder = nullptr;
}

namespace
{

// Begins the record of folder `nid`: its NIDs.
void begin_folder(uint32_t nid, pst_folder_handler *f)
{
    memset(f, 0, sizeof *f);
    f->nid = nid;
    f->hierarchy_table_nid = pst_hierarchy_table_nid(nid);
    f->contents_table_nid = pst_contents_table_nid(nid);
    f->assoc_contents_table_nid = pst_assoc_contents_table_nid(nid);
    f->kind = PST_FOLDER_KIND_NONE;
}

// What a folder's own properties say beyond the fields of its record.
struct FolderOwn {
    bool says_subfolders = false; // PidTagSubfolders
    uint32_t stated = 0;          // the code page it states (PidTagMessageCodepage); 0: none
    uint32_t stored_count = 0;    // PidTagContentCount, 0 when missing
};

// Reads the own properties of folder f->nid into *f (name, class and kind, unread count, code page
// and charset; with PST_FOLDER_QUICK its stored count as message_count) and *own. False when they
// cannot be read as pst_folder_open requires, or memory is short.
bool read_own_properties(pst_handler *pst, pst_folder_handler *f, uint32_t flags, FolderOwn *own)
{
    pst_pc *pc = pst_pc_open(pst, f->nid);
    if (!pc)
        return false;
    if (!pst_bth_header_valid(pc->heap, 0)) {
        // A context whose property tree cannot be found would read every property as absent,
        // and the folder as an unnamed empty one: it is unreadable.
        pst_pc_free(&pc);
        return pst_corrupt();
    }
    Cell cls(pst_pc_get(pc, kPropContainerClass));
    Cell name(pst_pc_get(pc, kPropDisplayName));
    Cell unread(pst_pc_get(pc, kPropContentUnreadCount));
    Cell codepage(pst_pc_get(pc, kPropMessageCodepage));
    Cell count(pst_pc_get(pc, kPropContentCount));
    Cell subfolders(pst_pc_get(pc, kPropSubfolders));
    pst_pc_free(&pc);
    own->says_subfolders = says_subfolders(subfolders.v);
    own->stored_count = pst_value_is_int32(count.v) ? pst_read_u32(count.v) : 0;
    own->stated = pst_value_is_int32(codepage.v) ? pst_read_u32(codepage.v) : 0;
    // Its messages that state no code page ask for it next.
    keep_stated_codepage(pst, f->nid, own->stated);

    f->container_class = pst_folder_class(pst, f->nid, &f->kind, cls.v);
    if (!f->container_class)
        return false;
    // The folder's 8-bit strings read in the code page it states, else in the file's.
    PstStringCodepages c;
    c.has_message = true;
    c.message = own->stated;
    // The root folder of a store made by Outlook has no display name at all: a missing name
    // is "", while a name of the wrong type or one that does not decode fails the folder.
    f->name = pst_value_present(name.v)
                  ? pst_decode_string(name.v, pst_string_reading(!pst->unicode, c).charset)
                  : pst_strdup("");
    if (!f->name)
        return false;
    if (pst_value_present(unread.v) && !pst_value_is_int32(unread.v))
        return pst_corrupt(); // a mistyped count fails the folder
    f->unread_count = pst_value_is_int32(unread.v) ? pst_read_u32(unread.v) : 0;
    f->codepage = folder_codepage(pst, pst_value_is_int32(codepage.v), own->stated);
    f->charset = pst_codepage_charset(f->codepage);
    if (!f->charset)
        return false;
    if (flags & PST_FOLDER_QUICK) {
        f->message_count = own->stored_count;
        f->message_count_known = pst_value_is_int32(count.v) ? 1 : 0;
    }
    return true;
}

} // namespace

pst_folder_handler *pst_folder_open(pst_handler *pst, uint32_t nid, uint32_t flags, uint32_t table_type)
{
    assert(pst);
    auto *f = static_cast<pst_folder_handler *>(pst_malloc(sizeof(pst_folder_handler)));
    if (!f)
        return nullptr;
    begin_folder(nid, f);
    FolderOwn own;
    if (!read_own_properties(pst, f, flags, &own))
        return fail(f);

    // Subfolders: NIDs always, summary records on request.
    {
        pst_tc *tc = nullptr;
        uint32_t *rows = nullptr;
        bool want_rows = (flags & PST_FOLDER_SUBFOLDER_ROWS) != 0;
        bool by_parent = false;
        if (!list_subfolders(pst, f, own.says_subfolders, want_rows ? &rows : nullptr,
                             want_rows ? &tc : nullptr, &by_parent))
            return fail(f);
        if (want_rows && f->subfolder_count > 0) {
            f->subfolders = static_cast<pst_folder_handler *>(
                pst_malloc(uint64_t(f->subfolder_count) * sizeof(pst_folder_handler)));
            bool ok = f->subfolders != nullptr;
            if (ok) {
                memset(f->subfolders, 0, uint64_t(f->subfolder_count) * sizeof(pst_folder_handler));
                f->subfolders_loaded = 1;
                const SummaryParent parent{own.stated, f->codepage, f->charset};
                for (uint32_t i = 0; ok && i < f->subfolder_count; ++i)
                    ok = by_parent
                             ? read_found_subfolder(pst, f->subfolder_nids[i], parent, &f->subfolders[i])
                             : read_subfolder_row(pst, tc, rows[i], f->subfolder_nids[i], parent,
                                                  &f->subfolders[i]);
            }
            free(rows);
            pst_tc_free(&tc);
            if (!ok)
                return fail(f);
        }
    }

    // Messages: NIDs, and rows on request, unless the quick open skips the contents table.
    if (!(flags & PST_FOLDER_QUICK)) {
        uint32_t table_nid =
            table_type == PST_TABLE_ASSOC_CONTENTS ? f->assoc_contents_table_nid : f->contents_table_nid;
        pst_tc *tc = nullptr;
        uint32_t *rows = nullptr;
        bool want_rows = (flags & PST_FOLDER_ITEM_ROWS) != 0;
        bool absent = false;
        if (!read_table_rows(pst, table_nid, &f->message_count, &f->message_nids, want_rows ? &rows : nullptr,
                             want_rows ? &tc : nullptr, &absent))
            return fail(f);
        // A normal folder that counts items and has no contents table has lost it: it is damaged,
        // not empty. (A search folder keeps its items elsewhere.)
        if (absent && table_type == PST_TABLE_CONTENTS && own.stored_count > 0 &&
            pst_nid_type(nid) == kNidTypeNormalFolder) {
            (void)pst_corrupt();
            return fail(f);
        }
        f->message_count_known = 1;
        if (want_rows && f->message_count > 0) {
            f->items = static_cast<pst_folder_item *>(
                pst_malloc(uint64_t(f->message_count) * sizeof(pst_folder_item)));
            bool ok = f->items != nullptr;
            if (f->items) {
                for (uint32_t i = 0; i < f->message_count; ++i)
                    f->items[i] = pst_folder_item_new();
                f->items_loaded = 1;
            }
            for (uint32_t i = 0; ok && i < f->message_count; ++i)
                ok = read_item_row(pst, tc, rows[i], f->message_nids[i], nid, &f->items[i]);
            free(rows);
            pst_tc_free(&tc);
            if (!ok)
                return fail(f);
        }
    }
    return f;
}

pst_folder_handler *pst_folder_open_with_flags(pst_handler *pst, uint32_t nid, uint32_t flags)
{
    return pst_folder_open(pst, nid, flags, PST_TABLE_CONTENTS);
}

pst_folder_handler *pst_folder_open_basic(pst_handler *pst, uint32_t nid)
{
    return pst_folder_open(pst, nid, 0, PST_TABLE_CONTENTS);
}

pst_folder_handler *pst_folder_open_unread(pst_handler *pst, uint32_t nid, uint32_t parent_nid)
{
    assert(pst);
    // The parent as far as its row needs it: the code page it states.
    const uint32_t stated = pst_folder_stated_codepage(pst, parent_nid);
    const uint32_t parent_codepage = folder_codepage(pst, stated != 0, stated);
    char *parent_charset = pst_codepage_charset(parent_codepage);
    if (!parent_charset)
        return nullptr;

    // The folder's row in the parent's hierarchy table.
    pst_folder_handler *f = nullptr;
    {
        pst_tc *tc = nullptr;
        uint32_t count = 0;
        uint32_t *nids = nullptr;
        uint32_t *rows = nullptr;
        bool listed = read_table_rows(pst, pst_hierarchy_table_nid(parent_nid), &count, &nids, &rows, &tc);
        uint32_t at = 0;
        while (listed && at < count && nids[at] != nid)
            ++at;
        if (listed && at < count) {
            f = static_cast<pst_folder_handler *>(pst_malloc(sizeof(pst_folder_handler)));
            if (f &&
                !read_subfolder_row(pst, tc, rows[at], nid, {stated, parent_codepage, parent_charset}, f)) {
                free_folder_fields(f);
                free(f);
                f = nullptr;
            }
        }
        free(nids);
        free(rows);
        pst_tc_free(&tc);
    }
    free(parent_charset);
    if (!f)
        return nullptr;

    // Its own subfolders (no rows); its row says whether it has any.
    const bool says_subfolders = f->has_subfolders != 0;
    f->subfolder_count = 0;
    bool by_parent = false;
    if (!list_subfolders(pst, f, says_subfolders, nullptr, nullptr, &by_parent))
        pst_folder_free(&f);
    return f;
}

bool pst_folder_subfolders_by_parent(pst_handler *pst, uint32_t nid, uint32_t *count, uint32_t **nids,
                                     int *complete)
{
    assert(pst && count && nids && complete);
    *count = 0;
    *nids = nullptr;
    *complete = 0;
    bool owned = false;
    pst_folder_parents *p = folder_parents(pst, &owned);
    if (!p)
        return false;
    const pst_folder_parents::Link *links = p->links.items, *end = links + p->links.count;
    const pst_folder_parents::Link *first = std::lower_bound(
        links, end, nid, [](const pst_folder_parents::Link &l, uint32_t n) { return l.parent < n; });
    const pst_folder_parents::Link *last = first;
    while (last != end && last->parent == nid)
        ++last;
    bool ok = true;
    if (last != first) {
        *nids = static_cast<uint32_t *>(pst_malloc(uint64_t(last - first) * sizeof(uint32_t)));
        ok = *nids != nullptr;
        for (const pst_folder_parents::Link *l = first; ok && l != last; ++l) {
            if (l->nid != nid) // the root folder names itself as its parent
                (*nids)[(*count)++] = l->nid;
        }
    }
    bool short_of_memory = false;
    if (ok)
        *complete = may_miss_subfolders(pst, p, nid, &short_of_memory) ? 0 : 1;
    ok = ok && !short_of_memory;
    if (owned)
        pst_folder_parents_free(p);
    if (!ok || *count == 0) {
        free(*nids);
        *nids = nullptr;
        *count = 0;
    }
    return ok;
}

pst_folder_handler *pst_folder_open_path(pst_handler *pst, const char *path)
{
    assert(pst);
    if (!path || path[0] != '/')
        return nullptr;
    pst_folder_handler *current = pst_folder_open_basic(pst, pst->ipm_subtree_nid);
    const char *p = path + 1;
    while (current && *p) {
        const char *slash = strchr(p, '/');
        size_t n = slash ? size_t(slash - p) : strlen(p);
        pst_folder_handler *match = nullptr;
        for (uint32_t i = 0; !match && i < current->subfolder_count; ++i) {
            pst_folder_handler *sub = pst_folder_open_basic(pst, current->subfolder_nids[i]);
            if (sub && names_equal_ascii_nocase(sub->name, p, n))
                match = sub;
            else
                pst_folder_free(&sub);
        }
        pst_folder_free(&current);
        current = match;
        if (!slash)
            break;
        p = slash + 1; // a trailing "/" leaves p empty and ends the walk
    }
    return current;
}

// ---- A contents table kept open --------------------------------------------------------------

struct pst_folder_rows {
    struct Entry {
        uint32_t nid; // row ID
        uint32_t row; // position in the row matrix
    };
    pst_handler *pst;
    pst_tc *tc;      // NULL when the table has no rows
    uint32_t count;  // entries
    Entry *entries;  // ascending by nid (stable: rows of one row ID keep their order)
    uint32_t folder; // the folder's NID
};

pst_folder_rows *pst_folder_rows_open(pst_handler *pst, uint32_t nid)
{
    assert(pst);
    // The folder must read as pst_folder_open reads it; of its tables only the contents table is
    // read.
    {
        pst_folder_handler f;
        begin_folder(nid, &f);
        FolderOwn own;
        const bool readable = read_own_properties(pst, &f, PST_FOLDER_QUICK, &own);
        free_folder_fields(&f);
        if (!readable)
            return nullptr;
    }
    auto *rows = static_cast<pst_folder_rows *>(pst_malloc(sizeof(pst_folder_rows)));
    if (!rows)
        return nullptr;
    memset(rows, 0, sizeof *rows);
    rows->pst = pst;
    rows->folder = nid;
    const uint32_t table_nid = pst_contents_table_nid(nid);
    uint32_t count = 0, *nids = nullptr, *positions = nullptr;
    bool ok = read_table_rows(pst, table_nid, &count, &nids, &positions, &rows->tc);
    if (ok && count > 0) {
        rows->entries = static_cast<pst_folder_rows::Entry *>(
            pst_malloc(uint64_t(count) * sizeof(pst_folder_rows::Entry)));
        ok = rows->entries != nullptr;
        if (ok) {
            for (uint32_t i = 0; i < count; ++i)
                rows->entries[i] = {nids[i], positions[i]};
            rows->count = count;
            // The row index is in row-ID order in a sound file; a damaged one is put in order.
            const auto before = [](const pst_folder_rows::Entry &a, const pst_folder_rows::Entry &b) {
                return a.nid < b.nid;
            };
            if (!std::is_sorted(rows->entries, rows->entries + count, before))
                std::stable_sort(rows->entries, rows->entries + count, before);
        }
    }
    free(nids);
    free(positions);
    if (!ok)
        pst_folder_rows_close(&rows);
    return rows;
}

uint32_t pst_folder_rows_count(const pst_folder_rows *rows)
{
    return rows ? rows->count : 0;
}

int pst_folder_rows_read(pst_folder_rows *rows, uint32_t nid, pst_folder_item *item)
{
    assert(item);
    *item = pst_folder_item_new();
    if (!rows || rows->count == 0 || !rows->tc)
        return 0;
    const pst_folder_rows::Entry *begin = rows->entries, *end = rows->entries + rows->count;
    const pst_folder_rows::Entry *after = std::upper_bound(
        begin, end, nid, [](uint32_t n, const pst_folder_rows::Entry &e) { return n < e.nid; });
    if (after == begin || (after - 1)->nid != nid)
        return 0;
    if (read_item_row(rows->pst, rows->tc, (after - 1)->row, nid, rows->folder, item))
        return 1;
    pst_folder_item_free_strings(item);
    *item = pst_folder_item_new();
    return -1;
}

void pst_folder_rows_close(pst_folder_rows **rows)
{
    if (!rows || !*rows)
        return;
    pst_tc_free(&(*rows)->tc);
    free((*rows)->entries);
    free(*rows);
    *rows = nullptr;
}
