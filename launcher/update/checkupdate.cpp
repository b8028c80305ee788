#include "update/checkupdate.h"
#include "ui_checkupdate.h"

#include "constants.h"
#include "deploymentsettings.h"
#include "launcherstate.h"
#include "logcategories.h"
#include "loggedurl.h"
#include "ownfile.h"
#include "platform.h"
#include "settingsstore.h"
#include "update/deltaupgrade.h"
#include "update/downloadmanager.h"
#include "update/installeraddressbox.h"
#include "update/installfolderaccess.h"
#include "update/packagesignature.h"
#include "update/qnetworkreplyex.h"
#include "update/quitquestion.h"
#include "update/signaturecheck.h"
#include "update/systemproxy.h"
#include "update/transferrate.h"
#include "update/updatedecision.h"
#include "update/updatestate.h"
#include "update/versionreply.h"
#include "update/versionrequest.h"
#include "welcome/updatefailed.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMessageBox>
#include <QMouseEvent>
#include <QNetworkAccessManager>
#include <QPushButton>
#include <QTimer>
#include <QWindow>

namespace {

CheckUpdate::Timing &timing()
{
    static CheckUpdate::Timing current;
    return current;
}

QString temporaryPath(const QString &fileName)
{
    return QDir::tempPath() + QLatin1Char('/') + fileName;
}

const char *decisionName(UpdateDecision decision)
{
    switch (decision) {
    case UpdateDecision::InstallPresentPackage:
        return "install the package already downloaded";
    case UpdateDecision::KeepPresentPackage:
        return "log in, keep the package already downloaded";
    case UpdateDecision::AcceptVersion:
        return "log in without upgrading";
    case UpdateDecision::MandatoryUpgrade:
        return "mandatory upgrade";
    }
    return "unknown";
}

} // namespace

void CheckUpdate::setTiming(const Timing &value)
{
    timing() = value;
}

CheckUpdate::CheckUpdate(const QString &domain, bool startHidden, QWidget *parent)
    // Qt 6 shows a close box only when asked for it explicitly.
    : QDialog(parent, Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint
                          | Qt::WindowCloseButtonHint)
    , m_ui(new Ui::CheckUpdate)
    , m_parentWindow(parent)
    , m_downloadTimer(new QTimer(this))
    , m_startHidden(startHidden)
    , m_domain(domain)
{
    m_ui->setupUi(this);
    // The login window hides while a status shows here, and a window it owned would then have no
    // taskbar button: a user who switched away could not find the upgrade again. So this is a
    // window of its own on the desktop, though still the login window's child.
    create();
    windowHandle()->setTransientParent(nullptr);
    m_downloadTimer->setInterval(timing().watchdogIntervalMs);
    connect(m_downloadTimer, &QTimer::timeout, this, &CheckUpdate::downladTimeout);
    if (UpdateState::checkInstanceActive) {
        close();
        return;
    }
    UpdateState::checkInstanceActive = true;
    m_ownsCheck = true;
    sendVersionRequest();
    setVisible(!m_startHidden);
}

CheckUpdate::~CheckUpdate()
{
    if (m_ownsCheck)
        UpdateState::checkInstanceActive = false;
    delete m_versionReply; // its reply dies with the network manager
    delete m_downloader;
    if (m_failedDialog)
        m_failedDialog->deleteLater();
    delete m_ui;
}

void CheckUpdate::sendVersionRequest()
{
    // Enterprise networks reach the update server only through their configured proxy.
    m_networkManager = new QNetworkAccessManager(this);
    SystemProxy::use(*m_networkManager);
    const QNetworkRequest request = versionRequest(Constants::updateServerUrl(), m_domain);
    qCInfo(updateLog, "Version request to %s", loggedUrl(request.url()).constData());
    m_versionTime.start();
    QNetworkReply *reply = m_networkManager->post(request, versionRequestBody());
    m_versionReply = new QNetworkReplyEx(reply, timing().replyLimitMs);
    connect(m_versionReply, &QNetworkReplyEx::finished, this, &CheckUpdate::getVersionFinished);
}

