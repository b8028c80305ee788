// The version service's reply, from the body to the package addresses and the paths their
// downloads are written to: every usable reply keeps its downloads inside the temporary folder.

#include "fuzzcheck.h"
#include "quietlog.h"
#include "update/packageaddresses.h"
#include "update/versionreply.h"
#include "versiontext.h"

#include <QDir>
#include <QFileInfo>

#include <cstddef>
#include <cstdint>
#include <optional>

namespace {

const QString tempFolder = QStringLiteral("/tmp/tova-fuzz");

void checkDownloadPath(const QString &url)
{
    const QString path = downloadPath(tempFolder, url);
    FUZZ_CHECK(!path.isEmpty());
    FUZZ_CHECK(QDir::cleanPath(path) == path); // no "." or ".." that could climb out
    FUZZ_CHECK(QFileInfo(path).absolutePath() == tempFolder);
    FUZZ_CHECK(isDownloadTarget(tempFolder, path));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    silenceQtMessages();
    const QByteArray body(reinterpret_cast<const char *>(data), int(size));
    const auto service = readVersionReply(QNetworkReply::NoError, body);
    if (!service)
        return 0;
    FUZZ_CHECK(service->errorMsg() == "OK");
    const PackageAddresses addresses = packageAddresses(*service, QStringLiteral("tova.example"),
                                                        QStringLiteral("http://update.example"));
    checkDownloadPath(addresses.mailUpgradeUrl);
    checkDownloadPath(addresses.serverUpgradeUrl);
    checkDownloadPath(addresses.serverInstallerUrl);
    FUZZ_CHECK(packageNameOf(addresses.serverUpgradeUrl) == addresses.packageFileName);

    // The decision compares these texts; the comparison must be a consistent order on them.
    const QString low = QString::fromLocal8Bit(service->minVersion());
    const QString high = QString::fromLocal8Bit(service->maxVersion());
    FUZZ_CHECK(compareVersion(low, low) == 0);
    FUZZ_CHECK(compareVersion(low, high) == -compareVersion(high, low));

    // Whatever the reply sends, a roll-out or report share stays within the whole fleet.
    for (const std::optional<FleetShare> &share : {service->rolloutShare(),
                                                   service->reportShare()}) {
        if (share)
            FUZZ_CHECK(share->hundredthsOfPercent() >= 0 && share->hundredthsOfPercent() <= 10000);
    }
    return 0;
}
