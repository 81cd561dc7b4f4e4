// StoreWriter.cpp: the logical store (folders, messages, attachments) written as a PST file.
#include "PstFixture.h"

#include <algorithm>
#include <cstring>
#include <fstream>
#include <stdexcept>

namespace pstfixture
{

// ---------------------------------------------------------------------------------------------
// Building the description

Message &Folder::addMessage(std::string_view messageClass)
{
    // The message lives on the heap, so the reference handed out stays good when the list grows.
    // Its nid is taken from the store at once and does not change when the file is written.
    auto m = std::make_unique<Message>();
    m->nid = store_->allocNid(nidtype::NormalMessage);
    m->set(text(0x001A, messageClass));
    messages.push_back(std::move(m));
    return *messages.back();
}

// Associated messages have their own nid type and list. writeFolder puts them in a table of their
// own, and they do not enter the folder's message or unread counts.
Message &Folder::addAssociated(std::string_view messageClass)
{
    auto m = std::make_unique<Message>();
    m->nid = store_->allocNid(nidtype::AssocMessage);
    m->set(text(0x001A, messageClass));
    associated.push_back(std::move(m));
    return *associated.back();
}

// The type decides where the name shows up later: writeMessage joins the names of types 1, 2 and 3
// into three display lists and passes over other types.
Recipient &Message::addRecipient(uint32_t type, std::string_view name, std::string_view email,
                                 std::string_view addrType)
{
    Recipient r;
    r.set(i32(0x0C15, type));
    r.set(text(0x3001, name));
    r.set(text(0x3002, addrType));
    r.set(text(0x3003, email));
    // An SMTP address is stored under a second property too; for other address types that property
    // stays absent.
    if (addrType == "SMTP")
        r.set(text(0x39FE, email));
    r.set(i32(0x0FFE, 6));
    r.set(i32(0x3900, 0));
    recipients.push_back(std::move(r));
    return recipients.back();
}

Attachment &Message::addRawAttachment()
{
    auto a = std::make_unique<Attachment>();
    // The index comes from the attachments already there, 0x400 for the first and 0x401 for the
    // second, so it must be computed before the push. It needs to be unique only within this
    // message.
    a->nid = makeNid(nidtype::Attachment, 0x400 + uint32_t(attachments.size()));
    attachments.push_back(std::move(a));
    return *attachments.back();
}

// Builds an attachment whose bytes are an ordinary binary property, unlike addEmbedded and addOle,
// whose content goes to a subnode of its own.
Attachment &Message::addAttachment(std::string_view filename, Bytes data, std::string_view mimeType)
{
    Attachment &a = addRawAttachment();
    a.set(i32(0x3705, 1));
    a.set(text(0x3001, filename));
    a.set(text(0x3704, filename));
    a.set(text(0x3707, filename));
    if (!mimeType.empty())
        a.set(text(0x370E, mimeType));
    // The size must be read before the data is moved away below.
    a.set(i32(0x0E20, uint32_t(data.size())));
    a.set(i32(0x370B, 0xFFFFFFFF));
    a.set(binary(0x3701, std::move(data)));
    return a;
}

Attachment &Message::addEmbedded(std::string_view displayName)
{
    Attachment &a = addRawAttachment();
    a.set(i32(0x3705, 5));
    a.set(text(0x3001, displayName));
    a.set(i32(0x370B, 0xFFFFFFFF));
    // The inner message has no nid yet; writeAttachment gives it one when the attachment is
    // written.
    a.embedded = std::make_unique<Message>();
    a.embedded->set(text(0x001A, "IPM.Note"));
    a.embedded->set(text(0x0037, displayName));
    return a;
}

Attachment &Message::addOle(std::string_view displayName, Bytes compoundFile)
{
    Attachment &a = addRawAttachment();
    a.set(i32(0x3705, 6));
    a.set(text(0x3001, displayName));
    a.set(i32(0x370B, 0));
    a.set(i32(0x0E20, uint32_t(compoundFile.size())));
    // The bytes are kept outside the property list. writeAttachment stores them as a subnode and
    // adds the object property that points there.
    a.object = std::move(compoundFile);
    return a;
}

// Every store starts with four folders: the root, the top of the visible tree and the search root
// below it, and Deleted Items under the visible tree. The counters are set first because three of
// the folders take their nid from them.
Store::Store()
{
    static const uint8_t kKey[16] = {0x6A, 0x56, 0xBD, 0x67, 0x23, 0x6F, 0x29, 0x49,
                                     0x83, 0x38, 0xEA, 0x15, 0xBF, 0x74, 0xB9, 0x37};
    std::memcpy(recordKey, kKey, 16);
    nextIndex_[nidtype::NormalFolder] = 0x401;
    nextIndex_[nidtype::NormalMessage] = 0x10001;
    nextIndex_[nidtype::AssocMessage] = 0x8001;
    // folders_ owns the folder while the parent keeps a plain pointer. The pointer stays good as
    // folders_ grows, since the folder itself is on the heap.
    auto mk = [&](uint32_t nid, Folder *parent, std::string_view name) {
        auto f = std::make_unique<Folder>();
        f->nid = nid;
        f->parent = parent;
        f->store_ = this;
        f->set(text(0x3001, name));
        if (parent)
            parent->children.push_back(f.get());
        folders_.push_back(std::move(f));
        return folders_.back().get();
    };
    root_ = mk(nid::RootFolder, nullptr, "");
    ipm_ = mk(allocNid(nidtype::NormalFolder), root_, "Top of Personal Folders");
    search_ = mk(allocNid(nidtype::NormalFolder), root_, "Search Root");
    deleted_ = mk(allocNid(nidtype::NormalFolder), ipm_, "Deleted Items");
    special_[Special::DeletedItems] = deleted_->nid;
}

// Each type has its own counter, so two nids of different types may share an index. A type not
// seen before starts at 0x400, and an index once given out is not given again.
uint32_t Store::allocNid(uint32_t type)
{
    auto it = nextIndex_.find(type);
    if (it == nextIndex_.end())
        it = nextIndex_.emplace(type, 0x400).first;
    return makeNid(type, it->second++);
}

// The new folder is owned by the store and only pointed to by its parent. An empty class leaves
// the class property out altogether.
Folder &Store::addFolder(Folder &parent, std::string_view name, std::string_view cls)
{
    auto f = std::make_unique<Folder>();
    f->nid = allocNid(nidtype::NormalFolder);
    f->parent = &parent;
    f->store_ = this;
    f->set(text(0x3001, name));
    if (!cls.empty())
        f->set(text(0x3613, cls));
    parent.children.push_back(f.get());
    folders_.push_back(std::move(f));
    return *folders_.back();
}

void Store::setSpecial(Special which, const Folder &f)
{
    // Only the nid is kept; setting the same role again replaces the earlier folder.
    special_[which] = f.nid;
}
void Store::clearSpecial(Special which)
{
    special_.erase(which);
}
Bytes Store::entryIdOf(uint32_t n) const
{
    return entryId(recordKey, n);
}

// Ids are given in order of first use: the first key gets 0x8000, the third 0x8002, and a known
// key gets its old id back. writeNameMap relies on the position in names_ being the id less
// 0x8000, so entries must not be removed or reordered.
uint16_t Store::namedId(const NamedKey &key)
{
    auto it = nameIndex_.find(key);
    if (it != nameIndex_.end())
        return it->second;
    // The last id that can be given is 0xFFFE; one more name throws.
    if (names_.size() >= 0x7FFF)
        throw std::length_error("too many named properties");
    const uint16_t id = uint16_t(0x8000 + names_.size());
    names_.push_back(key);
    nameIndex_.emplace(key, id);
    return id;
}

// ---------------------------------------------------------------------------------------------
// Writing

class StoreBuilder
{
public:
    // The store and the writer are held by reference and must outlive the builder; the knobs are
    // copied.
    StoreBuilder(Store &s, NdbWriter &w, const Knobs &k) : store(s), ndb(w), knobs(k) {}
    // Writes all that has not been streamed yet. init() must have run before this or any
    // streaming, since it fills the column lists that the tables are built from.
    void run();
    void init();
    // Streaming: a message written at once and not kept; a folder's contents table written.
    void streamMessage(Folder &f, Message &m);
    void closeFolder(Folder &f);

private:
    // The fields are filled in stages: writePc leaves bidSub at 0 for its caller to set, and
    // writeTc leaves size at 0.
    struct ObjectRef {
        uint64_t bidData;
        uint64_t bidSub;
        uint32_t size;
    };
    struct ColSpec {
        uint16_t id;
        uint16_t type; // pt::Unicode for text (follows the layout)
    };

