/*
 * Sends each Qt message through one handler, which appends it to the rotating file under a mutex
 * and then passes it to the earlier handler. install() sets the file and process id before it
 * registers the handler, so the first message already finds both.
 */
#include "programlog.h"

#include "localstorefolders.h"
#include "logline.h"
#include "rotatinglogfile.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QMutex>
#include <QMutexLocker>

#include <memory>

namespace {

struct LogState
{
    QMutex mutex; // the mail worker logs from its own thread
    std::unique_ptr<RotatingLogFile> file;
    QtMessageHandler previous = nullptr;
    qint64 processId = 0;
};

LogState &state()
{
    static LogState current;
    return current;
}

// Set while this thread writes a line: the file's own warnings must not come back to it.
thread_local bool writingLine = false;

void handleMessage(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    LogState &log = state();
    // A message raised while this thread is writing skips the file, since locking the
    // non-recursive mutex again would deadlock; it still reaches the previous handler.
    if (!writingLine) {
        writingLine = true;
        const QMutexLocker lock(&log.mutex);
        if (log.file)
            log.file->append(formatLogLine(QDateTime::currentDateTime(), log.processId, type,
                                           context.category, message));
        writingLine = false;
    }
    if (log.previous)
        log.previous(type, context, message);
}

} // namespace

namespace ProgramLog {

QString folder()
{
    return LocalStoreFolders::ofUser().logs();
}

void install(const QString &programName)
{
    LogState &log = state();
    {
        const QMutexLocker lock(&log.mutex);
        log.file = std::make_unique<RotatingLogFile>(folder() + QLatin1Char('/') + programName
                                                     + QStringLiteral(".log"));
        log.processId = QCoreApplication::applicationPid();
    }
    const QtMessageHandler previous = qInstallMessageHandler(handleMessage);
    // On a second install() Qt returns handleMessage itself; storing that would make it call
    // itself without end.
    if (previous != handleMessage)
        log.previous = previous;
}

} // namespace ProgramLog
