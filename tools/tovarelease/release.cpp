/*
 * Turns a folder or a ZIP package into a sorted map from relative to absolute paths. A package is
 * unpacked first, and from there both kinds take the same walk. The first entry that breaks a rule
 * ends the walk with an error text and an empty release, so the caller has to look at the text.
 * The paths of an unpacked package hold only while the scratch folder exists.
 */
#include "release.h"

#include "deltafile.h"
#include "deskfiles.h"
#include "install/zipunpacker.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>

Release loadRelease(const QString &version, const QString &source, const QString &scratch,
                    ReleaseRole role, QString *error)
{
    const QFileInfo info(source);
    Release release{version, info.absoluteFilePath(), {}};
    if (info.isFile()) {
        // The version in the name keeps several packages apart in one scratch folder.
        release.folder = scratch + QStringLiteral("/release-") + version;
        if (!ZipUnpacker::unzipPackage(source, release.folder,
                                       ZipUnpacker::byteLimitFor(scratch))) {
            *error = QStringLiteral("%1 is no ZIP package that can be unpacked").arg(source);
            return {};
        }
    } else if (!info.isDir()) {
        *error = QStringLiteral("%1 is neither a folder nor a package").arg(source);
        return {};
    }
    const QDir root(release.folder);
    // Hidden and system entries are asked for so that dot files are packed and odd entries are met
    // and refused, not silently left out.
    QDirIterator it(release.folder, QDir::AllEntries | QDir::Hidden | QDir::System
                                        | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QFileInfo entry(it.next());
        const QString path = root.relativeFilePath(entry.filePath());
        // The link test is needed because isFile and isDir look at a link's target.
        if (entry.isSymLink() || (!entry.isFile() && !entry.isDir())) {
            *error = QStringLiteral("%1 in %2 is no plain file or folder").arg(path, source);
            return {};
        }
        if (!Delta::isSafePath(path)) {
            *error = QStringLiteral("%1 in %2 cannot be installed on every system")
                         .arg(path, source);
            return {};
        }
        if (DeskFiles::isDeskOwned(path)) {
            if (role == ReleaseRole::Earlier)
                continue;
            *error = QStringLiteral("%1 in %2 belongs to each desk and may not be released: "
                                    "it would replace every desk's own")
                         .arg(path, source);
            return {};
        }
        // Folders are not recorded, so an empty one leaves no trace in the release.
        if (entry.isFile())
            release.files.insert(path, entry.absoluteFilePath());
    }
    if (release.files.isEmpty()) {
        *error = QStringLiteral("%1 holds no file").arg(source);
        return {};
    }
    return release;
}
