#pragma once

#include <QByteArray>
#include <QString>
#include <QtGlobal>

// A log file kept within a limit: before a line would take it over, the file becomes "<name>.1",
// the older ones move up to "<name>.<keptFiles>" and the oldest is dropped. While that renaming
// fails, the file grows to twice the limit at most and further lines are lost. Each line is
// appended with the file opened anew, so two processes of one program can share the log and a
// folder that cannot be written only loses the line.
class RotatingLogFile final
{
public:
    static constexpr qint64 defaultLimit = 1024 * 1024;
    static constexpr int defaultKeptFiles = 3;

    explicit RotatingLogFile(const QString &path, qint64 limit = defaultLimit,
                             int keptFiles = defaultKeptFiles);

    QString path() const { return m_path; }
    // False when the line could not be written whole, or was dropped at twice the limit.
    bool append(const QByteArray &line);

private:
    void rotate() const;
    QString oldFile(int number) const;

    QString m_path;
    qint64 m_limit;
    int m_keptFiles;
    bool m_folderMade = false;
};
