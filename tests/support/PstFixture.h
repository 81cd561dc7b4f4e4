// PstFixture.h: writes PST files whose content a test chooses.
//
// Describe a store (folders, messages, recipients, attachments, embedded messages, properties,
// named properties), choose the layout and the knobs, and build the file in memory or on disk.
// The built Image knows where every node and block went and can be patched to make damaged
// variants.
//
//   pstfixture::Store store;
//   pstfixture::Folder &inbox = store.addFolder(store.ipmSubtree(), "Inbox");
//   pstfixture::Message &m = inbox.addMessage("IPM.Note");
//   m.set(pstfixture::text(0x0037, "Hello"));   // ready-made kinds: ItemKinds.h
//   pstfixture::Knobs knobs;                  // Unicode, permutation encoding
//   knobs.layout = pstfixture::Layout::Ansi;  // or ANSI
//   store.writeFile(path, knobs);
//   // m.nid is the message's NID, inbox.nid the folder's.
#pragma once

#include "PstLowLevel.h"

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pstfixture
{

// ---------------------------------------------------------------------------------------------
// Names and values

struct Guid {
    uint8_t b[16] = {};
    // "{00062004-0000-0000-C000-000000000046}" (braces optional); stored as the Windows GUID
    // structure (first three fields little-endian).
    static Guid parse(std::string_view text);
    bool operator==(const Guid &o) const;
    bool operator<(const Guid &o) const;
};

namespace guids
{
extern const Guid PS_MAPI, PS_PUBLIC_STRINGS, PSETID_Appointment, PSETID_Task, PSETID_Address, PSETID_Common,
    PSETID_Log, PSETID_Note, PS_INTERNET_HEADERS, PSETID_Meeting;
}

// A named property: a GUID with a numeric LID or a string name.
struct NamedKey {
    Guid guid;
    uint32_t lid = 0;
    std::string name; // UTF-8; used when isString
    bool isString = false;
    static NamedKey number(const Guid &g, uint32_t lid) { return {g, lid, {}, false}; }
    static NamedKey string(const Guid &g, std::string_view name) { return {g, 0, std::string(name), true}; }
    bool operator<(const NamedKey &o) const;
};

// One property. For a named property the id is assigned by the store (0x8000 and up).
struct Property {
    uint16_t id = 0;
    uint16_t type = 0;
    Bytes data; // stored value (see the factories below)
    std::optional<NamedKey> named;
    Placement placement = Placement::Auto;
    // Text that follows the layout: UTF-16LE PT_UNICODE in Unicode files, Latin-1 PT_STRING8 in
    // ANSI files. The UTF-8 source is kept here; data is filled when the file is built.
    bool adaptive = false;
    std::vector<std::string> text; // adaptive text (one item, or the items of a multi-value)

    uint32_t tag() const { return (uint32_t(id) << 16) | type; }
    Property &at(Placement p)
    {
        placement = p;
        return *this;
    }
};

// Factories. Times are FILETIME values (100 ns since 1601-01-01 UTC).
Property text(uint16_t id, std::string_view utf8);     // adaptive string
Property unicode(uint16_t id, std::string_view utf8);  // always PT_UNICODE
Property string8(uint16_t id, std::string_view bytes); // always PT_STRING8, bytes as given
Property i16(uint16_t id, int16_t v);
Property i32(uint16_t id, uint32_t v);
Property f32(uint16_t id, float v);
Property f64(uint16_t id, double v);
Property currency(uint16_t id, int64_t v);
Property apptime(uint16_t id, double v);
Property error(uint16_t id, uint32_t v);
Property boolean(uint16_t id, bool v);
Property i64(uint16_t id, int64_t v);
Property systime(uint16_t id, uint64_t filetime);
Property clsid(uint16_t id, const Guid &g);
Property binary(uint16_t id, Bytes v);
Property binary(uint16_t id, std::string_view v);
Property raw(uint16_t id, uint16_t type, Bytes storedValue);
Property mvI16(uint16_t id, const std::vector<int16_t> &v);
Property mvI32(uint16_t id, const std::vector<uint32_t> &v);
Property mvF32(uint16_t id, const std::vector<float> &v);
Property mvF64(uint16_t id, const std::vector<double> &v);
Property mvCurrency(uint16_t id, const std::vector<int64_t> &v);
Property mvApptime(uint16_t id, const std::vector<double> &v);
Property mvI64(uint16_t id, const std::vector<int64_t> &v);
Property mvSystime(uint16_t id, const std::vector<uint64_t> &v);
Property mvClsid(uint16_t id, const std::vector<Guid> &v);
Property mvBinary(uint16_t id, const std::vector<Bytes> &v);
Property mvText(uint16_t id, const std::vector<std::string> &utf8); // adaptive
Property mvUnicode(uint16_t id, const std::vector<std::string> &utf8);
Property mvString8(uint16_t id, const std::vector<std::string> &bytes);
// The same value as a named property (the id is ignored).
Property named(const NamedKey &key, Property p);
Property named(const Guid &g, uint32_t lid, Property p);

// Stored multi-value layout for variable items: count, offsets, data.
Bytes mvVariable(const std::vector<Bytes> &items);

uint64_t filetimeFromUnix(int64_t seconds);
uint64_t filetime(int year, int month, int day, int hour = 0, int minute = 0, int second = 0);

// A list of properties with replace-by-id (or by name) semantics.
struct PropertyList {
    std::vector<Property> props;
    PropertyList &set(Property p);
    const Property *find(uint16_t id) const; // by id (not named ones)
    const Property *findNamed(const NamedKey &k) const;
    bool remove(uint16_t id);
};

// ---------------------------------------------------------------------------------------------
// The logical store

struct Message;

struct Recipient : PropertyList {
    // PidTagRecipientType: 1 To, 2 Cc, 3 Bcc.
};

struct Attachment : PropertyList {
    uint32_t nid = 0;                  // subnode NID in the message (= attachment-table row ID)
    std::unique_ptr<Message> embedded; // method 5: written as PidTagAttachDataObject
    std::optional<Bytes> object;       // method 6: compound-file bytes in a subnode, PidTagAttachDataObject
    uint32_t objectNid = 0;            // subnode NID of the embedded message or object (set on build)
};

struct Message : PropertyList {
    uint32_t nid = 0; // NID (for an embedded message: its subnode NID, set on build)
    std::vector<Recipient> recipients;
    std::vector<std::unique_ptr<Attachment>> attachments;
    bool writeRecipientTable = true; // false: no recipient table subnode at all
    bool derivedProps = true;        // fill display To/Cc/Bcc, flags (has attachments), sizes

    Recipient &addRecipient(uint32_t type, std::string_view name, std::string_view email,
                            std::string_view addrType = "SMTP");
    // By-value attachment (method 1) with PidTagAttachDataBinary, file names and MIME type.
    Attachment &addAttachment(std::string_view filename, Bytes data, std::string_view mimeType = "");
    // Embedded message (method 5); fill the returned attachment's `embedded`.
    Attachment &addEmbedded(std::string_view displayName);
    // OLE object (method 6) with the compound file bytes.
    Attachment &addOle(std::string_view displayName, Bytes compoundFile);
    Attachment &addRawAttachment(); // an attachment with no properties yet
};

struct Folder : PropertyList {
    uint32_t nid = 0;
    Folder *parent = nullptr;
    std::vector<Folder *> children; // owned by the store
    // Folders written elsewhere that this folder's hierarchy table lists once more, after its
    // children (a damaged tree: a folder listed under itself or under its own subfolder).
    std::vector<Folder *> alsoListed;
    std::vector<std::unique_ptr<Message>> messages;
    std::vector<std::unique_ptr<Message>> associated;
    std::vector<uint32_t> extraContentsColumns;  // tags added to the contents table
    std::vector<uint32_t> extraHierarchyColumns; // tags added to the hierarchy table
    bool derivedProps = true;                    // fill content count, unread count, has-subfolders

    // A new message (PidTagMessageClass set), NID assigned at once.
    Message &addMessage(std::string_view messageClass = "IPM.Note");
    Message &addAssociated(std::string_view messageClass);
    friend class Store;

private:
    class Store *store_ = nullptr;
};

enum class Special { SentItems, Outbox, DeletedItems, Drafts, Contacts, Calendar, Journal, Notes, Tasks };

struct Knobs {
    Layout layout = Layout::Unicode;
    uint16_t wVer = 0; // 0: 23 (Unicode) or 14 (ANSI); 15 is the other ANSI value
    Crypt crypt = Crypt::Permute;
    uint32_t btreeEntries = 0;   // entries per NBT/BBT page (0 = full pages)
    uint32_t blockSize = 0;      // bytes per data block of large values (0 = 8176/8180)
    uint32_t xblockEntries = 0;  // BIDs per XBLOCK/XXBLOCK (0 = full)
    uint32_t subnodeEntries = 0; // entries per SLBLOCK/SIBLOCK (0 = full)
    uint32_t heapPageSize = 0; // bytes per heap block (0 = a full block); small values give multi-block heaps
    uint32_t bthFanout = 0;    // records per BTH node (0 = as many as fit); small values give BTH levels
    Placement placement = Placement::Auto; // default for variable values without their own placement
    MatrixPlacement rowMatrix = MatrixPlacement::Auto;
    RowOrder rowOrder = RowOrder::AsGiven;
    bool writeNameMap = true;        // false: no node 0x61
    std::vector<uint32_t> omitNodes; // nodes left out of the node B-tree (their data is written)
};

// Where things went in a built file.
struct BlockInfo {
    uint64_t bid;
    uint64_t ib;
    uint16_t cb;
    bool internal;
};

class Image
{
public:
    Bytes bytes;
    Knobs knobs;
    std::vector<BlockInfo> blocks;
    std::vector<NodeRecord> nodes;
    uint64_t nbtRoot = 0, bbtRoot = 0; // offsets of the root pages

    const BlockInfo *block(uint64_t bid) const;
    const NodeRecord *node(uint32_t nid) const;
    // The subnodes of a node (or of a subnode tree given by its BID), read back from the file.
    std::vector<SubnodeRecord> subnodes(uint64_t bidSub) const;
    // A subnode of node nid (searched through its whole subnode tree); the pointer stays valid
    // until the next call on this thread.
    const SubnodeRecord *subnode(uint32_t nid, uint32_t subNid) const;
    // Data of a block as stored (encoded) and decoded.
    Bytes blockStored(uint64_t bid) const;
    Bytes blockData(uint64_t bid) const;
    // The data blocks (leaves) of a data tree, in order.
    std::vector<uint64_t> dataBlocks(uint64_t bid) const;
    // The whole data stream of a data tree, decoded.
    Bytes data(uint64_t bid) const;

    // Raw patch: bytes at a file offset; nothing is fixed.
    void patch(uint64_t offset, const Bytes &b);
    void patch(uint64_t offset, std::initializer_list<uint8_t> b) { patch(offset, Bytes(b)); }
    // Patch the decoded data of a block at `at` (re-encoded); fixCrc false keeps the old CRC.
    void patchBlock(uint64_t bid, uint32_t at, const Bytes &b, bool fixCrc = true);
    // Patch the decoded data stream of a node (bidData tree) at `at`, across blocks.
    void patchNode(uint32_t nid, uint64_t at, const Bytes &b, bool fixCrc = true);
    // Patch a direct subnode's data stream.
    void patchSubnode(uint32_t nid, uint32_t subNid, uint64_t at, const Bytes &b, bool fixCrc = true);
    // Block trailer fields.
    void setBlockCrc(uint64_t bid, uint32_t crc);
    void fixBlockCrc(uint64_t bid);
    uint32_t blockCrc(uint64_t bid) const;
    // Recompute the header CRCs (after patching the header).
    void fixHeaderCrc();
    // Offset of a block's trailer.
    uint64_t trailerOffset(uint64_t bid) const;

    bool writeFile(const std::string &path) const;
};

class Store : public PropertyList
{
public:
    Store();
    Store(const Store &) = delete;
    Store &operator=(const Store &) = delete;

    std::string displayName = "Personal Folders";
    uint8_t recordKey[16];

    Folder &root() { return *root_; }            // NID 0x122
    Folder &ipmSubtree() { return *ipm_; }       // "Top of Personal Folders", NID 0x8022
    Folder &searchRoot() { return *search_; }    // "Search Root", NID 0x8042
    Folder &deletedItems() { return *deleted_; } // "Deleted Items" under the IPM subtree, 0x8062

    // A new folder (PidTagDisplayName, and PidTagContainerClass unless cls is empty).
    Folder &addFolder(Folder &parent, std::string_view name, std::string_view cls = "IPF.Note");
    // Entry IDs written on the store (sent, outbox, deleted, drafts) and on the root folder
    // (drafts, contacts, calendar, journal, notes, tasks).
    void setSpecial(Special which, const Folder &f);
    void clearSpecial(Special which);
    // Entry ID of a folder or message of this store.
    Bytes entryIdOf(uint32_t nid) const;

    // The property id of a named property (registering it when new). Names met while building
    // are registered in the order they are met.
    uint16_t namedId(const NamedKey &key);
    // Replaces the name-to-ID map's properties as written (to test damaged maps).
    std::optional<std::vector<RawProp>> nameMapOverride;

    uint32_t allocNid(uint32_t type);

    Image build(const Knobs &knobs = {});
    Bytes toBytes(const Knobs &knobs = {}) { return build(knobs).bytes; }
    bool writeFile(const std::string &path, const Knobs &knobs = {});

private:
    friend struct Folder;
    friend class StoreBuilder;
    friend class StreamWriter;
    std::vector<std::unique_ptr<Folder>> folders_;
    Folder *root_, *ipm_, *search_, *deleted_;
    std::map<Special, uint32_t> special_;
    std::vector<NamedKey> names_;
    std::map<NamedKey, uint16_t> nameIndex_;
    std::map<uint32_t, uint32_t> nextIndex_;
};

// The file offset of the leaf page of the node B-tree that holds node `nid` in `file` (a PST file
// of either layout, ours or another program's), as the header's root and the pages above lead to
// it; 0 when there is none. For damaging a file a page at a time.
uint64_t nodePageOffset(const Bytes &file, uint32_t nid);

// Writes a large store straight to a file. Describe the folders in the store first; then
// write messages one at a time (each is written at once and may be discarded afterwards; give
// it a NID with store.allocNid(nidtype::NormalMessage)); close a folder when its last message is
// written (its contents table is written then and its rows are freed). finish() writes the
// folders, the store, the name map, the B-trees, the maps and the header. Messages added to
// folders with Folder::addMessage are written too.
class StreamWriter
{
public:
    StreamWriter(Store &store, const std::string &path, const Knobs &knobs = {});
    ~StreamWriter();
    StreamWriter(const StreamWriter &) = delete;
    StreamWriter &operator=(const StreamWriter &) = delete;
    void write(Folder &f, Message &m);
    void closeFolder(Folder &f);
    uint64_t bytesWritten() const;
    bool finish();

private:
    struct Impl;
    std::unique_ptr<Impl> d_;
};

} // namespace pstfixture
