// Sends one crash report with the crash reporter's SendMailThread: the crash files lie in the
// temporary folder ($TMPDIR). Usage: bench_mail HOST PORT MAILBOX PASSWORD [--compress];
// --compress sends the crash files as one ZIP (compressAttachments).
// Exit status 0 when the server accepted the mail; the harness checks it took one attempt.
#include "reportaccount.h"
#include "sendmailthread.h"

#include <QCoreApplication>

#include <cstdio>

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const bool compress = argc == 6 && qstrcmp(argv[5], "--compress") == 0;
    if (argc != 5 && !compress) {
        std::fputs("usage: bench_mail HOST PORT MAILBOX PASSWORD [--compress]\n", stderr);
        return 2;
    }
    ReportAccount account;
    account.host = QString::fromLocal8Bit(argv[1]);
    account.port = QString::fromLocal8Bit(argv[2]).toInt();
    account.mailbox = QString::fromLocal8Bit(argv[3]);
    account.password = QString::fromLocal8Bit(argv[4]);
    account.compressAttachments = compress;
    SendMailThread worker(nullptr, QStringLiteral("bench@tova.example"),
                          QStringLiteral("It crashed while I was typing.\n"), account);
    bool delivered = false;
    QObject::connect(&worker, &SendMailThread::sendMailResult, &app, [&delivered](bool ok) {
        delivered = ok;
        QCoreApplication::quit();
    });
    worker.start();
    app.exec();
    worker.wait();
    if (!delivered)
        std::fputs("bench_mail: the mail was not accepted\n", stderr);
    return delivered ? 0 : 1;
}
