#include "rotatinglogfile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

RotatingLogFile::RotatingLogFile(const QString &path, qint64 limit, int keptFiles)
    : m_path(path)
    , m_limit(limit)
    , m_keptFiles(keptFiles)
{}

bool RotatingLogFile::append(const QByteArray &line)
{
    // The folder is made on the first line, so a program that logs nothing creates nothing.
    if (!m_folderMade)
        m_folderMade = QDir().mkpath(QFileInfo(m_path).absolutePath());
    qint64 size = QFileInfo(m_path).size();
    if (size > 0 && size + line.size() > m_limit) {
        rotate();
        size = QFileInfo(m_path).size();
    }
    // A rotation that fails (a reader holding the file, an old file that cannot be replaced)
    // leaves the log where it is: it may grow to twice its limit, and loses lines after that.
    if (size + line.size() > 2 * m_limit)
        return false;
    QFile file(m_path);
    return file.open(QIODevice::WriteOnly | QIODevice::Append) && file.write(line) == line.size()
           && file.flush();
}

void RotatingLogFile::rotate() const
{
    QFile::remove(oldFile(m_keptFiles));
    for (int number = m_keptFiles - 1; number >= 1; --number)
        QFile::rename(oldFile(number), oldFile(number + 1));
    if (m_keptFiles > 0)
        QFile::rename(m_path, oldFile(1));
    else
        QFile::remove(m_path);
}

QString RotatingLogFile::oldFile(int number) const
{
    return m_path + QLatin1Char('.') + QString::number(number);
}
