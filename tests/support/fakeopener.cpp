/*
 * Puts a folder with its own xdg-open at the front of PATH for the object's lifetime; calls()
 * reads back the lines the script appended.
 */
#include "fakeopener.h"

#include <QFile>

FakeOpener::FakeOpener()
    : m_previousPath(qgetenv("PATH"))
{
    QFile script(m_folder.filePath(QStringLiteral("xdg-open")));
    // On failure PATH stays as it was, and the destructor then writes back the same value.
    if (!script.open(QIODevice::WriteOnly))
        return;
    script.write("#!/bin/sh\nprintf '%s\\n' \"$*\" >> '" + recordPath().toLocal8Bit() + "'\n");
    script.close();
    script.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner
                          | QFileDevice::ExeOwner);
    qputenv("PATH", m_folder.path().toLocal8Bit() + ':' + m_previousPath);
}

FakeOpener::~FakeOpener()
{
    qputenv("PATH", m_previousPath);
}

QStringList FakeOpener::calls() const
{
    QFile record(recordPath());
    if (!record.open(QIODevice::ReadOnly))
        return {};
    return QString::fromLocal8Bit(record.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}
