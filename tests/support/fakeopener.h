#pragma once

#include <QString>
#include <QStringList>
#include <QTemporaryDir>

// Stands in for the desktop's opener: an "xdg-open" script first on PATH that records what it
// was asked to open, so tests see where the shell's "open" sent a URL.
class FakeOpener final
{
public:
    FakeOpener();
    ~FakeOpener();

    bool isValid() const { return m_folder.isValid(); }
    // One line of arguments per call, in call order.
    QStringList calls() const;

private:
    QString recordPath() const { return m_folder.filePath(QStringLiteral("calls.txt")); }

    QTemporaryDir m_folder;
    QByteArray m_previousPath;
};
