#pragma once

#include <QByteArray>
#include <QFileDevice>
#include <QList>
#include <QMap>
#include <QPair>
#include <QString>
#include <QStringList>

// Builds packages with the real archivers and records folders for comparison.
namespace PackageFixture {

constexpr QFileDevice::Permissions plainMode = QFileDevice::ReadOwner | QFileDevice::WriteOwner
                                               | QFileDevice::ReadGroup | QFileDevice::ReadOther;
constexpr QFileDevice::Permissions programMode = plainMode | QFileDevice::ExeOwner
                                                 | QFileDevice::ExeGroup | QFileDevice::ExeOther;

// Writes a file, creating its folder.
bool writeFile(const QString &path, const QByteArray &content,
               QFileDevice::Permissions mode = plainMode);

// Every entry below folder, hidden ones included, by relative path: "folder", "link to ..." or
// the file's mode and bytes.
QMap<QString, QByteArray> snapshot(const QString &folder);

// Runs a program in folder and tells whether it ended with status 0.
bool run(const QString &program, const QStringList &arguments, const QString &folder);

// Packs the contents of folder with zip, or with 7-Zip.
bool zipFolder(const QString &folder, const QString &archive);
bool sevenZipFolder(const QString &folder, const QString &archive);

// Writes a ZIP archive with entries named exactly as given, whatever they hold. Made on
// Windows, the entries record only DOS attributes, no Unix mode.
enum class MadeOn { Unix, Windows };
bool zipEntries(const QString &archive, const QList<QPair<QString, QByteArray>> &entries,
                MadeOn madeOn = MadeOn::Unix);

} // namespace PackageFixture
