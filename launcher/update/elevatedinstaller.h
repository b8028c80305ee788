#pragma once

#include <QObject>
#include <QString>

#include <cstdint>

class QThread;

// Starts a downloaded full installer with the administrator's rights once it has proved itself
// (InstallerTrust). Checking reads the whole file, and the system's consent prompt holds the
// start until the user answers it: both run on a thread of their own, so that the window owning
// the prompt goes on answering meanwhile.
class ElevatedInstaller final : public QObject
{
    Q_OBJECT

public:
    enum class Outcome {
        Started,
        Refused,  // the installer did not prove itself, and was not started
        Declined, // the user, or a policy, refused the rights
        Failed,   // it could not be started
    };
    Q_ENUM(Outcome)

    // What follows an installer that did not start, once the user has been told why. A
    // recommended upgrade lets the login go on. A mandatory one offers the start again when the
    // rights were refused (perhaps in haste); an installer that failed its checks or could not
    // start leads to the failure dialog and from there to the browser.
    enum class NextStep { LogIn, OfferAgain, FailureDialog };
    static NextStep nextStep(Outcome outcome, bool mandatory);

    explicit ElevatedInstaller(QObject *parent = nullptr);
    ~ElevatedInstaller() override; // waits for a start under way

    // Ends in finished(). publicKey is checked when signedUpdates is set; ownerWindow (a native
    // window id, 0 for none) owns the consent prompt.
    void start(const QString &installerPath, const QString &publicKey, bool signedUpdates,
               std::uintptr_t ownerWindow);

signals:
    void finished(ElevatedInstaller::Outcome outcome);

private:
    QThread *m_thread = nullptr;
    Outcome m_outcome = Outcome::Failed; // written by the thread, read once it has finished
};
