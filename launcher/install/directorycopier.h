#pragma once

#include <QString>

class InstallTransaction;

// Copies an unpacked package into the installation folder as part of a transaction. A new
// launcher, found at any depth, becomes "TovaLogin.exe.tmp" at the top of the installation
// folder, since the running one cannot be replaced.
class DirectoryCopier final
{
public:
    DirectoryCopier(InstallTransaction &transaction, const QString &installFolder);

    // Copies the files and folders of source into target, creating target (one level) when it
    // is missing; with overwrite, files of the same name are replaced. Unix modes are kept.
    bool copyDirectory(const QString &source, const QString &target, bool overwrite) const;

private:
    bool copyFile(const QString &source, const QString &target, bool overwrite) const;

    InstallTransaction &m_transaction;
    QString m_installFolder;
};
