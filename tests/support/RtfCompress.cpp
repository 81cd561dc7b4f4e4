// RtfCompress.cpp: the compressed RTF format (LZFu with its 4096-byte dictionary primed with
// a fixed RTF prefix, or the uncompressed MELA form).
#include "ItemKinds.h"

#include <cstring>

namespace pstfixture
{

namespace
{
// Both directions copy this text into the dictionary before the first token, so matches can point
// into it from the start. Changing one byte here would make the two functions disagree with any
// other reader of the format.
const char kPrebuf[] =
    "{\\rtf1\\ansi\\mac\\deff0\\deftab720{\\fonttbl;}{\\f0\\fnil \\froman \\fswiss \\fmodern \\fscript "
    "\\fdecor MS Sans SerifSymbolArialTimes New RomanCourier{\\colortbl\\red0\\green0\\blue0\r\n\\par "
    "\\pard\\plain\\f0\\fs20\\b\\i\\u\\tab\\tx";
// The terminating NUL is left out; this length is also the first write position.
constexpr uint32_t kPrebufLen = sizeof(kPrebuf) - 1; // 207
// Read as little-endian bytes the two values spell "LZFu" and "MELA".
constexpr uint32_t kLZFu = 0x75465A4C, kMELA = 0x414C454D;
} // namespace

// The 16-byte header is reserved first and filled last, since the compressed size and the CRC
// depend on the tokens.
Bytes compressRtf(std::string_view rtf, bool compress)
{
    Bytes out(16, 0);
    if (!compress) {
        out.resize(16 + rtf.size());
        // An empty view may hold a null pointer, which memcpy must not get even for zero bytes.
        if (!rtf.empty())
            std::memcpy(out.data() + 16, rtf.data(), rtf.size());
        // The size field leaves out its own four bytes: 5 bytes of text give 17 in a 21-byte
        // result.
        put32(out.data(), uint32_t(rtf.size() + 12));
        put32(out.data() + 4, uint32_t(rtf.size()));
        put32(out.data() + 8, kMELA);
        put32(out.data() + 12, 0);
        return out;
    }
    uint8_t dict[4096];
    std::memset(dict, 0, sizeof dict);
    std::memcpy(dict, kPrebuf, kPrebufLen);
    uint32_t wpos = kPrebufLen;
    // Hash chains over the dictionary ring: head[hash of two bytes] -> latest position,
    // prev[position] -> the position before it with the same hash. Links may be stale (the
    // ring wraps); every candidate is verified by comparing bytes.
    int16_t head[4096], prev[4096];
    // Filling with 0xFF makes each entry -1, which ends a chain.
    std::memset(head, 0xFF, sizeof head);
    std::memset(prev, 0xFF, sizeof prev);
    auto hash2 = [](uint8_t a, uint8_t b) { return ((a << 4) ^ b ^ (a >> 4)) & 0xFFF; };
    // A position is hashed with the byte after it, so it can be entered only once that next byte
    // is written. That is why the calls below run one behind the write position.
    auto remember = [&](uint32_t pos) {
        pos &= 0xFFF;
        const uint32_t h = hash2(dict[pos], dict[(pos + 1) & 0xFFF]);
        prev[pos] = head[h];
        head[h] = int16_t(pos);
    };
    for (uint32_t i = 0; i + 1 < kPrebufLen; ++i)
        remember(i);

    size_t ctrlPos = out.size();
    out.push_back(0);
    int bit = 0;
    // A new control byte is opened only when a further token needs it, so none is left over after
    // a full group of eight.
    auto nextToken = [&]() {
        if (bit == 8) {
            ctrlPos = out.size();
            out.push_back(0);
            bit = 0;
        }
    };
    size_t i = 0;
    while (i < rtf.size()) {
        nextToken();
        // Longest match of 2..17 bytes whose copy stays within bytes already in the dictionary
        // and whose offset is not the write position (that offset marks the end).
        uint32_t bestLen = 0, bestOff = 0;
        if (i + 1 < rtf.size()) {
            int32_t cand = head[hash2(uint8_t(rtf[i]), uint8_t(rtf[i + 1]))];
            // The limit of 16 steps also ends the walk if stale links form a loop.
            for (int steps = 0; cand >= 0 && steps < 16; ++steps, cand = prev[cand]) {
                if (uint32_t(cand) == (wpos & 0xFFF))
                    continue;
                // Distance back around the ring. A candidate 3 bytes back can match at most 3
                // bytes, so no copy reads what it is itself writing.
                const uint32_t dist = (wpos - cand) & 0xFFF;
                uint32_t len = 0;
                while (len < 17 && i + len < rtf.size() && len < dist &&
                       dict[(cand + len) & 0xFFF] == uint8_t(rtf[i + len]))
                    ++len;
                if (len >= 2 && len >= bestLen) { // equal length: the older position wins
                    bestLen = len;
                    bestOff = uint32_t(cand);
                }
            }
        }
        if (bestLen >= 2) {
            out[ctrlPos] |= uint8_t(1 << bit);
            // Twelve bits of offset, four of length less 2, high byte first: offset 0x0A5 with
            // length 4 gives 0x0A52.
            const uint16_t ref = uint16_t((bestOff << 4) | (bestLen - 2));
            out.push_back(uint8_t(ref >> 8));
            out.push_back(uint8_t(ref));
            for (uint32_t k = 0; k < bestLen; ++k) {
                dict[wpos & 0xFFF] = uint8_t(rtf[i + k]);
                remember((wpos - 1) & 0xFFF);
                ++wpos;
            }
            i += bestLen;
        } else {
            out.push_back(uint8_t(rtf[i]));
            dict[wpos & 0xFFF] = uint8_t(rtf[i]);
            remember((wpos - 1) & 0xFFF);
            ++wpos;
            ++i;
        }
        ++bit;
    }
    // End marker: a reference to the write position.
    nextToken();
    // For empty text the write position is still 207, so the marker is 0C F0 and the whole result
    // is 19 bytes.
    out[ctrlPos] |= uint8_t(1 << bit);
    const uint16_t ref = uint16_t((wpos & 0xFFF) << 4);
    out.push_back(uint8_t(ref >> 8));
    out.push_back(uint8_t(ref));
    put32(out.data(), uint32_t(out.size() - 4));
    put32(out.data() + 4, uint32_t(rtf.size()));
    put32(out.data() + 8, kLZFu);
    put32(out.data() + 12, crc32(out.data() + 16, out.size() - 16));
    return out;
}

// On false, rtf may already hold part of the text.
bool decompressRtf(const Bytes &data, std::string &rtf)
{
    rtf.clear();
    if (data.size() < 16)
        return false;
    const uint32_t compSize = get32(data.data()), rawSize = get32(data.data() + 4),
                   type = get32(data.data() + 8);
    // Less than 12 would put the end before the first token. The sum is made in 64 bits so that a
    // huge size cannot wrap; bytes after the stated size are ignored.
    if (compSize < 12 || uint64_t(compSize) + 4 > data.size())
        return false;
    const uint8_t *p = data.data() + 16, *end = data.data() + 4 + compSize;
    if (type == kMELA) {
        rtf.assign(reinterpret_cast<const char *>(p), std::min<size_t>(rawSize, size_t(end - p)));
        return true;
    }
    if (type != kLZFu || get32(data.data() + 12) != crc32(p, size_t(end - p)))
        return false;
    uint8_t dict[4096] = {};
    std::memcpy(dict, kPrebuf, kPrebufLen);
    uint32_t wpos = kPrebufLen;
    while (p < end) {
        const uint8_t ctrl = *p++;
        for (int b = 0; b < 8 && p < end; ++b) {
            if (ctrl & (1 << b)) {
                if (end - p < 2)
                    return false;
                const uint16_t ref = uint16_t((p[0] << 8) | p[1]);
                p += 2;
                const uint32_t off = ref >> 4, len = (ref & 0xF) + 2;
                if (off == (wpos & 0xFFF))
                    return rtf.size() == rawSize;
                // Copying byte by byte lets a reference overlap its own output: an offset one
                // behind the write position repeats the last byte.
                for (uint32_t k = 0; k < len; ++k) {
                    const uint8_t c = dict[(off + k) & 0xFFF];
                    dict[wpos++ & 0xFFF] = c;
                    rtf.push_back(char(c));
                }
            } else {
                dict[wpos++ & 0xFFF] = *p;
                rtf.push_back(char(*p++));
            }
        }
    }
    // Data that ends without a marker is accepted if the length agrees.
    return rtf.size() == rawSize;
}

} // namespace pstfixture