    bool unicode() const { return knobs.layout == Layout::Unicode; }
    // A heap page size of 0 in the knobs means the largest block the layout allows; a larger value
    // is cut down to that.
    uint32_t heapLimit() const
    {
        const uint32_t max = ndb.layout().maxBlockData();
        return knobs.heapPageSize ? std::min(knobs.heapPageSize, max) : max;
    }
    RawProp resolve(const Property &p);
    std::vector<RawProp> resolveAll(const std::vector<Property> &props);
    std::vector<TcColumn> columnsFor(const std::vector<ColSpec> &defaults, const std::vector<TcRow> &rows,
                                     const std::vector<uint32_t> &extra = {});
    // Writes a heap node (PC or TC) whose own subnodes are in `subs`; returns (bidData, bidSub).
    ObjectRef writePc(const std::vector<RawProp> &props, std::vector<SubnodeRecord> *subs, uint32_t *ltp);
    ObjectRef writeTc(const std::vector<ColSpec> &defaults, const std::vector<TcRow> &rows,
                      const std::vector<uint32_t> &extra = {});
    ObjectRef writeMessage(Message &m);
    // Hands the resolved properties back through props, so that the caller can use them as the
    // attachment's table row.
    ObjectRef writeAttachment(Attachment &a, std::vector<RawProp> &props);
    // Kept per folder nid from the first streamed message on. The rows are dropped once the table
    // is written, but the counts and the table's place are still needed by writeFolder.
    struct StreamedFolder {
        std::vector<Bytes> rows; // compact contents-table rows of messages written so far
        uint32_t count = 0, unread = 0;
        bool closed = false; // contents table written
        ObjectRef contents{};
    };
    static bool isUnread(const Message &m);
    TcRow contentsRow(Message &m);
    std::vector<TcRow> takeStreamedRows(StreamedFolder &sf);
    void writeContents(Folder &f);
    void writeFolder(Folder &f);
    void writeStore();
    void writeNameMap();
    void writeTemplates();

