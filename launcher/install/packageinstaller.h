#pragma once

#include <QString>
#include <QStringList>

#include <chrono>
#include <functional>

// Puts a downloaded package into the installation folder: a ZIP package is unpacked in-process
// into a private folder of its own inside the installation, a 7z package by "7z.exe" of the
// installation folder into its "ut", and from there the files go into place through one
// transaction; a full installer is started. A delta package builds the new release's changed
// and new files from the installed ones into a private folder the same way, and every file it
// makes is checked before the transaction puts them in place and removes the files the release
// no longer has. An upgrade is all-or-nothing: when it fails, the installation folder is as it
// was.
class PackageInstaller final
{
public:
    enum class Format { Zip, SevenZip, Delta, Unknown };

    // Packages lie in the system's temporary folder; the current folder is the installation
    // folder.
    PackageInstaller();
    PackageInstaller(const QString &tempFolder, const QString &installFolder);

    // By the name's ending, exact case: ".zip", ".7z" or, where the launcher is built with
    // delta packages, ".delta". A name that is not a plain file name
    // (it holds a separator, or is "." or "..") is Unknown, as it would lead out of the
    // temporary folder.
    static Format packageFormat(const QString &packageFileName);

    // Installs an upgrade package by its format, holding the installation folder's lock
    // throughout; an unknown format, or another launcher holding the lock, is a failed
    // installation. The package is read once into a private folder inside the installation and
    // installed from there; on POSIX one that is not this user's own, or that others may write,
    // fails. A package of a known format that fails to install is deleted, with its signature;
    // so is a delta once used, as it applies to one release only.
    bool installUpgrade(const QString &packageFileName) const;
    bool installZipPackage(const QString &packageFileName) const;
    bool install7zPackage(const QString &packageFileName) const;
    bool installDeltaPackage(const QString &packageFileName) const;
    // Opens the downloaded full installer with the shell, with the user's rights; the result is
    // not examined. One that needs the administrator's is started by ElevatedInstaller.
    void runInstaller(const QString &packageFileName) const;

    // Deletes the deltas of this user in the temporary folder, with their signatures: a delta is
    // never fetched twice, so one still there was spent by a launcher killed before it could
    // delete it. Only the user's own files that are deltas by their first bytes, as others' files
    // may be there.
    void discardSpentDeltas() const;

    // Reports the installation's progress: entries unpacked, then files put in place.
    using Progress = std::function<void(int done, int total)>;
    void setProgress(Progress progress);

    // How long 7-Zip may take before it is ended and the installation counts as failed.
    void setExtractionLimit(std::chrono::milliseconds limit);

    // The version the upgrade installs: the client left in the folder must carry it, or
    // nothing is installed. The launcher always names it; without one it is not checked.
    void setUpgradeVersion(const QString &version);

private:
    // Puts the staged files in place, and removes those the release no longer has.
    bool commit(const QString &stagingFolder, const QStringList &removed = {}) const;
    void discardPackage(const QString &packageFileName) const;
    bool extractWith7Zip(const QString &package) const;

    QString m_tempFolder;
    QString m_installFolder;
    // Far beyond what the largest package takes on a slow disk.
    std::chrono::milliseconds m_extractionLimit = std::chrono::minutes(10);
    Progress m_progress;
    QString m_upgradeVersion;
};