void CheckUpdate::getVersionFinished()
{
    const QNetworkReply::NetworkError error = m_versionReply->error();
    // A reply aborted on time-out is closed and has nothing to read.
    const QByteArray body = error == QNetworkReply::NoError ? m_versionReply->readAll()
                                                            : QByteArray();
    const DeploymentSettings settings = DeploymentSettings::load();
    m_versionService = readVersionReply(error, body,
                                        {settings.signedUpdates, settings.updatePublicKey,
                                         QDateTime::currentDateTimeUtc(),
                                         SettingsStore::newestStatement()});
    if (m_versionService && m_versionService->statement())
        SettingsStore::writeNewestStatement(m_versionService->statement()->issued);
    qCInfo(updateLog, "Version reply: HTTP status %d, network error %d, %lld ms, %s",
           m_versionReply->httpStatus(), int(error), m_versionTime.elapsed(),
           m_versionService ? "usable" : "unusable: the login goes on");
    m_versionReply->deleteLater();
    m_versionReply = nullptr;
    if (m_versionService)
        decide();
    else
        emit checkFinish(false);
}

void CheckUpdate::decide()
{
    m_addresses = packageAddresses(*m_versionService, m_domain, Constants::updateServerUrl());
    const VersionRange range{QString::fromLocal8Bit(m_versionService->minVersion()),
                             QString::fromLocal8Bit(m_versionService->maxVersion()),
                             m_addresses.recommendVersion};
    const bool packagePresent = isTrustedPackage(temporaryPath(m_addresses.packageFileName));
    keepReportShare();
    // The desk draws its number only once a reply asks for a roll-out.
    Rollout rollout{m_versionService->rolloutShare()};
    if (rollout.share) {
        rollout.deskNumber = SettingsStore::deskNumber().value();
        qCInfo(updateLog, "Roll-out to %.2f %% of the desks, this desk's number %u",
               rollout.share->percent(), rollout.deskNumber);
    }
    const UpdateDecision decision = decideUpdate(LauncherState::clientVersion, range,
                                                 packagePresent, rollout);
    qCInfo(updateLog, "Client %s, range %s to %s, recommended %s: %s",
           qUtf8Printable(LauncherState::clientVersion), qUtf8Printable(range.minVersion),
           qUtf8Printable(range.maxVersion), qUtf8Printable(range.recommendVersion),
           decisionName(decision));
    switch (decision) {
    case UpdateDecision::InstallPresentPackage:
        // Without the package lying ready the same client would be told it must upgrade, or
        // may log in as it is: then the package is only recommended.
        routeUpgrade(decideUpdate(LauncherState::clientVersion, range, false)
                         == UpdateDecision::MandatoryUpgrade,
                     &CheckUpdate::handOverPackage);
        break;
    case UpdateDecision::KeepPresentPackage:
        emit checkFinish(false);
        break;
    case UpdateDecision::AcceptVersion:
        LauncherState::canLoginWithoutUpgrade = true;
        emit checkFinish(false);
        break;
    case UpdateDecision::MandatoryUpgrade:
        LauncherState::canLoginWithoutUpgrade = false;
        promptUpgrade();
        break;
    }
}

// The crash reporter runs when the launcher does not, so the share waits in the launcher's key;
// a reply without one lets every desk mail its reports again.
void CheckUpdate::keepReportShare()
{
    const std::optional<FleetShare> share = m_versionService->reportShare();
    SettingsStore::writeReportShare(share);
    if (share)
        qCInfo(updateLog, "Crash reports from %.2f %% of the desks", share->percent());
}

void CheckUpdate::promptUpgrade()
{
    setStatus(tr("Prompt to upgrade"),
              tr("Your version is too low, it must be upgraded to log in"), tr("upgrade"),
              QString(), false);
}

