#include "check.h"
#include "platform.h"

#include <cstdio>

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

// GB18030 (54936) reaches every Unicode character with sequences of up to four bytes. Windows
// has it; a system without it (Wine 8) must give nothing rather than a wrong text.
TEST_CASE(gb18030WhereTheSystemHasIt)
{
    const bool known = tova::platform::codePageToUtf8("a", 54936).has_value();
    std::printf("GB18030 %s\n", known ? "known" : "unknown here");
    const struct
    {
        const char *name;
        const char *bytes;
        const char *utf8;
    } rows[] = {
        {"two bytes as in GBK", "\xb2\xe2\xca\xd4", "\xe6\xb5\x8b\xe8\xaf\x95"}, // 测试
        {"four bytes", "\x81\x30\x81\x30 \x90\x30\x81\x30",
         "\xc2\x80 \xf0\x90\x80\x80"}, // U+0080 U+10000
    };
    for (const auto &row : rows) {
        const check::Row name(row.name);
        const std::optional<std::string> text = tova::platform::codePageToUtf8(row.bytes, 54936);
        CHECK_EQUAL(text.has_value(), known);
        if (text)
            CHECK_EQUAL(*text, std::string(row.utf8));
    }
}
