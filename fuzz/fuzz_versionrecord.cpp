// The reader of the fixed version record in a program file (PE resources, else a search for
// the record's signature): any record it reports lies wholly inside the file and starts with
// the signature.

#include "fuzzcheck.h"
#include "platform.h"

#include <cstddef>
#include <cstdint>

namespace {

constexpr long long recordSize = 52;
constexpr std::uint32_t recordSignature = 0xFEEF04BD;

std::uint32_t littleEndian32(const uint8_t *bytes, long long at)
{
    return std::uint32_t(bytes[at]) | std::uint32_t(bytes[at + 1]) << 8
           | std::uint32_t(bytes[at + 2]) << 16 | std::uint32_t(bytes[at + 3]) << 24;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const long long offset = tova::platform::findVersionRecord(data, size);
    if (offset < 0) {
        FUZZ_CHECK(offset == -1);
        return 0;
    }
    FUZZ_CHECK(offset + recordSize <= static_cast<long long>(size));
    FUZZ_CHECK(littleEndian32(data, offset) == recordSignature);
    return 0;
}
