/*
 * Collects the code signatures of an installer and of the running program, lets InstallerTrust
 * judge them, and only then asks the system to open the installer elevated. start() runs this on a
 * worker thread, which leaves its result in m_outcome. The worker's finished signal brings control
 * back to the object's own thread, where the worker is dropped and finished() is emitted. A
 * non-null m_thread marks a start under way.
 */
#include "update/elevatedinstaller.h"

#include "logcategories.h"
#include "platform.h"
#include "update/installertrust.h"
#include "update/signaturecheck.h"

#include <QThread>

namespace {

ElevatedInstaller::Outcome checkAndStart(const QString &installerPath, const QString &publicKey,
                                         bool signedUpdates, std::uintptr_t ownerWindow)
{
    const std::string installer = installerPath.toUtf8().toStdString();
    InstallerTrust::Evidence evidence;
    evidence.installer = tova::platform::codeSignature(installer);
    evidence.launcher = tova::platform::codeSignature(tova::platform::programPath());
    // Left empty without signed updates: decide() refuses only on a value that is false, so an
    // empty one goes on to the code signature checks.
    if (signedUpdates)
        evidence.packageSignatureValid = SignatureCheck::verifyKept(installerPath, publicKey);
    const InstallerTrust::Decision decision = InstallerTrust::decide(evidence);
    switch (decision.verdict) {
    case InstallerTrust::Verdict::Refuse:
        qCWarning(installLog, "The full installer %s is not started as administrator: %s",
                  qUtf8Printable(installerPath), qUtf8Printable(decision.reason));
        return ElevatedInstaller::Outcome::Refused;
    case InstallerTrust::Verdict::StartUncompared:
        qCWarning(installLog, "The full installer %s: %s", qUtf8Printable(installerPath),
                  qUtf8Printable(decision.reason));
        break;
    case InstallerTrust::Verdict::Start:
        qCInfo(installLog, "The full installer %s: %s", qUtf8Printable(installerPath),
               qUtf8Printable(decision.reason));
        break;
    }
    qCInfo(installLog, "Opening the full installer %s as administrator",
           qUtf8Printable(installerPath));
    // Declined is kept apart from Failed, as nextStep() offers a mandatory upgrade again only
    // after refused rights.
    switch (tova::platform::shellOpenElevated(installer, std::string(), ownerWindow)) {
    case tova::platform::ElevatedStart::Started:
        return ElevatedInstaller::Outcome::Started;
    case tova::platform::ElevatedStart::Declined:
        qCWarning(installLog, "The administrator's rights were refused");
        return ElevatedInstaller::Outcome::Declined;
    case tova::platform::ElevatedStart::Failed:
        break;
    }
    qCWarning(installLog, "The full installer could not be started");
    return ElevatedInstaller::Outcome::Failed;
}

} // namespace

ElevatedInstaller::NextStep ElevatedInstaller::nextStep(Outcome outcome, bool mandatory)
{
    if (!mandatory)
        return NextStep::LogIn;
    return outcome == Outcome::Declined ? NextStep::OfferAgain : NextStep::FailureDialog;
}

ElevatedInstaller::ElevatedInstaller(QObject *parent)
    : QObject(parent)
{}

ElevatedInstaller::~ElevatedInstaller()
{
    // The worker writes m_outcome through this object, so the members must not go while it runs.
    if (m_thread)
        m_thread->wait();
}

void ElevatedInstaller::start(const QString &installerPath, const QString &publicKey,
                              bool signedUpdates, std::uintptr_t ownerWindow)
{
    if (m_thread)
        return; // one start at a time
    // The lambda copies the parameters, so the caller's strings may go while the worker runs.
    m_thread = QThread::create([=] {
        m_outcome = checkAndStart(installerPath, publicKey, signedUpdates, ownerWindow);
    });
    m_thread->setParent(this);
    // With this as context the lambda is queued to the object's thread, after the worker has
    // written m_outcome. m_thread is cleared before finished() is emitted, so a receiver may call
    // start() again at once.
    connect(m_thread, &QThread::finished, this, [this] {
        m_thread->deleteLater();
        m_thread = nullptr;
        emit finished(m_outcome);
    });
    m_thread->start();
}