    Store &store;
    NdbWriter &ndb;
    Knobs knobs;
    std::vector<ColSpec> hierarchyCols, contentsCols, assocCols, recipientCols, attachmentCols;
    std::map<uint32_t, StreamedFolder> streamed;
};

// Turns a property of the description into its stored form for the chosen layout. A named property
// is registered with the store on the way, which is why the name map can be written only after
// everything that resolves properties.
RawProp StoreBuilder::resolve(const Property &p)
{
    RawProp r;
    r.id = p.named ? store.namedId(*p.named) : p.id;
    r.type = p.type;
    r.placement = p.placement;
    if (p.adaptive) {
        // The 0x1000 bit of a type marks a property with several values.
        const bool mv = (p.type & 0x1000) != 0;
        if (unicode()) {
            r.type = mv ? pt::MvUnicode : pt::Unicode;
            // The stored bytes already suit the Unicode layout; the other branch encodes anew from
            // the text.
            r.data = p.data;
        } else {
            r.type = mv ? pt::MvString8 : pt::String8;
            if (mv) {
                std::vector<Bytes> items;
                for (const std::string &s : p.text)
                    items.push_back(latin1(s));
                r.data = mvVariable(items);
            } else {
                // No text at all becomes an empty string, not a missing property.
                r.data = latin1(p.text.empty() ? std::string() : p.text[0]);
            }
        }
    } else {
        r.data = p.data;
    }
    return r;
}

std::vector<RawProp> StoreBuilder::resolveAll(const std::vector<Property> &props)
{
    std::vector<RawProp> out;
    for (const Property &p : props)
        out.push_back(resolve(p));
    return out;
}

// Makes the column list of a table. A column takes the type of the first row that has the
// property, so that it agrees with cells that were given an explicit type; the default type serves
// only when no row has it.
std::vector<TcColumn> StoreBuilder::columnsFor(const std::vector<ColSpec> &defaults,
                                               const std::vector<TcRow> &rows,
                                               const std::vector<uint32_t> &extra)
{
    std::vector<TcColumn> cols;
    for (const ColSpec &c : defaults) {
        uint16_t type = c.type;
        if (type == pt::Unicode && !unicode())
            type = pt::String8;
        for (const TcRow &r : rows) {
            bool found = false;
            for (const RawProp &p : r.cells)
                if (p.id == c.id) {
                    type = p.type;
                    found = true;
                    break;
                }
            if (found)
                break;
        }
        // The id fills the upper half of the tag: 0x3001 becomes 0x30010000 with the type in the
        // low 16 bits.
        cols.push_back({(uint32_t(c.id) << 16) | type});
    }
    // Extra columns are full tags and are added unchecked, so the caller must keep out those the
    // defaults already cover.
    for (uint32_t t : extra)
        cols.push_back({t});
    return cols;
}

// The subnode list and the index counter belong to the caller and are handed on to buildPc. The
// caller must therefore write the subnodes after this returns and fill in bidSub itself.
StoreBuilder::ObjectRef StoreBuilder::writePc(const std::vector<RawProp> &props,
                                              std::vector<SubnodeRecord> *subs, uint32_t *ltp)
{
    NodeBuild nb(ndb, bTypePC, heapLimit());
    nb.subnodes = subs;
    nb.nextLtpIndex = ltp;
    nb.defaultPlacement = knobs.placement;
    nb.bthFanout = knobs.bthFanout;
    buildPc(nb, props);
    const std::vector<Bytes> pages = nb.heap.pages();
    // Counts the heap pages alone, not the subnodes. writeAttachment uses this as the size of an
    // embedded message.
    uint32_t size = 0;
    for (const Bytes &p : pages)
        size += uint32_t(p.size());
    return {ndb.writeDataBlocks(pages), 0, size};
}

// A table keeps its own subnode list and counter, apart from those of the message or folder it
// belongs to, so the indexes may start at 0x100 again. The list is written last, when the heap is
// done.
StoreBuilder::ObjectRef StoreBuilder::writeTc(const std::vector<ColSpec> &defaults,
                                              const std::vector<TcRow> &rows,
                                              const std::vector<uint32_t> &extra)
{
    std::vector<SubnodeRecord> subs;
    uint32_t ltp = 0x100;
    NodeBuild nb(ndb, bTypeTC, heapLimit());
    nb.subnodes = &subs;
    nb.nextLtpIndex = &ltp;
    nb.defaultPlacement = knobs.placement;
    nb.bthFanout = knobs.bthFanout;
    buildTc(nb, columnsFor(defaults, rows, extra), rows, knobs.rowOrder, knobs.rowMatrix);
    const uint64_t bidData = nb.writeHeap();
    return {bidData, ndb.writeSubnodes(subs), 0};
}

namespace
{
// Compares ids only. A property the test set itself thus wins over a derived one even if its type
// differs.
void setIfAbsent(std::vector<RawProp> &props, RawProp p)
{
    for (const RawProp &q : props)
        if (q.id == p.id)
            return;
    props.push_back(std::move(p));
}
RawProp rawLong(uint16_t id, uint32_t v)
{
    RawProp p;
    p.id = id;
    p.type = pt::Long;
    append32(p.data, v);
    return p;
}
RawProp rawBool(uint16_t id, bool v)
{
    RawProp p;
    p.id = id;
    p.type = pt::Boolean;
    p.data = {uint8_t(v ? 1 : 0)};
    return p;
}
RawProp rawBinary(uint16_t id, Bytes v)
{
    RawProp p;
    p.id = id;
    p.type = pt::Binary;
    p.data = std::move(v);
    return p;
}
} // namespace

// Writes one attachment with its subnodes. Content comes in one of three ways: an embedded
// message, an object in a subnode, or a plain value already among the properties, which needs
// nothing extra here.
StoreBuilder::ObjectRef StoreBuilder::writeAttachment(Attachment &a, std::vector<RawProp> &props)
{
    std::vector<SubnodeRecord> subs;
    uint32_t ltp = 0x100;
    props = resolveAll(a.props);
    if (a.embedded) {
        // The inner message goes first, because the subnode record and the object property need
        // its block ids and size. This call may come back here for attachments inside it.
        ObjectRef m = writeMessage(*a.embedded);
        // The index can be fixed, as each attachment holds at most one embedded message and has a
        // subnode tree to itself.
        a.objectNid = makeNid(nidtype::NormalMessage, 0x400);
        a.embedded->nid = a.objectNid;
        subs.push_back({a.objectNid, m.bidData, m.bidSub});
        RawProp obj;
        obj.id = 0x3701;
        obj.type = pt::Object;
        // The object value is eight bytes: the nid of the subnode, then the size.
        append32(obj.data, a.objectNid);
        append32(obj.data, m.size);
        setIfAbsent(props, obj);
        setIfAbsent(props, rawLong(0x0E20, m.size));
    } else if (a.object) {
        const uint64_t bid = ndb.writeData(*a.object);
        // Takes 0x100 from the shared counter, so that writePc goes on from 0x101 and the two
        // cannot clash.
        a.objectNid = makeNid(nidtype::Ltp, ltp++);
        subs.push_back({a.objectNid, bid, 0});
        RawProp obj;
        obj.id = 0x3701;
        obj.type = pt::Object;
        append32(obj.data, a.objectNid);
        append32(obj.data, uint32_t(a.object->size()));
        setIfAbsent(props, obj);
    }
    // The property heap is built before the subnodes are written, since it works on the same list.
    ObjectRef pc = writePc(props, &subs, &ltp);
    pc.bidSub = ndb.writeSubnodes(subs);
    return pc;
}

// Writes the message's blocks but does not enter it in the node tree. The caller does that, or
// records it as a subnode when the message is embedded.
StoreBuilder::ObjectRef StoreBuilder::writeMessage(Message &m)
{
    std::vector<SubnodeRecord> subs;
    uint32_t ltp = 0x100;
    std::vector<RawProp> props = resolveAll(m.props);
    // With this off, the properties are written just as the test gave them.
    if (m.derivedProps) {
        if (!m.attachments.empty()) {
            bool found = false;
            for (RawProp &p : props)
                if (p.id == 0x0E07 && p.type == pt::Long && p.data.size() >= 4) {
                    // The attachment bit is added to flags already set, so the read bit survives.
                    // This changes the resolved copy, not the message.
                    put32(p.data.data(), get32(p.data.data()) | 0x10);
                    found = true;
                }
            if (!found)
                props.push_back(rawLong(0x0E07, 0x10));
        }
        // One list per recipient type: two recipients of type 1 named A and B give "A; B" in the
        // first. Recipients without a type or a name are passed over.
        std::string lists[3];
        for (const Recipient &r : m.recipients) {
            const Property *t = r.find(0x0C15);
            const Property *n = r.find(0x3001);
            if (!t || !n || t->data.size() < 4 || n->text.empty())
                continue;
            const uint32_t type = get32(t->data.data());
            if (type >= 1 && type <= 3) {
                std::string &l = lists[type - 1];
                if (!l.empty())
                    l += "; ";
                l += n->text[0];
            }
        }
        const uint16_t ids[3] = {0x0E04, 0x0E03, 0x0E02};
        // An empty list yields no property, and a value the test set itself is kept.
        for (int i = 0; i < 3; ++i)
            if (!lists[i].empty())
                setIfAbsent(props, resolve(text(ids[i], lists[i])));
    }
    // The table is written even without recipients, then with no rows, unlike the attachment
    // table, which is left out when there are none.
    if (m.writeRecipientTable) {
        std::vector<TcRow> rows;
        // Recipients have no nid, so their rows are numbered from 0.
        uint32_t rowId = 0;
        for (const Recipient &r : m.recipients)
            rows.push_back({rowId++, resolveAll(r.props)});
        // Every property any recipient carries becomes a column.
        std::vector<uint32_t> extra;
        for (const TcRow &r : rows)
            for (const RawProp &p : r.cells) {
                // Default columns are matched by id and the extra ones by full tag, so each
                // default column appears once whatever type the recipients use.
                bool known = std::find(extra.begin(), extra.end(), p.tag()) != extra.end();
                for (const ColSpec &c : recipientCols)
                    known = known || c.id == p.id;
                if (!known)
                    extra.push_back(p.tag());
            }
        ObjectRef t = writeTc(recipientCols, rows, extra);
        subs.push_back({nid::RecipientTable, t.bidData, t.bidSub});
    }
    if (!m.attachments.empty()) {
        std::vector<TcRow> rows;
        for (auto &a : m.attachments) {
            std::vector<RawProp> attProps;
            ObjectRef ar = writeAttachment(*a, attProps);
            subs.push_back({a->nid, ar.bidData, ar.bidSub});
            // The row id is the attachment's nid, which links the row to the subnode recorded
            // above.
            rows.push_back({a->nid, std::move(attProps)});
        }
        ObjectRef t = writeTc(attachmentCols, rows);
        subs.push_back({nid::AttachmentTable, t.bidData, t.bidSub});
    }
    ObjectRef pc = writePc(props, &subs, &ltp);
    pc.bidSub = ndb.writeSubnodes(subs);
    return pc;
}

// Flags that are missing or too short count as unread.
bool StoreBuilder::isUnread(const Message &m)
{
    const Property *fl = m.find(0x0E07);
    return !fl || fl->data.size() < 4 || !(get32(fl->data.data()) & 0x01);
}

// Repeats the attachment bit that writeMessage sets, so that the row agrees with the message. Both
// start from the unchanged description; a change to one must be made in the other.
TcRow StoreBuilder::contentsRow(Message &m)
{
    TcRow r{m.nid, resolveAll(m.props)};
    if (!m.attachments.empty() && m.derivedProps) {
        bool found = false;
        for (RawProp &p : r.cells)
            if (p.id == 0x0E07 && p.type == pt::Long && p.data.size() >= 4) {
                put32(p.data.data(), get32(p.data.data()) | 0x10);
                found = true;
            }
        if (!found)
            r.cells.push_back(rawLong(0x0E07, 0x10));
    }
    return r;
}

// The message is in the file when this returns and the caller may drop it; only a packed row and
// the counts stay in memory.
void StoreBuilder::streamMessage(Folder &f, Message &m)
{
    StreamedFolder &sf = streamed[f.nid];
    // The contents table is already written, so a new row could no longer reach it.
    if (sf.closed)
        throw std::logic_error("message written to a closed folder");
    ObjectRef mr = writeMessage(m);
    ndb.addNode(m.nid, mr.bidData, mr.bidSub, f.nid);
    ++sf.count;
    if (isUnread(m))
        ++sf.unread;
    // Keep only the cells of the contents table, serialized compactly.
    TcRow r = contentsRow(m);
    // A packed row is the row id in four bytes, then for each cell id, type, placement and length
    // in nine bytes, followed by the data. takeStreamedRows reads the same layout, so the two must
    // change together.
    Bytes row;
    append32(row, r.rowId);
    for (const RawProp &c : r.cells) {
        // Extra columns match by full tag, default ones by id alone, since columnsFor takes their
        // type from the cells.
        bool wanted = std::find(f.extraContentsColumns.begin(), f.extraContentsColumns.end(), c.tag()) !=
                      f.extraContentsColumns.end();
        for (const ColSpec &spec : contentsCols)
            wanted = wanted || spec.id == c.id;
        if (!wanted)
            continue;
        append16(row, c.id);
        append16(row, c.type);
        row.push_back(uint8_t(c.placement));
        append32(row, uint32_t(c.data.size()));
        appendBytes(row, c.data);
    }
    sf.rows.push_back(std::move(row));
}

// Unpacks the rows and empties the folder's store of them, so it gives the rows only once.
std::vector<TcRow> StoreBuilder::takeStreamedRows(StreamedFolder &sf)
{
    std::vector<TcRow> rows;
    rows.reserve(sf.rows.size());
    for (const Bytes &b : sf.rows) {
        TcRow r{get32(b.data()), {}};
        size_t at = 4;
        // A row without cells is just the four id bytes and skips the loop.
        while (at + 9 <= b.size()) {
            RawProp c;
            c.id = get16(b.data() + at);
            c.type = get16(b.data() + at + 2);
            c.placement = Placement(b[at + 4]);
            const uint32_t n = get32(b.data() + at + 5);
            c.data.assign(b.begin() + long(at + 9), b.begin() + long(at + 9 + n));
            at += 9 + n;
            r.cells.push_back(std::move(c));
        }
        rows.push_back(std::move(r));
    }
    sf.rows.clear();
    // Gives the memory back at once, because many folders may still follow.
    sf.rows.shrink_to_fit();
    return rows;
}

// Streamed messages come first in the table, then those kept in the folder, which are written
// here. The node of the table is not added yet; writeFolder does that from sf.contents.
void StoreBuilder::writeContents(Folder &f)
{
    StreamedFolder &sf = streamed[f.nid];
    std::vector<TcRow> rows = takeStreamedRows(sf);
    for (auto &m : f.messages) {
        ObjectRef mr = writeMessage(*m);
        ndb.addNode(m->nid, mr.bidData, mr.bidSub, f.nid);
        rows.push_back(contentsRow(*m));
        ++sf.count;
        if (isUnread(*m))
            ++sf.unread;
    }
    sf.contents = writeTc(contentsCols, rows, f.extraContentsColumns);
    sf.closed = true;
}

// Closing again does nothing, and run() skips a table closed this way. A folder that got no
// messages ends up with an empty table.
void StoreBuilder::closeFolder(Folder &f)
{
    if (!streamed[f.nid].closed)
        writeContents(f);
}

// Writes a folder and, by recursion, all below it: contents table, properties, children, then the
// hierarchy and associated tables. The contents come first because the properties hold the message
// counts.
void StoreBuilder::writeFolder(Folder &f)
{
    if (!streamed[f.nid].closed)
        writeContents(f);
    const StreamedFolder &sf = streamed[f.nid];
    // Table nodes have no parent. They belong to the folder by their nid, which is made from the
    // folder's own.
    ndb.addNode(tableNid(f.nid, nidtype::ContentsTable), sf.contents.bidData, sf.contents.bidSub, 0);

    std::vector<RawProp> props = resolveAll(f.props);
    if (f.derivedProps) {
        setIfAbsent(props, rawLong(0x3602, sf.count));
        setIfAbsent(props, rawLong(0x3603, sf.unread));
        setIfAbsent(props, rawBool(0x360A, !f.children.empty() || !f.alsoListed.empty()));
    }
    // Only the root folder carries the entry ids of the special folders, and only of those that
    // were set.
    if (&f == &store.root()) {
        const std::pair<Special, uint16_t> rootIds[] = {
            {Special::Calendar, 0x36D0}, {Special::Contacts, 0x36D1}, {Special::Journal, 0x36D2},
            {Special::Notes, 0x36D3},    {Special::Tasks, 0x36D4},    {Special::Drafts, 0x36D7}};
        for (const auto &[which, id] : rootIds) {
            auto it = store.special_.find(which);
            if (it != store.special_.end())
                setIfAbsent(props, rawBinary(id, store.entryIdOf(it->second)));
        }
    }
    std::vector<SubnodeRecord> subs;
    uint32_t ltp = 0x100;
    ObjectRef pc = writePc(props, &subs, &ltp);
    // The root is its own parent.
    ndb.addNode(f.nid, pc.bidData, ndb.writeSubnodes(subs), f.parent ? f.parent->nid : f.nid);

    // Children first, so that their message counts are known.
    for (Folder *child : f.children)
        writeFolder(*child);

    std::vector<TcRow> rows;
    // A copy, so that the folders listed in addition do not become real children.
    std::vector<Folder *> listed = f.children;
    listed.insert(listed.end(), f.alsoListed.begin(), f.alsoListed.end());
    for (Folder *c : listed) {
        // The row repeats the child's own properties under its nid; the counts are added only
        // where the child does not set them.
        TcRow r{c->nid, resolveAll(c->props)};
        if (c->derivedProps) {
            const StreamedFolder &cs = streamed[c->nid];
            setIfAbsent(r.cells, rawLong(0x3602, cs.count));
            setIfAbsent(r.cells, rawLong(0x3603, cs.unread));
            setIfAbsent(r.cells, rawBool(0x360A, !c->children.empty()));
        }
        rows.push_back(std::move(r));
    }
    ObjectRef h = writeTc(hierarchyCols, rows, f.extraHierarchyColumns);
    ndb.addNode(tableNid(f.nid, nidtype::HierarchyTable), h.bidData, h.bidSub, 0);

    // The list is reused for the associated messages, so the hierarchy rows must go first.
    rows.clear();
    for (auto &m : f.associated) {
        ObjectRef mr = writeMessage(*m);
        ndb.addNode(m->nid, mr.bidData, mr.bidSub, f.nid);
        rows.push_back({m->nid, resolveAll(m->props)});
    }
    ObjectRef a = writeTc(assocCols, rows);
    ndb.addNode(tableNid(f.nid, nidtype::AssocContentsTable), a.bidData, a.bidSub, 0);
}

// Writes the property node of the store itself: its key, its name and the entry ids of its main
// folders.
void StoreBuilder::writeStore()
{
    std::vector<RawProp> props;
    props.push_back(rawBinary(0x0FF9, Bytes(store.recordKey, store.recordKey + 16)));
    props.push_back(resolve(text(0x3001, store.displayName)));
    props.push_back(rawBinary(0x35E0, store.entryIdOf(store.ipmSubtree().nid)));
    props.push_back(rawBinary(0x35E7, store.entryIdOf(store.searchRoot().nid)));
    // Each special folder that is set adds its bit. With only the Deleted Items folder of a new
    // store the mask is 0x89; Drafts gets its entry id but adds no bit.
    uint32_t mask = 0x01 | 0x80;
    const std::pair<Special, std::pair<uint16_t, uint32_t>> ids[] = {{Special::Outbox, {0x35E2, 0x04}},
                                                                     {Special::DeletedItems, {0x35E3, 0x08}},
                                                                     {Special::SentItems, {0x35E4, 0x10}},
                                                                     {Special::Drafts, {0x36D7, 0}}};
    for (const auto &[which, idm] : ids) {
        auto it = store.special_.find(which);
        if (it != store.special_.end()) {
            props.push_back(rawBinary(idm.first, store.entryIdOf(it->second)));
            mask |= idm.second;
        }
    }
    props.push_back(rawLong(0x35DF, mask));
    props.push_back(rawLong(0x67FF, 0));
    // Properties set by the test replace the ones made here, whatever their type; if the test
    // gives an id twice, the later one stays.
    for (const Property &p : store.props) {
        RawProp r = resolve(p);
        props.erase(
            std::remove_if(props.begin(), props.end(), [&](const RawProp &q) { return q.id == r.id; }),
            props.end());
        props.push_back(std::move(r));
    }
    std::vector<SubnodeRecord> subs;
    uint32_t ltp = 0x100;
    ObjectRef pc = writePc(props, &subs, &ltp);
    ndb.addNode(nid::MessageStore, pc.bidData, ndb.writeSubnodes(subs), 0);
}

// Writes the table that ties named properties to their ids. It lists what namedId has given out so
// far, so it must run after all properties are resolved; an override replaces the whole content.
void StoreBuilder::writeNameMap()
{
    std::vector<RawProp> props;
    if (store.nameMapOverride) {
        props = *store.nameMapOverride;
    } else {
        std::vector<Guid> guidList;
        Bytes entries, strings;
        std::vector<Bytes> buckets(251);
        for (size_t i = 0; i < store.names_.size(); ++i) {
            const NamedKey &k = store.names_[i];
            // Two well-known sets have fixed indexes and are not listed. The others count from 3
            // in order of first use, so index 3 is the first entry of guidList.
            uint16_t gi;
            if (k.guid == guids::PS_MAPI)
                gi = 1;
            else if (k.guid == guids::PS_PUBLIC_STRINGS)
                gi = 2;
            else {
                auto it = std::find(guidList.begin(), guidList.end(), k.guid);
                if (it == guidList.end()) {
                    guidList.push_back(k.guid);
                    it = guidList.end() - 1;
                }
                gi = uint16_t(3 + (it - guidList.begin()));
            }
            // The low bit tells string names from numeric ones: index 3 gives 7 for a string and 6
            // for a number.
            const uint16_t guidField = uint16_t((gi << 1) | (k.isString ? 1 : 0));
            uint32_t propId, hashKey;
            if (k.isString) {
                const Bytes s = utf16le(k.name);
                // The entry points at the length field of its string, so the offset is taken
                // before anything is appended.
                propId = uint32_t(strings.size());
                hashKey = crc32(s.data(), s.size());
                append32(strings, uint32_t(s.size()));
                appendBytes(strings, s);
                // Padding keeps each string on a multiple of 4 and is not in the length: "abc"
                // takes 4 + 6 bytes and 2 of padding, so the next starts at 12.
                while (strings.size() % 4)
                    strings.push_back(0);
            } else {
                propId = k.lid;
                hashKey = k.lid;
            }
            append32(entries, propId);
            append16(entries, guidField);
            // The position is what a reader adds to 0x8000 to get the property id.
            append16(entries, uint16_t(i));
            // Number 300 with guid field 6 gives 298, and 298 modulo 251 is bucket 47, stored as
            // property 0x102F.
            Bytes &b = buckets[(hashKey ^ guidField) % 251];
            // The bucket holds the hash where the entry stream holds the string offset; for
            // numeric names both are the number itself.
            append32(b, hashKey);
            append16(b, guidField);
            append16(b, uint16_t(i));
        }
        Bytes guidStream;
        for (const Guid &g : guidList)
            guidStream.insert(guidStream.end(), g.b, g.b + 16);
        props.push_back(rawLong(0x0001, 251));
        props.push_back(rawBinary(0x0002, guidStream));
        props.push_back(rawBinary(0x0003, entries));
        props.push_back(rawBinary(0x0004, strings));
        // Every bucket is written, the empty ones too.
        for (uint16_t i = 0; i < 251; ++i)
            props.push_back(rawBinary(uint16_t(0x1000 + i), buckets[i]));
    }
    std::vector<SubnodeRecord> subs;
    uint32_t ltp = 0x100;
    ObjectRef pc = writePc(props, &subs, &ltp);
    ndb.addNode(nid::NameToIdMap, pc.bidData, ndb.writeSubnodes(subs), 0);
}

// Tables without rows, which carry just the column lists. With no cells to look at, columnsFor
// keeps the default types.
void StoreBuilder::writeTemplates()
{
    auto tmpl = [&](uint32_t n, const std::vector<ColSpec> &cols) {
        ObjectRef t = writeTc(cols, {});
        ndb.addNode(n, t.bidData, t.bidSub, 0);
    };
    tmpl(nid::HierarchyTableTemplate, hierarchyCols);
    tmpl(nid::ContentsTableTemplate, contentsCols);
    tmpl(nid::AssocContentsTableTemplate, assocCols);
    tmpl(nid::SearchContentsTableTemplate, contentsCols);
    tmpl(nid::AttachmentTable, attachmentCols);
    tmpl(nid::RecipientTable, recipientCols);
    // Block ids of 0 make a node that has neither data nor subnodes.
    ndb.addNode(nid::SearchManagementQueue, 0, 0, 0);
    const uint8_t zero[4] = {};
    ndb.addNode(nid::SearchActivityList, ndb.writeBlock(zero, 4, false), 0, 0);
}

// Fills the default columns of each kind of table. Text is listed as Unicode here, and columnsFor
// changes it to the 8-bit type when the layout asks for that.
void StoreBuilder::init()
{
    hierarchyCols = {{0x3001, pt::Unicode},
                     {0x3602, pt::Long},
                     {0x3603, pt::Long},
                     {0x360A, pt::Boolean},
                     {0x3613, pt::Unicode}};
    // This list also decides which cells streamMessage keeps. A column added here reaches streamed
    // rows without further change.
    contentsCols = {{0x0017, pt::Long},    {0x001A, pt::Unicode}, {0x0036, pt::Long},
                    {0x0037, pt::Unicode}, {0x0039, pt::SysTime}, {0x0042, pt::Unicode},
                    {0x0057, pt::Boolean}, {0x0058, pt::Boolean}, {0x0070, pt::Unicode},
                    {0x0071, pt::Binary},  {0x0E02, pt::Unicode}, {0x0E03, pt::Unicode},
                    {0x0E04, pt::Unicode}, {0x0E06, pt::SysTime}, {0x0E07, pt::Long},
                    {0x0E08, pt::Long},    {0x0E17, pt::Long},    {0x3008, pt::SysTime}};
    assocCols = {{0x001A, pt::Unicode},
                 {0x0E07, pt::Long},
                 {0x0E08, pt::Long},
                 {0x3001, pt::Unicode},
                 {0x3008, pt::SysTime}};
    recipientCols = {{0x0C15, pt::Long},    {0x0E0F, pt::Boolean}, {0x0FF9, pt::Binary},
                     {0x0FFE, pt::Long},    {0x0FFF, pt::Binary},  {0x3001, pt::Unicode},
                     {0x3002, pt::Unicode}, {0x3003, pt::Unicode}, {0x300B, pt::Binary},
                     {0x3900, pt::Long},    {0x39FE, pt::Unicode}, {0x39FF, pt::Unicode},
                     {0x3A40, pt::Boolean}};
    attachmentCols = {{0x0E20, pt::Long},
                      {0x3704, pt::Unicode},
                      {0x3705, pt::Long},
                      {0x3707, pt::Unicode},
                      {0x370B, pt::Long}};
}

void StoreBuilder::run()
{
    // Folders and messages first: they register the names the map lists.
    writeFolder(store.root());
    // Store properties may be named too, so this also has to come before the name map.
    writeStore();
    // Without the map, named properties still keep their ids; only the table that explains them is
    // absent.
    if (knobs.writeNameMap)
        writeNameMap();
    writeTemplates();
}

// The block-layer options that the knobs choose.
static NdbOptions ndbOptions(const Knobs &knobs)
{
    NdbOptions opt;
    opt.layout = knobs.layout;
    opt.wVer = knobs.wVer;
    opt.crypt = knobs.crypt;
    opt.btreeEntries = knobs.btreeEntries;
    opt.blockSize = knobs.blockSize;
    opt.xblockEntries = knobs.xblockEntries;
    opt.subnodeEntries = knobs.subnodeEntries;
    return opt;
}

// Writes the whole store to memory and returns the bytes together with an index of blocks and
// nodes, which the Image methods use to find what they read or patch.
Image Store::build(const Knobs &knobs)
{
    MemorySink sink;
    NdbWriter w(sink, ndbOptions(knobs));
    StoreBuilder b(*this, w, knobs);
    b.init();
    b.run();
    // Nodes are dropped after all have been added but before finish(), so that the node tree is
    // made without them.
    for (uint32_t n : knobs.omitNodes)
        w.removeNode(n);
    w.finish();
    Image img;
    // The bytes are moved out only after finish(), when nothing more is written to the sink.
    img.bytes = std::move(sink.bytes);
    img.knobs = knobs;
    // Bit 1 of a block id marks an internal block, one that holds references and is stored without
    // encoding.
    for (const BlockRecord &r : w.blocks())
        img.blocks.push_back({r.bid, r.ib, r.cb, (r.bid & 2) != 0});
    // Image::block searches by halves and needs this order.
    std::sort(img.blocks.begin(), img.blocks.end(),
              [](const BlockInfo &a, const BlockInfo &b) { return a.bid < b.bid; });
    img.nodes = w.nodes();
    img.nbtRoot = w.nbtRoot();
    img.bbtRoot = w.bbtRoot();
    return img;
}

bool Store::writeFile(const std::string &path, const Knobs &knobs)
{
    return build(knobs).writeFile(path);
}

// ---------------------------------------------------------------------------------------------
// Streaming

struct StreamWriter::Impl {
    // The columns are set up at once, so streaming can begin right after construction.
    Impl(Store &s, const std::string &path, const Knobs &k)
        : sink(path), ndb(sink, ndbOptions(k)), builder(s, ndb, k)
    {
        builder.init();
    }
    // The order of these members matters: the writer is built on the sink and the builder on the
    // writer, and they are destroyed in reverse.
    FileSink sink;
    NdbWriter ndb;
    StoreBuilder builder;
    bool finished = false;
};

StreamWriter::StreamWriter(Store &store, const std::string &path, const Knobs &knobs)
    : d_(std::make_unique<Impl>(store, path, knobs))
{
}

// Defined here because unique_ptr needs the complete Impl to destroy it. It does not finish the
// file; the caller must call finish().
StreamWriter::~StreamWriter() = default;

void StreamWriter::write(Folder &f, Message &m)
{
    d_->builder.streamMessage(f, m);
}
void StreamWriter::closeFolder(Folder &f)
{
    d_->builder.closeFolder(f);
}
uint64_t StreamWriter::bytesWritten() const
{
    return d_->ndb.cursor();
}

// Writes the folders, tables and store data still missing, then closes the structure. Further
// calls only report the state of the sink.
bool StreamWriter::finish()
{
    if (!d_->finished) {
        // Set before the work, so that a call after an exception does not write everything a
        // second time.
        d_->finished = true;
        d_->builder.run();
        d_->ndb.finish();
        d_->sink.flush();
    }
    return d_->sink.ok();
}

// ---------------------------------------------------------------------------------------------
// Image

const BlockInfo *Image::block(uint64_t bid) const
{
    // Bit 0 is not part of a block's identity here, so 0x105 finds block 0x104. An unknown id
    // gives null.
    bid &= ~uint64_t(1);
    auto it = std::lower_bound(blocks.begin(), blocks.end(), bid,
                               [](const BlockInfo &b, uint64_t v) { return b.bid < v; });
    return it != blocks.end() && it->bid == bid ? &*it : nullptr;
}

const NodeRecord *Image::node(uint32_t n) const
{
    for (const NodeRecord &r : nodes)
        if (r.nid == n)
            return &r;
    return nullptr;
}

// A copy of the bytes as they are in the file, still encoded and without padding or trailer.
Bytes Image::blockStored(uint64_t bid) const
{
    const BlockInfo *b = block(bid);
    if (!b)
        throw std::out_of_range("no such block");
    return Bytes(bytes.begin() + long(b->ib), bytes.begin() + long(b->ib + b->cb));
}

Bytes Image::blockData(uint64_t bid) const
{
    Bytes d = blockStored(bid);
    const BlockInfo *b = block(bid);
    // The decoding depends on the block's own id, not on the argument, which may have bit 0 set.
    // Internal blocks are returned as stored.
    if (!b->internal)
        cryptData(d.data(), d.size(), knobs.crypt, uint32_t(b->bid), false);
    return d;
}

// Lists the blocks that hold a node's bytes, in order. A plain data block stands for itself; a
// block of references is followed down to its leaves.
std::vector<uint64_t> Image::dataBlocks(uint64_t bid) const
{
    const BlockInfo *b = block(bid);
    if (!b)
        throw std::out_of_range("no such block");
    if (!b->internal)
        return {b->bid};
    const Bytes d = blockStored(bid);
    const uint32_t bs = knobs.layout == Layout::Unicode ? 8 : 4;
    // The count is at byte 2 and the references start at byte 8 in both layouts; just their width
    // differs.
    const uint16_t n = get16(d.data() + 2);
    std::vector<uint64_t> out;
    for (uint16_t i = 0; i < n; ++i) {
        const uint8_t *p = d.data() + 8 + i * bs;
        const uint64_t child = bs == 8 ? get64(p) : get32(p);
        // Level 2 refers to further reference blocks, any other level to the data blocks
        // themselves.
        if (d[1] == 2) {
            auto sub = dataBlocks(child);
            out.insert(out.end(), sub.begin(), sub.end());
        } else {
            out.push_back(child);
        }
    }
    return out;
}

Bytes Image::data(uint64_t bid) const
{
    Bytes out;
    for (uint64_t b : dataBlocks(bid))
        appendBytes(out, blockData(b));
    return out;
}

// Reads one subnode tree into a flat list; an id of 0 means there is none. The trees that the
// listed subnodes have of their own are not entered.
std::vector<SubnodeRecord> Image::subnodes(uint64_t bidSub) const
{
    std::vector<SubnodeRecord> out;
    if (!bidSub)
        return out;
    const Bytes d = blockStored(bidSub);
    const bool u = knobs.layout == Layout::Unicode;
    const uint32_t bs = u ? 8 : 4, hdr = u ? 8 : 4;
    const uint16_t n = get16(d.data() + 2);
    auto rd = [&](const uint8_t *p) { return bs == 8 ? get64(p) : uint64_t(get32(p)); };
    for (uint16_t i = 0; i < n; ++i) {
        if (d[1] == 0) {
            // A leaf record is three fields of equal width: 24 bytes in the Unicode layout, 12
            // otherwise. The nid takes a full field, of which the low 32 bits are kept.
            const uint8_t *p = d.data() + hdr + i * 3 * bs;
            out.push_back({uint32_t(rd(p)), rd(p + bs), rd(p + 2 * bs)});
        } else {
            // Upper levels have two fields, and the second is the block to go down into.
            const uint8_t *p = d.data() + hdr + i * 2 * bs;
            auto sub = subnodes(rd(p + bs));
            out.insert(out.end(), sub.begin(), sub.end());
        }
    }
    return out;
}

// The result points into a cache that the next call on the same thread replaces, so use or copy it
// before asking for another subnode.
const SubnodeRecord *Image::subnode(uint32_t n, uint32_t subNid) const
{
    static thread_local std::vector<SubnodeRecord> cache;
    const NodeRecord *r = node(n);
    if (!r)
        return nullptr;
    cache = subnodes(r->bidSub);
    for (const SubnodeRecord &s : cache)
        if (s.nid == subNid)
            return &s;
    return nullptr;
}

// Overwrites raw file bytes at an absolute offset and grows the image with zeros if needed. No
// encoding or CRC is looked after.
void Image::patch(uint64_t offset, const Bytes &b)
{
    if (bytes.size() < offset + b.size())
        bytes.resize(offset + b.size());
    std::copy(b.begin(), b.end(), bytes.begin() + long(offset));
}

uint64_t Image::trailerOffset(uint64_t bid) const
{
    const BlockInfo *b = block(bid);
    if (!b)
        throw std::out_of_range("no such block");
    const uint32_t tr = knobs.layout == Layout::Unicode ? 16 : 12;
    // Data and trailer together fill a multiple of 64 bytes, with the trailer at the very end. In
    // the Unicode layout 100 bytes of data take 128, which puts the trailer at 112.
    return b->ib + (uint64_t(b->cb) + tr + 63) / 64 * 64 - tr;
}

uint32_t Image::blockCrc(uint64_t bid) const
{
    // The CRC sits at a different place in the trailer in each layout; setBlockCrc uses the same
    // rule.
    const uint64_t t = trailerOffset(bid) + (knobs.layout == Layout::Unicode ? 4 : 8);
    return get32(bytes.data() + t);
}

void Image::setBlockCrc(uint64_t bid, uint32_t crc)
{
    const uint64_t t = trailerOffset(bid) + (knobs.layout == Layout::Unicode ? 4 : 8);
    put32(bytes.data() + t, crc);
}

// The CRC covers the bytes as stored, so it must be computed after any encoding.
void Image::fixBlockCrc(uint64_t bid)
{
    const Bytes d = blockStored(bid);
    setBlockCrc(bid, crc32(d.data(), d.size()));
}

// Changes decoded bytes and encodes the block again. Without fixCrc the old CRC stays, which gives
// a test a block whose CRC does not match.
void Image::patchBlock(uint64_t bid, uint32_t at, const Bytes &b, bool fixCrc)
{
    const BlockInfo *info = block(bid);
    // A patch may replace bytes but cannot make the block longer.
    if (!info || at + b.size() > info->cb)
        throw std::out_of_range("patch outside the block");
    Bytes d = blockData(bid);
    std::copy(b.begin(), b.end(), d.begin() + at);
    if (!info->internal)
        cryptData(d.data(), d.size(), knobs.crypt, uint32_t(info->bid), true);
    std::copy(d.begin(), d.end(), bytes.begin() + long(info->ib));
    if (fixCrc)
        fixBlockCrc(bid);
}

// Treats the blocks of a node as one run of bytes and splits the patch where it crosses them. With
// two blocks of 100 bytes, 10 bytes at 95 put 5 at the end of the first and 5 at the start of the
// second.
static void patchStream(Image &img, uint64_t bidData, uint64_t at, const Bytes &b, bool fixCrc)
{
    uint64_t pos = 0;
    size_t done = 0;
    for (uint64_t leaf : img.dataBlocks(bidData)) {
        const BlockInfo *info = img.block(leaf);
        const uint64_t end = pos + info->cb;
        if (done < b.size() && at + done < end && at + done >= pos) {
            const uint32_t off = uint32_t(at + done - pos);
            const size_t n = std::min<size_t>(b.size() - done, info->cb - off);
            img.patchBlock(leaf, off, Bytes(b.begin() + long(done), b.begin() + long(done + n)), fixCrc);
            done += n;
        }
        pos = end;
    }
    // Bytes left over mean that the patch runs past the end of the data.
    if (done < b.size())
        throw std::out_of_range("patch outside the node data");
}

// The offset counts in the node's decoded data, not in the file.
void Image::patchNode(uint32_t n, uint64_t at, const Bytes &b, bool fixCrc)
{
    const NodeRecord *r = node(n);
    if (!r)
        throw std::out_of_range("no such node");
    patchStream(*this, r->bidData, at, b, fixCrc);
}

void Image::patchSubnode(uint32_t n, uint32_t subNid, uint64_t at, const Bytes &b, bool fixCrc)
{
    const SubnodeRecord *s = subnode(n, subNid);
    if (!s)
        throw std::out_of_range("no such subnode");
    patchStream(*this, s->bidData, at, b, fixCrc);
}

void Image::fixHeaderCrc()
{
    // Both sums start at byte 8, so the field written here is in neither of them. The second
    // covers the bytes up to 524, where it is stored itself.
    put32(bytes.data() + 4, crc32(bytes.data() + 8, 471));
    if (knobs.layout == Layout::Unicode)
        put32(bytes.data() + 524, crc32(bytes.data() + 8, 516));
}

// An existing file is replaced. If it cannot be opened the write does nothing and the result is
// false.
bool Image::writeFile(const std::string &path) const
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char *>(bytes.data()), std::streamsize(bytes.size()));
    return bool(out);
}

} // namespace pstfixture
