#include "check.h"
#include "platform.h"

// The decoding that an account file in the client's code page takes where the XML reader does
// not know that code page: the Windows API under Wine, the C library's converter elsewhere.
TEST_CASE(codePageTextAsUtf8)
{
    const struct
    {
        const char *name;
        unsigned codePage;
        const char *bytes;
        const char *utf8; // nullptr: not decodable
    } rows[] = {
        {"GBK", 936, "\xb2\xe2\xca\xd4 ok", "\xe6\xb5\x8b\xe8\xaf\x95 ok"},          // 测试
        {"GBK beyond GB2312", 936, "\x81\x40", "\xe4\xb8\x82"},                        // 丂
        {"Big5", 950, "\xb4\xfa\xb8\xd5", "\xe6\xb8\xac\xe8\xa9\xa6"},                 // 測試
        {"Western", 1252, "caf\xe9 \x80", "caf\xc3\xa9 \xe2\x82\xac"},                 // café €
        {"ASCII in GBK", 936, "<jid>a@b</jid>", "<jid>a@b</jid>"},
        {"empty", 936, "", ""},
        {"GBK cut short", 936, "\xb2\xe2\xca", nullptr},
        {"unknown code page", 12345, "abc", nullptr},
    };
    for (const auto &row : rows) {
        const check::Row name(row.name);
        const std::optional<std::string> text =
            tova::platform::codePageToUtf8(row.bytes, row.codePage);
        CHECK_EQUAL(text.has_value(), row.utf8 != nullptr);
        if (text && row.utf8)
            CHECK_EQUAL(*text, std::string(row.utf8));
    }
}
