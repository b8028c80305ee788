#pragma once

#include <QString>
#include <QStringList>
#include <QtGlobal>

// Builds the files of the next release from the installed ones and a delta package.
namespace Delta {

struct Applied
{
    QString error;       // why it failed; empty on success
    QStringList removed; // the delta's paths that the next release no longer has
    bool ok() const { return error.isEmpty(); }
};

// Writes every changed and new file of the delta at deltaPath below stagingFolder, each patch
// from the same path below installFolder, which is only read. The staging folder must be
// missing or empty; any other is left alone and the delta is not applied. Nothing is taken
// from the delta before the whole file checks out (deltafile.h), no patch starts from an
// installed file whose SHA-256 differs from the one recorded, and no result is kept whose
// SHA-256 differs from its own. At most byteLimit bytes are written. Entries for the desk's
// own files (DeskFiles) are passed over: neither staged nor removed. On any fault the staging
// folder is removed and the error names the fault and the file.
//
// Memory: the installed file being patched is mapped, and zstd keeps the result up to the size
// of its window, so a patch takes at most the sizes of its two files.
Applied apply(const QString &deltaPath, const QString &installFolder,
              const QString &stagingFolder, qint64 byteLimit);

} // namespace Delta
