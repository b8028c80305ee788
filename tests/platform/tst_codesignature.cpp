#include "check.h"
#include "platform.h"
#include "testfiles.h"

using tova::platform::codeSignature;
using tova::platform::CodeSignature;
using State = CodeSignature::State;

namespace {

std::string fixture(const char *name)
{
    return testfiles::join(testfiles::buildFolder(), name);
}

#if TOVA_SIGNED_FIXTURES
#define REQUIRE_SIGNED_FIXTURES()
#else
#define REQUIRE_SIGNED_FIXTURES() \
    SKIP("osslsigncode, openssl or the MinGW-w64 tools that build the fixtures were not found")
#endif

} // namespace

// What the system's own verification makes of each kind of file the launcher could be asked to
// start. Wine checks the signature and the file's digest but, unlike Windows, accepts a chain to
// any root; on Windows the throw-away publisher would pass only where its root is trusted.
TEST_CASE(eachKindOfFileAsTheSystemSeesIt)
{
    REQUIRE_SIGNED_FIXTURES();
    const testfiles::TempFolder folder;
    const std::string text = folder / "notes.txt";
    CHECK(testfiles::writeFile(text, "not a program"));
    struct Row
    {
        const char *name;
        std::string path;
        State state;
    };
    for (const Row &row : {
             Row{"signed by the publisher", fixture("signed-publisher.exe"), State::Verified},
             Row{"signed, then altered", fixture("signed-altered.exe"), State::Rejected},
             Row{"unsigned program", fixture("unversioned.exe"), State::Unsigned},
             Row{"text file", text, State::Unsigned},
             Row{"missing file", folder / "missing.exe", State::Rejected},
         }) {
        const check::Row scope(row.name);
        const CodeSignature signature = codeSignature(row.path);
        CHECK_EQUAL(int(signature.state), int(row.state));
        CHECK_EQUAL(signature.signer.empty(), row.state != State::Verified);
        CHECK_EQUAL(signature.status == 0, row.state == State::Verified);
    }
}

// The signer is the certificate's subject: the same for the publisher's renewed certificate,
// another for another publisher, wherever the file lies.
TEST_CASE(signerNamesThePublisher)
{
    REQUIRE_SIGNED_FIXTURES();
    const std::string publisher = codeSignature(fixture("signed-publisher.exe")).signer;
    CHECK(publisher.find("Tova Fixture Publisher") != std::string::npos);
    CHECK(publisher.find("Tova Fixtures") != std::string::npos);
    CHECK_EQUAL(codeSignature(fixture("signed-renewed.exe")).signer, publisher);
    const std::string stranger = codeSignature(fixture("signed-stranger.exe")).signer;
    CHECK(stranger.find("Tova Fixture Stranger") != std::string::npos);
    CHECK(stranger != publisher);

    const testfiles::TempFolder root;
    const std::string folder = root / testfiles::cyrillicName;
    const std::string copy = testfiles::join(folder, "setup.exe");
    CHECK(testfiles::makeFolders(folder));
    CHECK(testfiles::copyFile(fixture("signed-publisher.exe"), copy));
    const CodeSignature copied = codeSignature(copy);
    CHECK_EQUAL(int(copied.state), int(State::Verified));
    CHECK_EQUAL(copied.signer, publisher);
}
