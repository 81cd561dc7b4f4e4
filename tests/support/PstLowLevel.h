// PstLowLevel.h: the building blocks of the PST fixture writer.
//
// The node database (NDB): blocks with trailers, data trees (XBLOCK/XXBLOCK), subnode trees
// (SLBLOCK/SIBLOCK), the node and block B-trees, the allocation maps and the header. The lists
// and tables (LTP): heap-on-node, BTH, property contexts and table contexts. The writer of the
// logical store (PstFixture.h) and the large-file generator (tools/pstgen) are built on these.
//
// All multi-byte values are little-endian. Blocks are written as they are produced through a
// Sink (memory or file), so that a large file can be streamed; the B-trees and maps are written
// by NdbWriter::finish() from compact arrays.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace pstfixture
{

using Bytes = std::vector<uint8_t>;

// ---------------------------------------------------------------------------------------------
// Format constants

enum class Layout : uint8_t { Unicode, Ansi };
enum class Crypt : uint8_t { None = 0, Permute = 1, Cyclic = 2 };

namespace nidtype
{
inline constexpr uint32_t Hid = 0x00, Internal = 0x01, NormalFolder = 0x02, SearchFolder = 0x03,
                          NormalMessage = 0x04, Attachment = 0x05, SearchUpdateQueue = 0x06,
                          SearchCriteria = 0x07, AssocMessage = 0x08, ContentsTableIndex = 0x0A,
                          ReceiveFolderTable = 0x0B, OutgoingQueueTable = 0x0C, HierarchyTable = 0x0D,
                          ContentsTable = 0x0E, AssocContentsTable = 0x0F, SearchContentsTable = 0x10,
                          AttachmentTable = 0x11, RecipientTable = 0x12, SearchTableIndex = 0x13, Ltp = 0x1F;
}

// Node IDs every store carries.
namespace nid
{
inline constexpr uint32_t MessageStore = 0x21, NameToIdMap = 0x61, NormalFolderTemplate = 0xA1,
                          SearchFolderTemplate = 0xC1, RootFolder = 0x122, SearchManagementQueue = 0x1E1,
                          SearchActivityList = 0x201, HierarchyTableTemplate = 0x60D,
                          ContentsTableTemplate = 0x60E, AssocContentsTableTemplate = 0x60F,
                          SearchContentsTableTemplate = 0x610, ReceiveFolderTable = 0x62B,
                          OutgoingQueueTable = 0x64C, AttachmentTable = 0x671, RecipientTable = 0x692;
}

inline constexpr uint32_t makeNid(uint32_t type, uint32_t index)
{
    return (index << 5) | (type & 0x1F);
}
inline constexpr uint32_t nidType(uint32_t n)
{
    return n & 0x1F;
}
inline constexpr uint32_t nidIndex(uint32_t n)
{
    return n >> 5;
}
// The hierarchy (0x0D), contents (0x0E) and associated contents (0x0F) tables of a folder.
inline constexpr uint32_t tableNid(uint32_t folderNid, uint32_t type)
{
    return (folderNid & ~0x1Fu) | type;
}

// Page types.
inline constexpr uint8_t ptypeBBT = 0x80, ptypeNBT = 0x81, ptypeFMap = 0x82, ptypePMap = 0x83,
                         ptypeAMap = 0x84, ptypeFPMap = 0x85, ptypeDL = 0x86;

// Heap client signatures.
inline constexpr uint8_t bTypeTC = 0x7C, bTypeBTH = 0xB5, bTypePC = 0xBC;

// Largest heap allocation; bigger values go into subnodes.
inline constexpr uint32_t kMaxHeapAlloc = 3580;

// Property types.
namespace pt
{
inline constexpr uint16_t Unspecified = 0x0000, Null = 0x0001, Short = 0x0002, Long = 0x0003, Float = 0x0004,
                          Double = 0x0005, Currency = 0x0006, AppTime = 0x0007, Error = 0x000A,
                          Boolean = 0x000B, Object = 0x000D, I8 = 0x0014, String8 = 0x001E, Unicode = 0x001F,
                          SysTime = 0x0040, Clsid = 0x0048, SvrEid = 0x00FB, SRestrict = 0x00FD,
                          Actions = 0x00FE, Binary = 0x0102, MvShort = 0x1002, MvLong = 0x1003,
                          MvFloat = 0x1004, MvDouble = 0x1005, MvCurrency = 0x1006, MvAppTime = 0x1007,
                          MvI8 = 0x1014, MvString8 = 0x101E, MvUnicode = 0x101F, MvSysTime = 0x1040,
                          MvClsid = 0x1048, MvBinary = 0x1102;
}

// Size of a fixed-size property type's value, 0 for variable-size types.
uint32_t fixedTypeSize(uint16_t type);
// True for types whose value fits in a property context record (at most 4 bytes).
bool isInlineType(uint16_t type);

struct LayoutInfo {
    Layout layout;
    bool unicode() const { return layout == Layout::Unicode; }
    uint32_t bidSize() const { return unicode() ? 8 : 4; }
    uint32_t blockTrailer() const { return unicode() ? 16 : 12; }
    uint32_t pageTrailer() const { return unicode() ? 16 : 12; }
    uint32_t maxBlockData() const { return 8192 - blockTrailer(); }
    uint32_t btEntriesBytes() const { return unicode() ? 488 : 496; }
    uint32_t nbtLeafEntry() const { return unicode() ? 32 : 16; }
    uint32_t bbtLeafEntry() const { return unicode() ? 24 : 12; }
    uint32_t btBranchEntry() const { return unicode() ? 24 : 12; }
    uint32_t headerSize() const { return unicode() ? 564 : 512; }
};

// ---------------------------------------------------------------------------------------------
// Checksums and encodings

// The 768-byte substitution table (three 256-byte tables R, S, I).
extern const uint8_t kCryptTable[768];
// CRC-32 as the format computes it: reflected polynomial 0xEDB88320, start value `crc`, no
// final inversion.
uint32_t crc32(const uint8_t *data, size_t len, uint32_t crc = 0);
// Block signature from its file offset and BID.
uint16_t computeSig(uint64_t ib, uint64_t bid);
// Encode (encode=true) or decode data in place with the given method; key is the low 32 bits
// of the block's BID (used by the cyclic method only).
void cryptData(uint8_t *data, size_t len, Crypt method, uint32_t key, bool encode);

// Little-endian helpers.
void put16(uint8_t *p, uint16_t v);
void put32(uint8_t *p, uint32_t v);
void put64(uint8_t *p, uint64_t v);
uint16_t get16(const uint8_t *p);
uint32_t get32(const uint8_t *p);
uint64_t get64(const uint8_t *p);
void append16(Bytes &b, uint16_t v);
void append32(Bytes &b, uint32_t v);
void append64(Bytes &b, uint64_t v);
void appendBytes(Bytes &b, const Bytes &v);

// UTF-8 to UTF-16LE bytes (no terminator); to 8-bit (Latin-1, '?' for others).
Bytes utf16le(std::string_view utf8);
Bytes latin1(std::string_view utf8);

// ---------------------------------------------------------------------------------------------
// Output sinks

class Sink
{
public:
    virtual ~Sink() = default;
    virtual void write(uint64_t offset, const uint8_t *data, size_t len) = 0;
    virtual void read(uint64_t offset, uint8_t *data, size_t len) = 0;
    virtual bool ok() const { return true; }
};

class MemorySink : public Sink
{
public:
    void write(uint64_t offset, const uint8_t *data, size_t len) override;
    void read(uint64_t offset, uint8_t *data, size_t len) override;
    Bytes bytes;
};

class FileSink : public Sink
{
public:
    explicit FileSink(const std::string &path);
    ~FileSink() override;
    void write(uint64_t offset, const uint8_t *data, size_t len) override;
    void read(uint64_t offset, uint8_t *data, size_t len) override;
    bool ok() const override { return fd_ >= 0 && !failed_; }
    void truncate(uint64_t size);
    void flush();

private:
    void rawWrite(uint64_t offset, const uint8_t *data, size_t len);
    int fd_ = -1;
    bool failed_ = false;
    Bytes buf_; // sequential writes are gathered here
    uint64_t bufStart_ = 0;
};

// ---------------------------------------------------------------------------------------------
// NDB writer

struct BlockRecord { // one BBT entry
    uint64_t bid;
    uint64_t ib;
    uint16_t cb;
    uint16_t cRef;
};
struct NodeRecord { // one NBT entry
    uint32_t nid;
    uint32_t nidParent;
    uint64_t bidData;
    uint64_t bidSub;
};
struct SubnodeRecord { // one SLBLOCK entry
    uint32_t nid;
    uint64_t bidData;
    uint64_t bidSub;
};

struct NdbOptions {
    Layout layout = Layout::Unicode;
    uint16_t wVer = 0; // 0: 23 for Unicode, 14 for ANSI
    Crypt crypt = Crypt::Permute;
    uint32_t btreeEntries = 0;   // entries per NBT/BBT page, 0 = as many as fit
    uint32_t blockSize = 0;      // data bytes per data block, 0 = as many as fit (8176/8180)
    uint32_t xblockEntries = 0;  // BIDs per XBLOCK/XXBLOCK, 0 = as many as fit
    uint32_t subnodeEntries = 0; // entries per SLBLOCK/SIBLOCK, 0 = as many as fit
};

class NdbWriter
{
public:
    NdbWriter(Sink &sink, const NdbOptions &options);

    const LayoutInfo &layout() const { return li_; }
    const NdbOptions &options() const { return opt_; }

    // One data block (encoded with the file's method) or internal block (never encoded).
    uint64_t writeBlock(const uint8_t *data, size_t len, bool internal);
    uint64_t writeBlock(const Bytes &data, bool internal)
    {
        return writeBlock(data.data(), data.size(), internal);
    }
    // A data stream: one block, or an XBLOCK/XXBLOCK tree over blocks of the configured size.
    uint64_t writeData(const uint8_t *data, size_t len);
    uint64_t writeData(const Bytes &data) { return writeData(data.data(), data.size()); }
    // A data tree over data blocks whose contents are given (heap pages, row-matrix blocks).
    uint64_t writeDataBlocks(const std::vector<Bytes> &blocks);
    // A subnode tree (SLBLOCK, or SIBLOCK over SLBLOCKs); entries need not be sorted. 0 if empty.
    uint64_t writeSubnodes(std::vector<SubnodeRecord> entries);
    // A node of the node B-tree.
    void addNode(uint32_t nid, uint64_t bidData, uint64_t bidSub, uint32_t nidParent);
    // Adds references to a block already written (a data block shared by several nodes).
    void addRef(uint64_t bid);
    // Drops a node from the node B-tree (its blocks stay written).
    void removeNode(uint32_t nid);

    // Writes the B-trees, the allocation maps and the header. Returns the end of the file.
    uint64_t finish();

    // What was written (the BBT entries are kept anyway; blockInfo adds the internal flag).
    const std::vector<BlockRecord> &blocks() const { return bbt_; }
    const std::vector<NodeRecord> &nodes() const { return nbt_; }
    uint64_t nbtRoot() const { return nbtRoot_; }
    uint64_t bbtRoot() const { return bbtRoot_; }
    uint64_t fileEof() const { return eof_; }
    uint64_t cursor() const { return cursor_; }
    // Allocates an aligned region (skipping the map pages); exposed for tests.
    uint64_t allocate(uint64_t size, uint64_t align);
    // Header field: next index for each NID type (rgnid); defaults are set from the nodes.
    uint32_t rgnid[32] = {};
    uint32_t dwUnique = 1;

private:
public:
    uint64_t nextBid(bool internal);

private:
    void writePage(uint64_t ib, uint8_t *page, uint8_t ptype, uint64_t bid);
    void writeMaps();
    void writeHeader();

    Sink &sink_;
    NdbOptions opt_;
    LayoutInfo li_;
    uint64_t cursor_;
    uint64_t bidCounter_ = 1; // index of the next BID (blocks and pages share one sequence)
    std::vector<BlockRecord> bbt_;
    std::vector<NodeRecord> nbt_;
    std::vector<std::pair<uint64_t, uint64_t>> gaps_; // free regions (offset, length)
    uint64_t nbtRoot_ = 0, bbtRoot_ = 0, nbtRootBid_ = 0, bbtRootBid_ = 0;
    uint64_t eof_ = 0, amapLast_ = 0, amapFree_ = 0;
    bool finished_ = false;
};

// Map page positions: the AMap page of region n, and which other map pages follow it.
uint64_t amapOffset(uint64_t n);
inline constexpr uint64_t kAMapCoverage = 0x3E000; // bytes covered by one AMap page
uint64_t mapPagesAt(uint64_t n);                   // bytes of map pages at the start of region n (512..2048)

// ---------------------------------------------------------------------------------------------
// Heap-on-node

class Heap
{
public:
    Heap(uint8_t clientSig, uint32_t pageLimit);
    // Allocates a copy of data and returns its HID. Data must be at most kMaxHeapAlloc bytes.
    uint32_t alloc(const uint8_t *data, size_t len);
    uint32_t alloc(const Bytes &data) { return alloc(data.data(), data.size()); }
    void setUserRoot(uint32_t hid) { userRoot_ = hid; }
    std::vector<Bytes> pages() const; // serialized heap pages, one data block each
    size_t pageCount() const { return pages_.size(); }

private:
    struct Page {
        std::vector<Bytes> allocs;
        size_t used = 0; // bytes of allocations
    };
    size_t headerSize(size_t index) const;
    size_t pageBytes(size_t index, size_t extraAlloc, size_t extraCount) const;
    uint8_t clientSig_;
    uint32_t pageLimit_;
    uint32_t userRoot_ = 0;
    std::vector<Page> pages_;
};

// A BTH over sorted records (each cbKey + cbEnt bytes). fanout 0 = as many as fit in one
// allocation. Returns the HID of the BTH header.
uint32_t buildBth(Heap &heap, uint8_t cbKey, uint8_t cbEnt, const std::vector<Bytes> &records,
                  uint32_t fanout = 0);

// ---------------------------------------------------------------------------------------------
// Property contexts and table contexts

// Where a value goes.
enum class Placement : uint8_t { Auto, Heap, Subnode, EmptyHid };

// A property value as it is stored (strings already in their stored encoding).
struct RawProp {
    uint16_t id = 0;
    uint16_t type = 0;
    Bytes data;
    Placement placement = Placement::Auto;
    uint32_t tag() const { return (uint32_t(id) << 16) | type; }
};

// Context for the values of one node: its heap, the subnodes created for large values, and
// the writer that writes them.
struct NodeBuild {
    NodeBuild(NdbWriter &w, uint8_t clientSig, uint32_t heapPageLimit)
        : ndb(w), heap(clientSig, heapPageLimit)
    {
    }
    NdbWriter &ndb;
    Heap heap;
    std::vector<SubnodeRecord> *subnodes = nullptr; // where value subnodes go
    uint32_t *nextLtpIndex = nullptr;               // counter for value subnode NIDs
    Placement defaultPlacement = Placement::Auto;
    uint32_t bthFanout = 0;
    // Stores a variable value; returns its HNID (a HID, a subnode NID, or 0).
    uint32_t storeValue(const Bytes &data, Placement placement);
    // Writes the heap as the node's data; returns bidData.
    uint64_t writeHeap();
};

// Fills `nb` with a property context (props need not be sorted; ids must be unique).
void buildPc(NodeBuild &nb, const std::vector<RawProp> &props);

enum class RowOrder : uint8_t { AsGiven, Reverse, ById };
enum class MatrixPlacement : uint8_t { Auto, Heap, Subnode };

struct TcColumn {
    uint32_t tag;
};
struct TcRow {
    uint32_t rowId;
    std::vector<RawProp> cells; // matched to columns by tag; others ignored
};

// Fills `nb` with a table context. Columns PidTagLtpRowId and PidTagLtpRowVer are added.
void buildTc(NodeBuild &nb, std::vector<TcColumn> columns, const std::vector<TcRow> &rows, RowOrder order,
             MatrixPlacement matrix);

// Entry ID of an object in a store: 4 flag bytes, the store's record key, the NID.
Bytes entryId(const uint8_t recordKey[16], uint32_t nid);

} // namespace pstfixture
