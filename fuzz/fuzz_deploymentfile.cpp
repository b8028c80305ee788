// deployment.ini as both programs read it. Every value read can be written back and reads the
// same; the report account stays within its ranges; and a file that names updatePublicKey keeps
// signed updates on and lets no unsigned package through, whatever text follows the key.

#include "deploymentfile.h"
#include "deploymentsettings.h"
#include "fuzzcheck.h"
#include "quietlog.h"
#include "reportaccount.h"
#include "update/packagesignature.h"

#include <cstddef>
#include <cstdint>

namespace {

struct Key
{
    const char *section;
    const char *name;
};

const Key keys[] = {{"launcher", "updateServerUrl"},     {"launcher", "aliasDomain"},
                    {"launcher", "primaryMailDomain"},   {"launcher", "updatePublicKey"},
                    {"crashreporter", "reportServerHost"}, {"crashreporter", "reportServerPort"},
                    {"crashreporter", "reportMailbox"},  {"crashreporter", "reportPassword"},
                    {"crashreporter", "reportConnection"}, {"crashreporter", "reportUser"},
                    {"crashreporter", "compressAttachments"}};

// Quoting each value is how IT keeps blanks at its ends; the reading must give it back as is.
void checkWriteBack(const DeploymentFile &ini)
{
    QByteArray written;
    for (const Key &key : keys) {
        if (!ini.contains(QLatin1String(key.section), QLatin1String(key.name)))
            continue;
        const QString value = ini.value(QLatin1String(key.section), QLatin1String(key.name));
        written += QByteArray("[") + key.section + "]\n" + key.name + "=\""
                   + value.toUtf8() + "\"\n";
    }
    const DeploymentFile again = DeploymentFile::fromBytes(written);
    for (const Key &key : keys) {
        const QString section = QLatin1String(key.section);
        const QString name = QLatin1String(key.name);
        FUZZ_CHECK(again.contains(section, name) == ini.contains(section, name));
        FUZZ_CHECK(again.value(section, name) == ini.value(section, name));
    }
}

void checkReportAccount(const DeploymentFile &ini)
{
    const ReportAccount account = ReportAccount::fromFile(ini);
    FUZZ_CHECK(account.port > 0 && account.port <= 65535);
    FUZZ_CHECK(account.password
               == ini.value(QStringLiteral("crashreporter"), QStringLiteral("reportPassword")));
}

// The rest of the input follows "updatePublicKey=" on a line of its own in [launcher].
void checkKeyFailsClosed(const QByteArray &body, QByteArray keyText)
{
    keyText.replace('\n', ' ');
    const DeploymentSettings settings = DeploymentSettings::fromFile(
        DeploymentFile::fromBytes(body + "\n[launcher]\nupdatePublicKey=" + keyText + "\n"));
    FUZZ_CHECK(settings.signedUpdates);
    const QByteArray package("unsigned package");
    FUZZ_CHECK(!PackageSignature::verifyData(reinterpret_cast<const uchar *>(package.constData()),
                                             package.size(), QByteArray(64, '\0'),
                                             settings.updatePublicKey));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    silenceQtMessages();
    const QByteArray bytes(reinterpret_cast<const char *>(data), int(size));
    const DeploymentFile ini = DeploymentFile::fromBytes(bytes);
    checkWriteBack(ini);
    checkReportAccount(ini);
    const qsizetype split = bytes.indexOf('\0');
    checkKeyFailsClosed(bytes.left(split < 0 ? bytes.size() : split),
                        split < 0 ? QByteArray() : bytes.mid(split + 1));
    return 0;
}
