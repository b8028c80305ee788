#pragma once

#include <QString>
#include <QStringList>

#include <functional>

// An installation made by an older launcher may have left the new one beside the running one as
// "TovaLogin.exe.tmp"; the next start puts it in place before anything else.
namespace SelfReplacement {

// Deletes a "TovaLogin.exe.old" left by an earlier replacement. When "TovaLogin.exe.tmp" lies
// in installFolder, renames the running "TovaLogin.exe" to "TovaLogin.exe.old", the new file
// to "TovaLogin.exe", and starts it with arguments, calling releaseLock just before: the new
// launcher takes the installation folder's lock as its first step. Returns true when the new
// launcher was started and this process must end; on any failure everything is put back and the
// running launcher goes on.
bool completePending(const QString &installFolder, const QStringList &arguments,
                     const std::function<void()> &releaseLock);

} // namespace SelfReplacement
