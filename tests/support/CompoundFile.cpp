// CompoundFile.cpp: a small compound-file (version 3, 512-byte sectors) writer for OLE objects.
#include "ItemKinds.h"

#include <algorithm>
#include <stdexcept>

namespace pstfixture
{

namespace
{
// Lays out named byte streams as a compound file image in memory, and uses that to wrap a picture
// as the storage of an OLE object. Sizes are settled first: small streams are packed into the mini
// stream, each region gets its sector count, and the FAT size follows from the sum. Sector chains
// are then handed out in the order directory, mini FAT, mini stream, big streams. The bytes are
// appended after the header and FAT in that same order, and the sector numbers hold only while the
// two orders agree.
constexpr uint32_t kFree = 0xFFFFFFFF, kEnd = 0xFFFFFFFE, kFatSect = 0xFFFFFFFD, kNoStream = 0xFFFFFFFF;
constexpr uint32_t kSector = 512, kMini = 64, kCutoff = 4096;
// Rounds up, so 65 bytes in 64-byte units take (65 + 63) / 64 = 2 sectors, and 0 bytes take none.
uint32_t sectorsFor(size_t bytes, uint32_t unit)
{
    return uint32_t((bytes + unit - 1) / unit);
}
} // namespace

// Stream i of the caller's list is directory entry i + 1, after the root; sorting changes only how
// the entries are linked, not where they stand.
Bytes compoundFile(const std::vector<std::pair<std::string, Bytes>> &streams)
{
    // Directory order: root, then the streams sorted as the format compares names (length
    // first, then upper-cased text); they are chained through their right siblings.
    std::vector<size_t> order(streams.size());
    for (size_t i = 0; i < order.size(); ++i)
        order[i] = i;
    auto upper = [](std::string s) {
        for (char &c : s)
            c = char(std::toupper(static_cast<unsigned char>(c)));
        return s;
    };
    std::sort(order.begin(), order.end(), [&](size_t a, size_t b) {
        const Bytes na = utf16le(streams[a].first), nb = utf16le(streams[b].first);
        if (na.size() != nb.size())
            return na.size() < nb.size();
        return upper(streams[a].first) < upper(streams[b].first);
    });

    // Mini stream: streams below the cutoff, in 64-byte mini sectors.
    Bytes mini;
    std::vector<uint32_t> miniFat;
    std::vector<uint32_t> start(streams.size(), kEnd);
    for (size_t i = 0; i < streams.size(); ++i) {
        const Bytes &d = streams[i].second;
        if (d.empty() || d.size() >= kCutoff)
            continue;
        const uint32_t first = uint32_t(miniFat.size());
        const uint32_t n = sectorsFor(d.size(), kMini);
        // Links the stream's consecutive mini sectors: 150 bytes starting at mini sector 2 need
        // three, giving entries 3, 4 and kEnd.
        for (uint32_t k = 0; k < n; ++k)
            miniFat.push_back(k + 1 < n ? first + k + 1 : kEnd);
        start[i] = first;
        appendBytes(mini, d);
        // Padding to a whole mini sector keeps the next stream's first index, miniFat.size(), in
        // step with its byte offset in the mini stream.
        mini.resize(size_t(miniFat.size()) * kMini, 0);
    }
    const uint32_t dirSectors = sectorsFor((streams.size() + 1) * 128, kSector);
    const uint32_t miniFatSectors = sectorsFor(miniFat.size() * 4, kSector);
    const uint32_t miniStreamSectors = sectorsFor(mini.size(), kSector);
    uint32_t bigSectors = 0;
    for (const auto &s : streams)
        if (s.second.size() >= kCutoff)
            bigSectors += sectorsFor(s.second.size(), kSector);
    const uint32_t other = dirSectors + miniFatSectors + miniStreamSectors + bigSectors;
    uint32_t fatSectors = 1;
    // The FAT also has to describe its own sectors, so the count grows until it covers both. With
    // 127 other sectors one FAT sector's 128 entries suffice; with 128 others a second is needed.
    while (fatSectors * (kSector / 4) < fatSectors + other)
        ++fatSectors;
    // The header lists at most 109 FAT sectors, and no further list is written for more.
    if (fatSectors > 109)
        throw std::length_error("compound file too large");

    std::vector<uint32_t> fat(size_t(fatSectors) * (kSector / 4), kFree);
    uint32_t next = 0;
    for (uint32_t i = 0; i < fatSectors; ++i)
        fat[next++] = kFatSect;
    // Reserves the next n consecutive sectors and returns the first. With next at 1, chain(2) sets
    // fat[1] = 2 and fat[2] = kEnd and returns 1. An empty region takes no sector and starts at
    // kEnd.
    auto chain = [&](uint32_t n) {
        if (n == 0)
            return kEnd;
        const uint32_t first = next;
        for (uint32_t k = 0; k < n; ++k, ++next)
            fat[next] = k + 1 < n ? next + 1 : kEnd;
        return first;
    };
    const uint32_t dirStart = chain(dirSectors);
    const uint32_t miniFatStart = chain(miniFatSectors);
    const uint32_t miniStreamStart = chain(miniStreamSectors);
    for (size_t i = 0; i < streams.size(); ++i)
        if (streams[i].second.size() >= kCutoff)
            start[i] = chain(sectorsFor(streams[i].second.size(), kSector));

    // The header fills one sector of its own and is not counted: sector 0 begins at byte 512.
    Bytes out(kSector, 0);
    const uint8_t sig[8] = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};
    std::copy(sig, sig + 8, out.begin());
    put16(out.data() + 24, 0x003E);
    put16(out.data() + 26, 0x0003);
    put16(out.data() + 28, 0xFFFE);
    // Sector sizes are stored as powers of two: 9 and 6 must match kSector (512) and kMini (64).
    put16(out.data() + 30, 9);
    put16(out.data() + 32, 6);
    put32(out.data() + 44, fatSectors);
    put32(out.data() + 48, dirStart);
    put32(out.data() + 56, kCutoff);
    put32(out.data() + 60, miniFatSectors ? miniFatStart : kEnd);
    put32(out.data() + 64, miniFatSectors);
    put32(out.data() + 68, kEnd);
    put32(out.data() + 72, 0);
    // FAT sectors were handed out first, so FAT sector i is simply sector i.
    for (uint32_t i = 0; i < 109; ++i)
        put32(out.data() + 76 + 4 * i, i < fatSectors ? i : kFree);

