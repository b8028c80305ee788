#pragma once

#include "update/elevatedinstaller.h"
#include "update/packageaddresses.h"
#include "update/tovaversionservice.h"

#include <QDialog>
#include <QElapsedTimer>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QUrl>

#include <memory>
#include <optional>
#include <optional>

class DownloadManager;
class QNetworkAccessManager;
class QNetworkReplyEx;
class QTimer;
class SignatureCheck;
class UpdateFailed;

namespace Ui {
class CheckUpdate;
}

// The small update dialog and the controller of the update: asks the version service whether
// the installed client may log in, prompts for a mandatory upgrade, downloads the package under
// a watchdog with one fallback from the domain's mail host to the update server, and offers the
// full installer and at last the browser through the failure dialog. The login goes on after
// checkFinish(false); updatesDownloaded() hands over a package lying in the temporary folder.
// When the deployment names a public key, a download is handed over only once its signature
// verifies; anything else counts as a failed download, which the watchdog notices.
// A delta package offered for the installed version is fetched in place of the package, from
// the same hosts; any fault with it, its installation included, brings the full package at once.
// Nothing is downloaded or handed over while another launcher installs or the client runs:
// the user is told, and installDeferred() leaves the next sign-in to try again. While the
// receiver installs a package, the dialog shows its progress and cannot be closed.
// A full installer for a folder the user cannot write is not handed over: the dialog offers to
// start it with the administrator's rights, and starts it so on the user's click, owning the
// system's prompt; installerStarted() follows when it runs.
class CheckUpdate final : public QDialog
{
    Q_OBJECT

public:
    struct Timing
    {
        int replyLimitMs = 3000;      // for the version reply
        int watchdogIntervalMs = 5000; // between two looks at the download's progress
        // A package coming more slowly than this over a whole watchdog interval counts as
        // stalled, as one that sends nothing does.
        double minBytesPerSecond = 1024;
    };
    // Applies to CheckUpdates constructed afterwards; tests shorten the waits.
    static void setTiming(const Timing &timing);

    CheckUpdate(const QString &domain, bool startHidden, QWidget *parent);
    ~CheckUpdate() override;

    void setStatus(const QString &title, const QString &text, const QString &buttonText,
                   const QString &linkText, bool busy);
    void startDownload(const QString &version, const QString &url);
    // Also called by the login window when installing a package failed.
    void showUpdateFailed();
    // The version the package handed over installs.
    QString upgradeVersion() const { return m_addresses.recommendVersion; }

signals:
    void checkFinish(bool);
    void updatesDownloaded(bool, QString &);
    // Nothing was downloaded or installed, and the user was told why; the dialog is hidden.
    void installDeferred();
    // The full installer runs with the administrator's rights; the launcher may end.
    void installerStarted();

public slots:
    void update();
    void giveUp();
    void handleUpdateFailed();
    // While the receiver installs: shows done of total steps; the dialog cannot be closed.
    void showInstallProgress(int done, int total);
    // The installation ended, well or not; the dialog may be closed again.
    void installFinished();

private slots:
    void updateDataReadProgress(qint64 bytesRead, qint64 totalBytes, const QString &speed);
    void getVersionFinished();
    void downloadFinished(bool ok);
    void downladTimeout();
    void downloadDataArrived();
    void packageChecked(bool valid);

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    void reject() override;

private:
    void sendVersionRequest();
    void decide();
    void keepReportShare();
    void routeUpgrade(bool mandatory, void (CheckUpdate::*writeFolder)());
    void downloadPackage();
    void chooseDelta();
    QString wantedAddress(const QString &packageUrl) const;
    void deltaDownloaded(bool ok);
    void fallBackToPackage(const QString &reason);
    void fetchFullInstaller();
    void offerAdministratorInstall();
    void startAsAdministrator();
    void elevationFinished(ElevatedInstaller::Outcome outcome);
    QWidget *messageOwner();
    bool deferredForOthers();
    void defer(const char *why, const QString &text);
    void promptUpgrade();
    void discardRunningDownload();
    void tryNextAddress();
    void startWatchPeriod();
    bool transferKeptPace() const;
    bool savePackage();
    void handOverPackage();
    void noteUnverified();
    bool isTrustedPackage(const QString &path);
    bool matchesStatement(const QString &path, const QString &packageName) const;
    std::optional<qint64> statedPackageSize() const;
    bool confirmQuit();

    Ui::CheckUpdate *m_ui;
    QWidget *m_parentWindow;
    QTimer *m_downloadTimer;
    bool m_linkPressed = false;
    bool m_startHidden;
    bool m_upgradeMode = true;
    // The watchdog's view of the period since its last look; the first period after a request
    // is not judged, so that a host has one whole period to begin answering.
    bool m_periodJudged = false;
    bool m_dataInPeriod = false;
    qint64 m_periodStartBytes = 0;
    QElapsedTimer m_periodTime;
    bool m_ownsCheck = false;
    bool m_installing = false;
    bool m_mandatory = true;       // the upgrade stands between the user and the login
    bool m_installerReady = false; // the button starts the full installer as administrator
    ElevatedInstaller *m_elevation = nullptr; // while the installer is checked and started
    QPointer<UpdateFailed> m_failedDialog;
    QNetworkAccessManager *m_networkManager = nullptr;
    QNetworkReplyEx *m_versionReply = nullptr;
    QElapsedTimer m_versionTime;
    DownloadManager *m_downloader = nullptr;
    QUrl m_downloadUrl;
    // Package hosts that answered 429 or 503 with Retry-After: asked nothing more in this
    // sign-in, whatever the file.
    QSet<QString> m_pushedBackHosts;
    SignatureCheck *m_signatureCheck = nullptr;
    bool m_unverifiedNoted = false;
    PackageAddresses m_addresses;
    std::optional<Delta::Offer> m_delta; // fetched or installed in place of the package
    QString m_domain;
    std::shared_ptr<tova_ns::TovaVersionService> m_versionService;
};