void CheckUpdate::setStatus(const QString &title, const QString &text,
                            const QString &buttonText, const QString &linkText, bool busy)
{
    setAttribute(Qt::WA_DeleteOnClose);
    show();
    if (m_parentWindow)
        m_parentWindow->hide();
    setFixedSize(400, 90);
    setWindowTitle(title);
    m_ui->lb_text->setAlignment(Qt::AlignHCenter | Qt::AlignVCenter);
    m_ui->lb_text->setText(text);
    m_ui->pb_update->setText(buttonText);
    m_ui->pb_update->setVisible(!busy);
    const bool showLink = !busy && !linkText.isEmpty();
    m_ui->linkLabel->setVisible(showLink);
    if (showLink) {
        m_ui->linkLabel->setStyleSheet(QStringLiteral("color:blue"));
        m_ui->linkLabel->setText(linkText);
    }
    m_ui->progressBar->setVisible(busy);
    // Unique, so that a later status cannot make one click start two downloads.
    connect(m_ui->pb_update, &QPushButton::clicked, this, &CheckUpdate::update,
            Qt::UniqueConnection);
}

void CheckUpdate::update()
{
    if (m_installerReady)
        startAsAdministrator();
    else
        routeUpgrade(true, &CheckUpdate::downloadPackage);
}

// Asked before anything is fetched for writeFolder. Where IT deploys upgrades the user is told
// so, whatever the folder's rights. Elsewhere a standard user who cannot write a machine-wide
// installation, under "Program Files" say, gets the full installer at once, which needs
// administrator rights.
void CheckUpdate::routeUpgrade(bool mandatory, void (CheckUpdate::*writeFolder)())
{
    m_mandatory = mandatory;
    const bool writable = InstallFolderAccess::isWritable(QDir::currentPath());
    const bool managed = Constants::managedUpdates();
    if (!writable) {
        qCInfo(updateLog, "The installation folder cannot be written: %s; managed updates %d",
               qUtf8Printable(QDir::currentPath()), int(managed));
    }
    switch (InstallFolderAccess::upgradeRoute(writable, managed, mandatory)) {
    case InstallFolderAccess::UpgradeRoute::Package:
        (this->*writeFolder)();
        break;
    case InstallFolderAccess::UpgradeRoute::FullInstaller:
        fetchFullInstaller();
        break;
    case InstallFolderAccess::UpgradeRoute::LeftToIt:
        defer("IT installs upgrades here",
              tr("Upgrades of Tova on this computer are installed by your IT department. "
                 "Please contact them to upgrade."));
        break;
    case InstallFolderAccess::UpgradeRoute::LogIn:
        emit checkFinish(false);
        break;
    }
}

void CheckUpdate::downloadPackage()
{
    if (deferredForOthers())
        return;
    hide();
    setStatus(tr("In the upgrade..."), tr("Automatic update, please do not close the window"),
              QString(), QString(), true);
    show();
    chooseDelta();
    if (!m_addresses.mailUpgradeUrl.isEmpty()) {
        startDownload(m_addresses.recommendVersion, wantedAddress(m_addresses.mailUpgradeUrl));
        return;
    }
    // No mail host to ask: the update server is the first and only source.
    UpdateState::fallbackCount = 1;
    startDownload(m_addresses.recommendVersion, wantedAddress(m_addresses.serverUpgradeUrl));
}

// The desk notes the delta before its first byte arrives: whatever becomes of it, a kill
// included, the next try takes the full package.
void CheckUpdate::chooseDelta()
{
    const DeltaUpgrade::Desk desk{LauncherState::clientVersion, SettingsStore::spentDelta(),
                                  DeploymentSettings::load().signedUpdates};
    m_delta = DeltaUpgrade::choose(*m_versionService, m_addresses.serverUpgradeUrl, desk);
    if (!m_delta)
        return;
    SettingsStore::writeSpentDelta(QString::fromLatin1(m_delta->sha256.toHex()));
    // A file of that name lying in the temporary folder is not the one offered.
    QFile::remove(temporaryPath(packageNameOf(m_delta->url)));
}

QString CheckUpdate::wantedAddress(const QString &packageUrl) const
{
    return m_delta ? deltaAddress(packageUrl, m_delta->url) : packageUrl;
}

