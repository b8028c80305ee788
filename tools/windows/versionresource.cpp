// Prints the file and product version of each program's version resource, read with the
// launcher's own reader: "<file version> <product version>" a line, four dotted numbers each.
//   versionresource PROGRAM...
#include "platform.h"

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <vector>

namespace {

std::uint32_t word32(const std::vector<unsigned char> &bytes, std::size_t at)
{
    return bytes[at] | bytes[at + 1] << 8 | bytes[at + 2] << 16
           | static_cast<std::uint32_t>(bytes[at + 3]) << 24;
}

void printVersion(std::uint32_t high, std::uint32_t low)
{
    std::printf("%u.%u.%u.%u", high >> 16, high & 0xFFFF, low >> 16, low & 0xFFFF);
}

} // namespace

int main(int argc, char *argv[])
{
    for (int i = 1; i < argc; ++i) {
        std::ifstream file(argv[i], std::ios::binary);
        const std::vector<unsigned char> bytes{std::istreambuf_iterator<char>(file), {}};
        // The fixed file information: signature, structure version, file version (high, low
        // word), product version (high, low word).
        const long long record = tova::platform::findVersionRecord(bytes.data(), bytes.size());
        if (record < 0) {
            std::fprintf(stderr, "%s: no version resource\n", argv[i]);
            return 1;
        }
        const auto at = static_cast<std::size_t>(record);
        printVersion(word32(bytes, at + 8), word32(bytes, at + 12));
        std::putchar(' ');
        printVersion(word32(bytes, at + 16), word32(bytes, at + 20));
        std::putchar('\n');
    }
    return 0;
}
