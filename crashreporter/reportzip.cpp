#include "reportzip.h"

#include "logcategories.h"
#include "zipwriter.h"

#include <QElapsedTimer>
#include <QFileInfo>
#include <QTemporaryFile>

ReportZip::ReportZip(const QStringList &crashFiles)
    : m_crashFiles(crashFiles)
{}

ReportZip::~ReportZip() = default;

QString ReportZip::path()
{
    if (!m_tried) {
        m_tried = true;
        if (!make())
            m_archive.reset();
    }
    return m_archive ? m_archive->fileName() : QString();
}

// Beside the report rather than in memory, so that its size is known before it is sent and a
// dump of any size passes with flat memory.
bool ReportZip::make()
{
    if (m_crashFiles.isEmpty())
        return false;
    const QString folder = QFileInfo(m_crashFiles.first()).absolutePath();
    m_archive = std::make_unique<QTemporaryFile>(folder
                                                 + QStringLiteral("/tovacrash-XXXXXX.zip"));
    if (!m_archive->open())
        return false;
    QElapsedTimer clock;
    clock.start();
    ZipWriter writer(*m_archive);
    qint64 size = 0;
    for (const QString &file : m_crashFiles) {
        if (!QFileInfo::exists(file))
            continue; // as a missing file goes as an empty attachment: nothing to see
        if (!writer.addFile(file)) {
            qCWarning(mailLog, "Cannot pack %s into a ZIP", qUtf8Printable(file));
            return false;
        }
        size += QFileInfo(file).size();
    }
    if (!writer.finish() || !m_archive->flush())
        return false;
    qCInfo(mailLog, "Crash files of %lld bytes packed into a ZIP of %lld bytes in %lld ms", size,
           m_archive->size(), clock.elapsed());
    m_archive->close(); // the attachment opens it again; the file stays until this object goes
    return true;
}
