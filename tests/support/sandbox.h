#pragma once

#include <QMap>
#include <QProcessEnvironment>
#include <QString>
#include <QTemporaryDir>

// A private world for one test: its own home, temporary, configuration and runtime folders and
// an installation folder, so nothing touches the real user's files and tests run in parallel.
class Sandbox final
{
public:
    Sandbox();

    bool isValid() const { return m_root.isValid(); }
    QString root() const { return m_root.path(); }
    QString home() const { return root() + QStringLiteral("/home"); }
    QString temp() const { return root() + QStringLiteral("/tmp"); }
    QString config() const { return root() + QStringLiteral("/config"); }
    QString runtime() const { return root() + QStringLiteral("/runtime"); }
    QString installFolder() const { return root() + QStringLiteral("/install"); }

    // Points this process at the sandbox (HOME, TMPDIR, XDG folders) and makes the installation
    // folder the current folder.
    void enter() const;
    // The environment for a program started inside the sandbox.
    QProcessEnvironment environment() const;

    // Copies a built program ("TovaLogin.exe", "Tova.exe", ...) into the installation folder.
    QString installProgram(const QString &fileName) const;
    // Links the real 7-Zip into the installation folder as 7z.exe.
    bool install7Zip() const;
    // Writes deployment.ini into the installation folder: section -> key -> value.
    void writeDeployment(const QMap<QString, QMap<QString, QString>> &sections) const;

    // Stamps a file version into a copy of the stand-in client.
    static bool stampVersion(const QString &program, quint16 major, quint16 minor, quint16 third,
                             quint16 fourth);

private:
    QTemporaryDir m_root;
};
