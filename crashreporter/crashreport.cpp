/*
 * Saves a crash report as a folder and turns such a folder back into a CrashReport. save() copies
 * the crash files, then writes the description and the details, and gives up at the first step
 * that fails. read() begins with the details, so a folder whose save stopped early yields nothing.
 * Both walk the same list of crash file names, so a name added there is copied, measured, demanded
 * on reading and attached.
 */
#include "crashreport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>

namespace {

const char detailsFileName[] = "report.json";

bool writeFile(const QString &path, const QByteArray &bytes)
{
    // QSaveFile writes to a temporary file and puts it in place on commit(), which is reached only
    // when all bytes were taken, so a failed write leaves no half file under the final name.
    QSaveFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size() && file.commit();
}

bool copyCrashFile(const QString &from, const QString &to)
{
    // read() demands a file for each name, so a missing one is stored empty. QFile::copy() does
    // not overwrite, which is why the target folder must start empty.
    if (!QFileInfo::exists(from))
        return writeFile(to, QByteArray());
    return QFile::copy(from, to);
}

QStringList attachmentNames()
{
    return CrashReport::crashFileNames() + QStringList{CrashReport::descriptionFileName()};
}

} // namespace

const QStringList &CrashReport::crashFileNames()
{
    // The dump must stay first: the delivery recognises it by its position in this list.
    static const QStringList names{QStringLiteral("tovacrash.dmp"),
                                   QStringLiteral("tovacrash.feature"),
                                   QStringLiteral("tovacrash.log")};
    return names;
}

QByteArray CrashReport::descriptionBytes(const QString &description)
{
    return description.toLocal8Bit();
}

qint64 CrashReport::sizeToKeep(const QString &crashFolder, const QString &description)
{
    // A missing file has size 0 here, matching the empty file that save() would write for it.
    qint64 size = descriptionBytes(description).size();
    for (const QString &name : crashFileNames())
        size += QFileInfo(QDir(crashFolder).filePath(name)).size();
    return size;
}

bool CrashReport::save(const QString &folder, const QString &crashFolder,
                       const QString &account, const QString &description,
                       int unreportedCrashes)
{
    const QDir report(folder);
    for (const QString &name : crashFileNames()) {
        if (!copyCrashFile(QDir(crashFolder).filePath(name), report.filePath(name)))
            return false;
    }
    QJsonObject details{{QStringLiteral("account"), account},
                        {QStringLiteral("created"),
                         QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs)}};
    if (unreportedCrashes > 0)
        details.insert(QStringLiteral("unreported"), unreportedCrashes);
    return writeFile(report.filePath(descriptionFileName()), descriptionBytes(description))
           && writeFile(report.filePath(QLatin1String(detailsFileName)),
                        QJsonDocument(details).toJson());
}

std::optional<CrashReport> CrashReport::read(const QString &folder)
{
    const QDir report(folder);
    QFile detailsFile(report.filePath(QLatin1String(detailsFileName)));
    if (!detailsFile.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QJsonObject details = QJsonDocument::fromJson(detailsFile.readAll()).object();
    CrashReport result;
    result.account = details.value(QStringLiteral("account")).toString();
    result.created = QDateTime::fromString(details.value(QStringLiteral("created")).toString(),
                                           Qt::ISODateWithMs);
    // A missing or non-numeric count reads as 0, and a negative one such as -3 is raised to 0.
    result.unreportedCrashes = qMax(0, details.value(QStringLiteral("unreported")).toInt());
    // An empty account name is accepted, a missing one is not. Malformed JSON gives an empty
    // object and also ends here.
    if (!details.value(QStringLiteral("account")).isString() || !result.created.isValid())
        return std::nullopt;
    for (const QString &name : attachmentNames()) {
        const QString path = report.filePath(name);
        if (!QFileInfo(path).isFile())
            return std::nullopt;
        result.files << path;
    }
    return result;
}