    for (uint32_t v : fat)
        append32(out, v);
    // Directory.
    Bytes dir(size_t(dirSectors) * kSector, 0);
    auto entry = [&](size_t idx, const std::string &name, uint8_t type, uint32_t right, uint32_t child,
                     uint32_t first, uint32_t size) {
        uint8_t *e = dir.data() + idx * 128;
        Bytes n = utf16le(name);
        // The name field is 64 bytes: cutting at 62 leaves room for the terminator, which the
        // stored length counts. "\x01Ole" is 8 bytes and is stored as length 10.
        n.resize(std::min<size_t>(n.size(), 62));
        std::copy(n.begin(), n.end(), e);
        put16(e + 64, uint16_t(n.size() + 2));
        e[66] = type;
        e[67] = 1; // black
        put32(e + 68, kNoStream);
        put32(e + 72, right);
        put32(e + 76, child);
        put32(e + 116, first);
        put32(e + 120, size);
    };
    // Directory sectors hold four entries each. Leftover slots stay zero, thus unused, except for
    // their links, where 0 would point at the root.
    for (size_t i = streams.size() + 1; i < dirSectors * (kSector / 128); ++i) {
        uint8_t *e = dir.data() + i * 128;
        put32(e + 68, kNoStream);
        put32(e + 72, kNoStream);
        put32(e + 76, kNoStream);
    }
    // The root's start and size describe the mini stream, and its child is the first stream in
    // sorted order.
    entry(0, "Root Entry", 5, kNoStream, streams.empty() ? kNoStream : uint32_t(order[0] + 1),
          mini.empty() ? kEnd : miniStreamStart, uint32_t(mini.size()));
    for (size_t k = 0; k < order.size(); ++k) {
        const size_t i = order[k];
        const uint32_t right = k + 1 < order.size() ? uint32_t(order[k + 1] + 1) : kNoStream;
        // The start is a mini sector for a small stream and an ordinary sector for a big one; a
        // reader tells them apart by comparing the size with the cutoff.
        entry(i + 1, streams[i].first, 2, right, kNoStream, streams[i].second.empty() ? kEnd : start[i],
              uint32_t(streams[i].second.size()));
    }
    appendBytes(out, dir);
    // Mini FAT, mini stream, big streams.
    Bytes mf;
    for (uint32_t v : miniFat)
        append32(mf, v);
    // Filling with 0xFF makes each unused entry read as kFree.
    mf.resize(size_t(miniFatSectors) * kSector, 0xFF);
    appendBytes(out, mf);
    mini.resize(size_t(miniStreamSectors) * kSector, 0);
    appendBytes(out, mini);
    for (const auto &s : streams)
        if (s.second.size() >= kCutoff) {
            Bytes d = s.second;
            d.resize(size_t(sectorsFor(d.size(), kSector)) * kSector, 0);
            appendBytes(out, d);
        }
    return out;
}

// The fields before the picture take 40 bytes, so a picture of 4056 bytes or more brings its
// stream to the cutoff and into ordinary sectors, while a smaller one goes to the mini stream.
Bytes oleObject(const Bytes &picture, uint32_t clipboardFormat, uint32_t width, uint32_t height)
{
    Bytes ole;
    append32(ole, 0x02000001); // version
    append32(ole, 0);          // flags
    append32(ole, 0);          // link update option
    append32(ole, 0);          // reserved
    append32(ole, 0);          // moniker stream size
    Bytes pres;
    append32(pres, 0xFFFFFFFF); // standard clipboard format follows
    append32(pres, clipboardFormat);
    append32(pres, 4);          // target device size: none
    append32(pres, 1);          // aspect: content
    append32(pres, 0xFFFFFFFF); // lindex
    append32(pres, 2);          // advf
    append32(pres, 0);          // reserved
    append32(pres, width);
    append32(pres, height);
    append32(pres, uint32_t(picture.size()));
    appendBytes(pres, picture);
    return compoundFile({{"\x01Ole", ole}, {"\x02OlePres000", pres}});
}

} // namespace pstfixture