void CheckUpdate::startDownload(const QString &, const QString &url)
{
    if (deferredForOthers())
        return;
    show();
    m_addresses.packageFileName = packageNameOf(url);
    // Empty for a name that is no plain file; the downloader refuses it and the watchdog ends it.
    const QString savePath = downloadPath(QDir::tempPath(), url);
    const QString path = temporaryPath(m_addresses.packageFileName);
    if (isTrustedPackage(path)) {
        handOverPackage();
        return;
    }
    discardRunningDownload();
    m_downloadUrl = QUrl(url);
    if (m_pushedBackHosts.contains(m_downloadUrl.host())) {
        qCInfo(updateLog, "Not asking %s, which pushed back in this sign-in",
               loggedUrl(m_downloadUrl).constData());
        tryNextAddress();
        return;
    }
    m_downloader = new DownloadManager(this);
    connect(m_downloader, &DownloadManager::progress, this, &CheckUpdate::updateDataReadProgress);
    connect(m_downloader, &DownloadManager::finished, this, &CheckUpdate::downloadFinished);
    connect(m_downloader, &DownloadManager::dataArrived,
            this, &CheckUpdate::downloadDataArrived);
    // A delta or package larger than announced is broken off at that size, not fetched whole
    // first; only the signed statement's package size binds, as the reply's fileSize may name
    // another file's.
    if (m_delta)
        m_downloader->setExpectedSize(m_delta->size);
    else if (const std::optional<qint64> size = statedPackageSize())
        m_downloader->setExpectedSize(*size);
    m_downloader->download(m_downloadUrl, savePath);
    m_periodJudged = false;
    startWatchPeriod();
    m_downloadTimer->start();
}

void CheckUpdate::discardRunningDownload()
{
    if (m_signatureCheck) {
        m_signatureCheck->disconnect(this);
        m_signatureCheck->deleteLater();
        m_signatureCheck = nullptr;
    }
    if (!m_downloader)
        return;
    m_downloader->disconnect(this);
    m_downloader->abortDownload();
    m_downloader->deleteLater();
    m_downloader = nullptr;
}

void CheckUpdate::downloadFinished(bool ok)
{
    if (!ok && m_downloader->wasPushedBack())
        m_pushedBackHosts.insert(m_downloadUrl.host());
    if (m_delta) {
        deltaDownloaded(ok);
        return;
    }
    if (!ok) {
        // A host that pushed back is left at once; any other failure is the watchdog's to
        // notice.
        if (m_downloader->wasPushedBack())
            tryNextAddress();
        return;
    }
    const DeploymentSettings settings = DeploymentSettings::load();
    if (!settings.signedUpdates) {
        noteUnverified();
        if (savePackage())
            handOverPackage();
        return;
    }
    if (PackageSignature::decodePublicKeys(settings.updatePublicKey).isEmpty()) {
        // A broken key must not fall back to trusting anything: every package is refused.
        qDebug("updatePublicKey in deployment.ini is no Ed25519 key: the download is refused");
        QFile::remove(m_downloader->fileName());
        showUpdateFailed();
        return;
    }
    m_signatureCheck = new SignatureCheck(settings.updatePublicKey, this);
    connect(m_signatureCheck, &SignatureCheck::checked, this, &CheckUpdate::packageChecked);
    connect(m_signatureCheck, &SignatureCheck::dataArrived,
            this, &CheckUpdate::downloadDataArrived);
    m_signatureCheck->check(m_downloadUrl, m_downloader->fileName());
}

// A delta that did not arrive is asked of the next host at once, as the package would be after
// the watchdog, and the full package follows when no host is left; one that arrived but does
// not check out brings the full package at once.
void CheckUpdate::deltaDownloaded(bool ok)
{
    if (!ok) {
        tryNextAddress();
        return;
    }
    const QString fault = DeltaUpgrade::verify(m_downloader->fileName(), *m_delta,
                                               DeploymentSettings::load());
    if (!fault.isEmpty())
        fallBackToPackage(fault);
    else if (savePackage())
        handOverPackage();
    else
        fallBackToPackage(QStringLiteral("it could not be saved"));
}

