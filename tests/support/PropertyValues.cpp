// PropertyValues.cpp: GUIDs, named keys, property factories and property lists.
#include "PstFixture.h"

#include <cctype>
#include <cstring>
#include <ctime>
#include <stdexcept>

namespace pstfixture
{

// Turns plain values into Property records whose data holds the bytes as stored, and keeps them in
// lists without duplicates. The factories pass through make, after le, leArray or mvVariable has
// encoded the value; adaptive text also keeps its UTF-8 source for the build. named swaps a
// property's id for a NamedKey, whose ordering PropertyList uses to recognise the same name.
// Guid::parse supplies the GUIDs for such keys: it skips every character that is no hex digit and
// throws unless exactly 32 remain.
Guid Guid::parse(std::string_view text)
{
    std::string hex;
    for (char c : text)
        if (std::isxdigit(static_cast<unsigned char>(c)))
            hex += c;
    if (hex.size() != 32)
        throw std::invalid_argument("bad GUID text");
    uint8_t raw[16];
    for (int i = 0; i < 16; ++i)
        raw[i] = uint8_t(std::stoi(hex.substr(size_t(i) * 2, 2), nullptr, 16));
    Guid g;
    // Data1 (4), Data2 (2), Data3 (2) little-endian; Data4 as is.
    g.b[0] = raw[3];
    g.b[1] = raw[2];
    g.b[2] = raw[1];
    g.b[3] = raw[0];
    g.b[4] = raw[5];
    g.b[5] = raw[4];
    g.b[6] = raw[7];
    g.b[7] = raw[6];
    std::memcpy(g.b + 8, raw + 8, 8);
    return g;
}

bool Guid::operator==(const Guid &o) const
{
    return std::memcmp(b, o.b, 16) == 0;
}
// Orders by stored bytes, not by the text form; it only has to be consistent, for use in keys.
bool Guid::operator<(const Guid &o) const
{
    return std::memcmp(b, o.b, 16) < 0;
}

namespace guids
{
// These are filled at start-up by running parse, so static objects in other source files must not
// rely on them while being initialised.
const Guid PS_MAPI = Guid::parse("{00020328-0000-0000-C000-000000000046}");
const Guid PS_PUBLIC_STRINGS = Guid::parse("{00020329-0000-0000-C000-000000000046}");
const Guid PSETID_Appointment = Guid::parse("{00062002-0000-0000-C000-000000000046}");
const Guid PSETID_Task = Guid::parse("{00062003-0000-0000-C000-000000000046}");
const Guid PSETID_Address = Guid::parse("{00062004-0000-0000-C000-000000000046}");
const Guid PSETID_Common = Guid::parse("{00062008-0000-0000-C000-000000000046}");
const Guid PSETID_Log = Guid::parse("{0006200A-0000-0000-C000-000000000046}");
const Guid PSETID_Note = Guid::parse("{0006200E-0000-0000-C000-000000000046}");
const Guid PS_INTERNET_HEADERS = Guid::parse("{00020386-0000-0000-C000-000000000046}");
const Guid PSETID_Meeting = Guid::parse("{6ED8DA90-450B-101B-98DA-00AA003F1305}");
} // namespace guids

// Orders by GUID, then numeric keys before string keys, then by the part in use; the other part is
// ignored. Names compare byte by byte, so case matters. Two keys are the same when neither is
// less.
bool NamedKey::operator<(const NamedKey &o) const
{
    if (!(guid == o.guid))
        return guid < o.guid;
    if (isString != o.isString)
        return isString < o.isString;
    if (isString)
        return name < o.name;
    return lid < o.lid;
}

namespace
{
Property make(uint16_t id, uint16_t type, Bytes data)
{
    Property p;
    p.id = id;
    p.type = type;
    p.data = std::move(data);
    return p;
}
// Copies the value's bytes as they lie in memory, which is little-endian only on a little-endian
// machine.
template <typename T> Bytes le(T v)
{
    Bytes b(sizeof(T));
    std::memcpy(b.data(), &v, sizeof(T));
    return b;
}
// Fixed-size items follow each other with no count in front: int16_t values 1 and 2 give 01 00 02
// 00. A reader gets the count from the length, and an empty list gives empty data.
template <typename T> Bytes leArray(const std::vector<T> &v)
{
    Bytes b;
    for (const T &x : v)
        appendBytes(b, le(x));
    return b;
}
} // namespace

// Sets data to UTF-16LE but also keeps the source, which an ANSI build needs to produce its own
// form.
Property text(uint16_t id, std::string_view utf8)
{
    Property p = make(id, pt::Unicode, utf16le(utf8));
    p.adaptive = true;
    p.text = {std::string(utf8)};
    return p;
}
Property unicode(uint16_t id, std::string_view utf8)
{
    return make(id, pt::Unicode, utf16le(utf8));
}
// Takes the bytes unchanged and adds no terminator.
Property string8(uint16_t id, std::string_view bytes)
{
    return make(id, pt::String8, Bytes(bytes.begin(), bytes.end()));
}
Property i16(uint16_t id, int16_t v)
{
    return make(id, pt::Short, le(v));
}
Property i32(uint16_t id, uint32_t v)
{
    return make(id, pt::Long, le(v));
}
Property f32(uint16_t id, float v)
{
    return make(id, pt::Float, le(v));
}
Property f64(uint16_t id, double v)
{
    return make(id, pt::Double, le(v));
}
Property currency(uint16_t id, int64_t v)
{
    return make(id, pt::Currency, le(v));
}
Property apptime(uint16_t id, double v)
{
    return make(id, pt::AppTime, le(v));
}
Property error(uint16_t id, uint32_t v)
{
    return make(id, pt::Error, le(v));
}
// Stored as one byte, 1 or 0.
Property boolean(uint16_t id, bool v)
{
    return make(id, pt::Boolean, Bytes{uint8_t(v ? 1 : 0)});
}
Property i64(uint16_t id, int64_t v)
{
    return make(id, pt::I8, le(v));
}
Property systime(uint16_t id, uint64_t ft)
{
    return make(id, pt::SysTime, le(ft));
}
Property clsid(uint16_t id, const Guid &g)
{
    return make(id, pt::Clsid, Bytes(g.b, g.b + 16));
}
Property binary(uint16_t id, Bytes v)
{
    return make(id, pt::Binary, std::move(v));
}
Property binary(uint16_t id, std::string_view v)
{
    return make(id, pt::Binary, Bytes(v.begin(), v.end()));
}
// Nothing is converted or checked against type, so a test can store data that does not match it.
Property raw(uint16_t id, uint16_t type, Bytes v)
{
    return make(id, type, std::move(v));
}
Property mvI16(uint16_t id, const std::vector<int16_t> &v)
{
    return make(id, pt::MvShort, leArray(v));
}
Property mvI32(uint16_t id, const std::vector<uint32_t> &v)
{
    return make(id, pt::MvLong, leArray(v));
}
Property mvF32(uint16_t id, const std::vector<float> &v)
{
    return make(id, pt::MvFloat, leArray(v));
}
Property mvF64(uint16_t id, const std::vector<double> &v)
{
    return make(id, pt::MvDouble, leArray(v));
}
Property mvCurrency(uint16_t id, const std::vector<int64_t> &v)
{
    return make(id, pt::MvCurrency, leArray(v));
}
Property mvApptime(uint16_t id, const std::vector<double> &v)
{
    return make(id, pt::MvAppTime, leArray(v));
}
Property mvI64(uint16_t id, const std::vector<int64_t> &v)
{
    return make(id, pt::MvI8, leArray(v));
}
Property mvSystime(uint16_t id, const std::vector<uint64_t> &v)
{
    return make(id, pt::MvSysTime, leArray(v));
}
Property mvClsid(uint16_t id, const std::vector<Guid> &v)
{
    Bytes b;
    for (const Guid &g : v)
        b.insert(b.end(), g.b, g.b + 16);
    return make(id, pt::MvClsid, b);
}

// Offsets count from the start of the value, so the first is the size of the count and offset
// table. Items of 3 and 5 bytes give count 2, offsets 12 and 15, and 20 bytes in all. An item ends
// where the next begins, the last at the end of the value. An empty list is just a zero count.
Bytes mvVariable(const std::vector<Bytes> &items)
{
    Bytes b;
    append32(b, uint32_t(items.size()));
    uint32_t off = uint32_t(4 + 4 * items.size());
    for (const Bytes &i : items) {
        append32(b, off);
        off += uint32_t(i.size());
    }
    for (const Bytes &i : items)
        appendBytes(b, i);
    return b;
}

Property mvBinary(uint16_t id, const std::vector<Bytes> &v)
{
    return make(id, pt::MvBinary, mvVariable(v));
}
Property mvText(uint16_t id, const std::vector<std::string> &utf8)
{
    Property p = mvUnicode(id, utf8);
    p.adaptive = true;
    p.text = utf8;
    return p;
}
Property mvUnicode(uint16_t id, const std::vector<std::string> &utf8)
{
    std::vector<Bytes> items;
    for (const std::string &s : utf8)
        items.push_back(utf16le(s));
    return make(id, pt::MvUnicode, mvVariable(items));
}
Property mvString8(uint16_t id, const std::vector<std::string> &bytes)
{
    std::vector<Bytes> items;
    for (const std::string &s : bytes)
        items.emplace_back(s.begin(), s.end());
    return make(id, pt::MvString8, mvVariable(items));
}

// The key takes over as identity, so the id passed to the factory is cleared; type and data stay.
Property named(const NamedKey &key, Property p)
{
    p.named = key;
    p.id = 0;
    return p;
}
Property named(const Guid &g, uint32_t lid, Property p)
{
    return named(NamedKey::number(g, lid), std::move(p));
}

// 11644473600 is the number of seconds from 1601 to 1970, so 0 gives 116444736000000000. Times
// before 1601 cannot be represented and would wrap.
uint64_t filetimeFromUnix(int64_t seconds)
{
    return uint64_t(seconds + 11644473600LL) * 10000000ULL;
}

uint64_t filetime(int year, int month, int day, int hour, int minute, int second)
{
    // Days from civil (proleptic Gregorian), UTC.
    int y = year - (month <= 2 ? 1 : 0);
    // Division truncates toward zero, so negative years are shifted first to round down.
    const int era = (y >= 0 ? y : y - 399) / 400;
    const int yoe = y - era * 400;
    const int mp = (month + 9) % 12;
    // Days since 1 March: April has mp 1, and (153 + 2) / 5 gives the 31 days of March. Nothing is
    // range-checked, so 32 January comes out as 1 February.
    const int doy = (153 * mp + 2) / 5 + day - 1;
    const int doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    // 719468 is the day number of 1970-01-01 in this count. That date has era 4 and doe 135080,
    // and 584388 + 135080 - 719468 = 0.
    const int64_t days = int64_t(era) * 146097 + doe - 719468;
    return filetimeFromUnix(days * 86400 + hour * 3600 + minute * 60 + second);
}

// Replaces a matching property where it stands, keeping the list order, or appends. The type is
// not compared, so a new value may change it. Returns the list for chaining.
PropertyList &PropertyList::set(Property p)
{
    for (Property &q : props) {
        // Named properties match by key alone, as their ids are all 0 until assigned; a named and
        // an unnamed one never match.
        const bool same = p.named ? (q.named && !(*q.named < *p.named) && !(*p.named < *q.named))
                                  : (!q.named && q.id == p.id);
        if (same) {
            q = std::move(p);
            return *this;
        }
    }
    props.push_back(std::move(p));
    return *this;
}

// The pointer refers into props, so a later set or remove can invalidate it. Null means not found.
const Property *PropertyList::find(uint16_t id) const
{
    for (const Property &q : props)
        if (!q.named && q.id == id)
            return &q;
    return nullptr;
}

const Property *PropertyList::findNamed(const NamedKey &k) const
{
    for (const Property &q : props)
        if (q.named && !(*q.named < k) && !(k < *q.named))
            return &q;
    return nullptr;
}

// Removes the first unnamed match and reports whether there was one. One is enough for lists
// filled through set, which keeps ids unique.
bool PropertyList::remove(uint16_t id)
{
    for (auto it = props.begin(); it != props.end(); ++it)
        if (!it->named && it->id == id) {
            props.erase(it);
            return true;
        }
    return false;
}

} // namespace pstfixture
