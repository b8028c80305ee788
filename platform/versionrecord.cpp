#include "platform.h"

// Locates the fixed file information of a version resource by walking the PE headers and the
// resource tree, with every offset checked against the buffer so that a truncated or corrupt
// file reads as "no version" instead of crashing.

namespace tova::platform {

namespace {

constexpr std::uint32_t versionSignature = 0xFEEF04BD;
constexpr std::size_t versionRecordSize = 52;
constexpr std::uint32_t structureVersion = 0x00010000;
constexpr std::uint32_t resourceTypeVersion = 16;

class Reader
{
public:
    Reader(const unsigned char *bytes, std::size_t size) : m_bytes(bytes), m_size(size) {}

    std::size_t size() const { return m_size; }
    bool has(std::size_t offset, std::size_t length) const
    {
        return offset <= m_size && length <= m_size - offset;
    }
    std::uint32_t u8(std::size_t offset) const { return has(offset, 1) ? m_bytes[offset] : 0; }
    std::uint32_t u16(std::size_t offset) const
    {
        return has(offset, 2) ? u8(offset) | (u8(offset + 1) << 8) : 0;
    }
    std::uint32_t u32(std::size_t offset) const
    {
        return has(offset, 4) ? u16(offset) | (u16(offset + 2) << 16) : 0;
    }

private:
    const unsigned char *m_bytes;
    std::size_t m_size;
};

struct Section
{
    std::uint32_t virtualAddress;
    std::uint32_t virtualSize;
    std::uint32_t rawOffset;
};

struct PeImage
{
    std::uint32_t resourceRva = 0;
    std::vector<Section> sections;
};

bool readPeHeaders(const Reader &in, PeImage &image)
{
    if (!in.has(0, 0x40) || in.u16(0) != 0x5A4D) // "MZ"
        return false;
    const std::size_t pe = in.u32(0x3C);
    if (!in.has(pe, 24) || in.u32(pe) != 0x00004550) // "PE\0\0"
        return false;
    const std::uint32_t sectionCount = in.u16(pe + 6);
    const std::size_t optional = pe + 24;
    const std::size_t optionalSize = in.u16(pe + 20);
    const std::uint32_t magic = in.u16(optional);
    const std::size_t directories = optional + (magic == 0x20B ? 112 : 96);
    const std::size_t directoryCountAt = optional + (magic == 0x20B ? 108 : 92);
    if ((magic != 0x10B && magic != 0x20B) || !in.has(optional, optionalSize))
        return false;
    if (in.u32(directoryCountAt) > 2 && in.has(directories + 2 * 8, 8))
        image.resourceRva = in.u32(directories + 2 * 8);
    const std::size_t sectionTable = optional + optionalSize;
    for (std::uint32_t i = 0; i < sectionCount; ++i) {
        const std::size_t header = sectionTable + i * 40;
        if (!in.has(header, 40))
            return false;
        image.sections.push_back({in.u32(header + 12), in.u32(header + 8), in.u32(header + 20)});
    }
    return true;
}

long long fileOffsetOf(const PeImage &image, std::uint32_t rva)
{
    for (const Section &section : image.sections) {
        if (rva >= section.virtualAddress && rva - section.virtualAddress < section.virtualSize)
            return static_cast<long long>(section.rawOffset) + (rva - section.virtualAddress);
    }
    return -1;
}

// The raw data offset of the first entry of a resource directory with the given id (any id
// when id is 0); -1 when there is none.
long long firstEntry(const Reader &in, std::size_t directory, std::uint32_t id)
{
    if (!in.has(directory, 16))
        return -1;
    const std::uint32_t count = in.u16(directory + 12) + in.u16(directory + 14);
    for (std::uint32_t i = 0; i < count; ++i) {
        const std::size_t entry = directory + 16 + i * 8;
        if (!in.has(entry, 8))
            return -1;
        if (id == 0 || in.u32(entry) == id)
            return in.u32(entry + 4);
    }
    return -1;
}

// Type, name and language directories lead to the data entry of the version resource.
long long versionResourceData(const Reader &in, const PeImage &image, std::uint32_t &size)
{
    const long long base = fileOffsetOf(image, image.resourceRva);
    if (image.resourceRva == 0 || base < 0)
        return -1;
    constexpr long long subdirectory = 0x80000000LL;
    long long node = base;
    const std::uint32_t levels[] = {resourceTypeVersion, 0, 0};
    for (int level = 0; level < 3; ++level) {
        const long long offset = firstEntry(in, static_cast<std::size_t>(node), levels[level]);
        const bool isDirectory = offset >= 0 && (offset & subdirectory);
        if (offset < 0 || isDirectory != (level < 2))
            return -1;
        node = base + (offset & ~subdirectory);
    }
    if (!in.has(static_cast<std::size_t>(node), 16))
        return -1;
    size = in.u32(static_cast<std::size_t>(node) + 4);
    const long long data = fileOffsetOf(image, in.u32(static_cast<std::size_t>(node)));
    return data >= 0 && in.has(static_cast<std::size_t>(data), size) ? data : -1;
}

// VS_VERSIONINFO: length, value length, type, the key as a zero-terminated UTF-16 text, then the
// fixed information at the next 32-bit boundary.
long long fixedInfoIn(const Reader &in, std::size_t data, std::uint32_t size)
{
    const std::uint32_t valueLength = in.u16(data + 2);
    std::size_t at = data + 6;
    while (at + 2 <= data + size && in.u16(at) != 0)
        at += 2;
    at = (at + 2 + 3) & ~std::size_t(3);
    if (valueLength < versionRecordSize || at + versionRecordSize > data + size
        || in.u32(at) != versionSignature)
        return -1;
    return static_cast<long long>(at);
}

// A record outside a resource is taken only where a compiler would place the structure: on a
// 32-bit boundary and with the structure version 1.0 after the signature. Code that merely
// compares against the signature does not qualify. The launcher searches its own megabyte at
// every start, so the signature's first byte rules out a position before the words are read.
long long signatureSearch(const Reader &in)
{
    for (std::size_t i = 0; i + versionRecordSize <= in.size(); i += 4) {
        if (in.u8(i) == (versionSignature & 0xFF) && in.u32(i) == versionSignature
            && in.u32(i + 4) == structureVersion)
            return static_cast<long long>(i);
    }
    return -1;
}

} // namespace

long long findVersionRecord(const unsigned char *bytes, std::size_t size)
{
    const Reader in(bytes, size);
    PeImage image;
    if (in.has(0, 2) && in.u16(0) == 0x5A4D) { // a PE file answers from its resources alone
        if (!readPeHeaders(in, image))
            return -1;
        std::uint32_t size = 0;
        const long long data = versionResourceData(in, image, size);
        return data < 0 ? -1 : fixedInfoIn(in, static_cast<std::size_t>(data), size);
    }
    return signatureSearch(in);
}

} // namespace tova::platform