// The delta is spent already, so the full package's own hosts and fall-back follow.
void CheckUpdate::fallBackToPackage(const QString &reason)
{
    qCWarning(updateLog, "The delta from %s is not used, %s: the full package follows",
              qUtf8Printable(m_delta->fromVersion), qUtf8Printable(reason));
    m_downloadTimer->stop();
    if (m_downloader)
        QFile::remove(m_downloader->fileName());
    m_delta.reset();
    UpdateState::fallbackCount = 0;
    downloadPackage();
}

void CheckUpdate::packageChecked(bool valid)
{
    m_signatureCheck->deleteLater();
    m_signatureCheck = nullptr;
    if (!valid) {
        qCWarning(updateLog, "Signature of %s does not verify",
                  loggedUrl(m_downloadUrl).constData());
        // A failed download: nothing of it stays, and the watchdog moves on.
        QFile::remove(m_downloader->fileName());
        return;
    }
    if (!matchesStatement(m_downloader->fileName(), m_addresses.packageFileName)) {
        QFile::remove(m_downloader->fileName());
        QFile::remove(m_downloader->fileName() + QStringLiteral(".sig"));
        return;
    }
    if (savePackage())
        handOverPackage();
}

// A package that does not reach its name (a scanner holding it longer than the rename waits, a
// folder in the way) is a failed download: nothing of it stays, and the watchdog moves on.
bool CheckUpdate::savePackage()
{
    const QString saved = m_downloader->fileName();
    const QString package = saved.chopped(4); // drop ".tmp"
    const QString signature = saved + QStringLiteral(".sig");
    const auto rename = [](const QString &from, const QString &to) {
        return tova::platform::renameItem(from.toUtf8().toStdString(), to.toUtf8().toStdString());
    };
    QFile::remove(package + QStringLiteral(".sig"));
    if (rename(saved, package)
        && (!QFileInfo::exists(signature) || rename(signature, package + QStringLiteral(".sig"))))
        return true;
    qDebug("Could not save the downloaded package as %s", qUtf8Printable(package));
    QFile::remove(saved);
    QFile::remove(signature);
    return false;
}

// Anyone may put a file into the temporary folder: a package found there is used only when it
// is this user's and no one else may write it, and with a key only when the signature kept
// beside it verifies; a package of this user's that does not is removed and fetched anew.
bool CheckUpdate::isTrustedPackage(const QString &path)
{
    if (!QFileInfo(path).isFile())
        return false;
    QFile own(path);
    if (!OwnFile::openForReading(own)) {
        qCWarning(updateLog, "Ignoring %s: another user owns it, or others may write it",
                  qUtf8Printable(path));
        return false;
    }
    own.close();
    const DeploymentSettings settings = DeploymentSettings::load();
    if (!settings.signedUpdates) {
        noteUnverified();
        return true;
    }
    if (SignatureCheck::verifyKept(path, settings.updatePublicKey)
        && matchesStatement(path, QFileInfo(path).fileName()))
        return true;
    qDebug("Package in the temporary folder does not verify: %s", qPrintable(path));
    QFile::remove(path);
    QFile::remove(path + QStringLiteral(".sig"));
    return false;
}

// The size the signed statement gives the upgrade package, when this download is that package.
std::optional<qint64> CheckUpdate::statedPackageSize() const
{
    const std::optional<ReleaseStatement> statement = m_versionService->statement();
    if (!statement || !m_upgradeMode || m_addresses.packageFileName != statement->package.name)
        return std::nullopt;
    return statement->package.size;
}

// A signature shows who made a file, not for which release: the statement binds the upgrade
// package, by name, size and SHA-256, to the version it offers, so that a package signed for
// another release fails like a damaged one. Deltas are checked against it on their own, and
// the full installer is no part of it.
bool CheckUpdate::matchesStatement(const QString &path, const QString &packageName) const
{
    const std::optional<ReleaseStatement> statement = m_versionService->statement();
    if (!statement || !m_upgradeMode || m_delta)
        return true;
    if (packageName == statement->package.name && statement->package.matches(path))
        return true;
    qCWarning(updateLog, "%s is not the package the release statement names: %s, %lld bytes",
              qUtf8Printable(packageName), qUtf8Printable(statement->package.name),
              statement->package.size);
    return false;
}

// The receiver installs the package and ends the launcher, or calls showUpdateFailed(). A
// watchdog or download left running would fire under its message boxes, find the saved package
// and hand it over once more.
void CheckUpdate::handOverPackage()
{
    if (deferredForOthers())
        return;
    m_downloadTimer->stop();
    discardRunningDownload();
    if (!m_upgradeMode && !InstallFolderAccess::isWritable(QDir::currentPath())) {
        offerAdministratorInstall();
        return;
    }
    emit updatesDownloaded(m_upgradeMode, m_addresses.packageFileName);
}

// Started unasked at the end of a long download, the system's prompt would come up behind
// other windows, owned by none, while the dialog waits for it; users end a launcher that looks
// hung. So the user asks for it, and it is owned by this window.
void CheckUpdate::offerAdministratorInstall()
{
    m_installerReady = true;
    const QString action = tr("Install as administrator");
    setStatus(action, tr("Installing the upgrade needs administrator rights"), action, QString(),
              false);
    QPushButton *button = m_ui->pb_update;
    button->setEnabled(true);
    // The translated caption is wider than the form's button: keep it centred at its width.
    const int width = std::max(button->width(), button->sizeHint().width());
    button->setGeometry(button->geometry().center().x() - width / 2, button->y(), width,
                        button->height());
}

void CheckUpdate::startAsAdministrator()
{
    m_ui->pb_update->setEnabled(false);
    m_ui->lb_text->setText(tr("Waiting for administrator rights..."));
    const DeploymentSettings settings = DeploymentSettings::load();
    m_elevation = new ElevatedInstaller(this);
    connect(m_elevation, &ElevatedInstaller::finished, this, &CheckUpdate::elevationFinished);
    m_elevation->start(temporaryPath(m_addresses.packageFileName), settings.updatePublicKey,
                       settings.signedUpdates, std::uintptr_t(winId()));
}

// A refusal is never a silent end: the user learns why and takes the installer's address along;
// then the upgrade's kind decides what follows.
void CheckUpdate::elevationFinished(ElevatedInstaller::Outcome outcome)
{
    m_elevation->deleteLater();
    m_elevation = nullptr;
    if (outcome == ElevatedInstaller::Outcome::Started) {
        emit installerStarted();
        return;
    }
    QString why;
    switch (outcome) {
    case ElevatedInstaller::Outcome::Refused:
        // Not to be offered again, from here or at the next sign-in.
        QFile::remove(temporaryPath(m_addresses.packageFileName));
        QFile::remove(temporaryPath(m_addresses.packageFileName + QStringLiteral(".sig")));
        why = tr("The downloaded installer is not signed by the publisher of Tova, so it was "
                 "not started.");
        break;
    case ElevatedInstaller::Outcome::Declined:
        why = tr("Administrator rights were not granted, so the upgrade was not installed.");
        break;
    case ElevatedInstaller::Outcome::Started:
    case ElevatedInstaller::Outcome::Failed:
        why = tr("The installer could not be started.");
        break;
    }
    InstallerAddressBox box(m_addresses.serverInstallerUrl, this, why);
    box.exec();
    switch (ElevatedInstaller::nextStep(outcome, m_mandatory)) {
    case ElevatedInstaller::NextStep::LogIn:
        emit checkFinish(false);
        break;
    case ElevatedInstaller::NextStep::OfferAgain:
        offerAdministratorInstall();
        break;
    case ElevatedInstaller::NextStep::FailureDialog:
        m_installerReady = false;
        showUpdateFailed();
        break;
    }
}

// Another launcher installing, or the client holding its files, rules out fetching or
// installing now. The full installer deals with a running client itself.
bool CheckUpdate::deferredForOthers()
{
    const QString folder = QDir::currentPath();
    if (tova::platform::FolderLock(folder.toUtf8().toStdString()).isTaken()) {
        defer("another launcher is installing",
              tr("An upgrade of Tova is already being installed. Please wait until it has "
                 "finished, then sign in again."));
        return true;
    }
    // The marker is the user's session's; the client's file tells of one in any session.
    const QString client = folder + QLatin1Char('/') + Constants::clientFileName;
    if (m_upgradeMode
        && (tova::platform::isMarkerHeld(Constants::clientFileName.toUtf8().toStdString())
            || tova::platform::isProgramRunning(client.toUtf8().toStdString()))) {
        defer("the client is running",
              tr("Tova is running. Please quit Tova first, then sign in again to install the "
                 "upgrade."));
        return true;
    }
    return false;
}

// Ends this check without download or installation; the next sign-in starts afresh.
void CheckUpdate::defer(const char *why, const QString &text)
{
    qCInfo(updateLog, "Upgrade deferred: %s", why);
    m_downloadTimer->stop();
    discardRunningDownload();
    UpdateState::fallbackCount = 0;
    QMessageBox::information(messageOwner(), tr("Upgrade"), text);
    hide();
    emit installDeferred();
}

// A box owned by the hidden login window, a tool window, gets no taskbar button and, after an
// automatic sign-in at log-on, sits unseen behind other windows: only a visible status window
// owns one; otherwise it stands on its own.
QWidget *CheckUpdate::messageOwner()
{
    return isVisible() ? this : nullptr;
}

void CheckUpdate::noteUnverified()
{
    if (m_unverifiedNoted)
        return;
    m_unverifiedNoted = true;
    qDebug("Packages are installed unverified: deployment.ini names no updatePublicKey");
}

void CheckUpdate::updateDataReadProgress(qint64 bytesRead, qint64 totalBytes, const QString &)
{
    if (totalBytes < 0) {
        bytesRead = 0;
        totalBytes = 0;
    }
    m_dataInPeriod = true;
    if (totalBytes > 0) {
        m_ui->progressBar->setMaximum(int(totalBytes));
        m_ui->progressBar->setValue(int(bytesRead));
    }
}

// Any bytes arriving show a live transfer, also for packages too small to report progress.
void CheckUpdate::downloadDataArrived()
{
    m_dataInPeriod = true;
}

// Every byte would reset a watchdog that only asks for progress, and a host sending one byte a
// second would keep a 150 MB package coming for years: a package must also keep the floor's
// rate over a whole period.
void CheckUpdate::downladTimeout()
{
    const bool stalled = m_periodJudged && !transferKeptPace();
    m_periodJudged = true;
    startWatchPeriod();
    if (!stalled)
        return;
    // A stalled transfer that can go on asks for the rest before any fall-back.
    if (m_downloader && m_downloader->resumeStalled()) {
        m_periodJudged = false;
        return;
    }
    qCInfo(updateLog, "Download of %s made no progress", loggedUrl(m_downloadUrl).constData());
    tryNextAddress();
}

void CheckUpdate::startWatchPeriod()
{
    m_dataInPeriod = false;
    m_periodStartBytes = m_downloader ? m_downloader->bytesTransferred() : 0;
    m_periodTime.start();
}

// Once the package has come, its small signature only has to show that it is alive.
bool CheckUpdate::transferKeptPace() const
{
    if (!m_downloader || !m_downloader->isRunning())
        return m_dataInPeriod;
    return keepsPace(m_downloader->bytesTransferred() - m_periodStartBytes,
                     m_periodTime.elapsed(), timing().minBytesPerSecond);
}

// The upgrade package's first address gives way to the update server once; after that the
// failure dialog offers what comes next.
void CheckUpdate::tryNextAddress()
{
    m_downloadTimer->stop();
    if (m_upgradeMode && UpdateState::fallbackCount == 0) {
        qCInfo(updateLog, "Falling back to the update server");
        UpdateState::fallbackCount = 1;
        startDownload(m_addresses.recommendVersion, wantedAddress(m_addresses.serverUpgradeUrl));
        return;
    }
    if (m_delta) {
        fallBackToPackage(QStringLiteral("no host delivered it"));
        return;
    }
    UpdateState::fallbackCount = 0;
    showUpdateFailed();
}

void CheckUpdate::showUpdateFailed()
{
    // The login window calls here when the delta handed over did not install.
    if (m_delta) {
        fallBackToPackage(QStringLiteral("it did not install"));
        return;
    }
    qCWarning(updateLog, "Update failed: the failure dialog offers the %s",
              m_upgradeMode ? "full installer" : "browser");
    m_downloadTimer->stop();
    hide();
    m_failedDialog = new UpdateFailed(nullptr);
    connect(m_failedDialog, &UpdateFailed::closeSelf, this, &CheckUpdate::checkFinish);
    if (m_upgradeMode)
        m_failedDialog->showUpgradeFailed();
    else
        m_failedDialog->showDownloadFailed();
    connect(m_failedDialog, &UpdateFailed::download, this, &CheckUpdate::handleUpdateFailed);
}

void CheckUpdate::handleUpdateFailed()
{
    if (!m_upgradeMode) {
        const QString &address = m_addresses.serverInstallerUrl;
        if (!tova::platform::shellOpen(address.toUtf8().toStdString(), std::string(),
                                       std::string(), tova::platform::WindowMode::Shown)) {
            // No browser, or a policy forbids starting one: the user takes the address along.
            qCWarning(updateLog, "No browser opened %s: its address is shown to be copied",
                      loggedUrl(QUrl(address)).constData());
            InstallerAddressBox box(address, m_failedDialog);
            box.exec();
        }
        // quit() would first close the windows, and the failure dialog's close asks a question.
        QCoreApplication::exit(0);
        return;
    }
    if (m_failedDialog)
        m_failedDialog->deleteLater();
    fetchFullInstaller();
}

// Its hand-over starts the installer, which asks for administrator rights.
void CheckUpdate::fetchFullInstaller()
{
    m_upgradeMode = false;
    hide();
    setStatus(tr("In the download..."), tr("Is being downloaded,please do not close the window"),
              QString(), QString(), true);
    show();
    startDownload(m_addresses.recommendVersion, m_addresses.serverInstallerUrl);
}

void CheckUpdate::showInstallProgress(int done, int total)
{
    if (!m_installing) {
        m_installing = true;
        m_downloadTimer->stop(); // a long installation is no stalled download
        setStatus(tr("In the upgrade..."),
                  tr("Installing the upgrade, please do not close the window"), QString(),
                  QString(), true);
    }
    m_ui->progressBar->setMaximum(total);
    m_ui->progressBar->setValue(done);
}

void CheckUpdate::installFinished()
{
    m_installing = false;
}

void CheckUpdate::giveUp()
{
    emit checkFinish(false);
    if (m_failedDialog)
        m_failedDialog->deleteLater();
}

void CheckUpdate::mousePressEvent(QMouseEvent *event)
{
    m_linkPressed = m_ui->linkLabel->isVisible()
                    && m_ui->linkLabel->geometry().contains(event->position().toPoint());
    QDialog::mousePressEvent(event);
}

void CheckUpdate::mouseReleaseEvent(QMouseEvent *event)
{
    if (m_linkPressed)
        giveUp();
    m_linkPressed = false;
    QDialog::mouseReleaseEvent(event);
}

void CheckUpdate::closeEvent(QCloseEvent *event)
{
    // The installation goes on whatever the user does; closing would only hide its progress.
    // The same holds while the system's prompt for the installer is up.
    if (m_installing || m_elevation) {
        event->ignore();
        return;
    }
    if (LauncherState::canLoginWithoutUpgrade) {
        emit checkFinish(false);
        return;
    }
    if (confirmQuit()) {
        tova::platform::exitProcess(0);
        return;
    }
    event->ignore();
}

// Escape would only hide the dialog and leave the launcher running unseen: it asks like the
// close box instead, and is ignored like it while installing.
void CheckUpdate::reject()
{
    close();
}

bool CheckUpdate::confirmQuit()
{
    return askToQuit(this, {tr("Warning"),
                            tr("The current version is too low, you want to upgrade to log in, "
                               "after upgrade to establish exit ?"),
                            tr("&Yes"), tr("&No")});
}
