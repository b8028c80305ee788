/*
 * Compares two releases path by path, writes the difference as a delta and then proves it by
 * applying it to the earlier release. A delta that fails this trial is deleted, so a true result
 * means the file at deltaPath has been applied once with success.
 */
#include "releasedelta.h"

#include "deltaapplier.h"
#include "deltafile.h"
#include "deltawriter.h"

#include <QDir>
#include <QFileInfo>

#include <limits>

namespace {

// The hashes come last because they read both files in full; a differing size or mode settles the
// matter without them.
bool unchanged(const QString &before, const QString &after)
{
    const QFileInfo a(before);
    const QFileInfo b(after);
    return a.size() == b.size() && a.permissions() == b.permissions()
           && Delta::fileSha256(before) == Delta::fileSha256(after);
}

bool fitsAPatch(const QString &before, const QString &after)
{
    return QFileInfo(before).size() <= Delta::Writer::maxPatchedFileSize
           && QFileInfo(after).size() <= Delta::Writer::maxPatchedFileSize;
}

bool writeEntries(const Release &from, const Release &to, Delta::Writer &writer)
{
    for (auto it = to.files.cbegin(); it != to.files.cend(); ++it) {
        // A path the earlier release lacks gives an empty string, which marks the file as new.
        const QString before = from.files.value(it.key());
        if (before.isEmpty() || !fitsAPatch(before, it.value())) {
            if (!writer.addWhole(it.key(), it.value()))
                return false;
        } else if (!unchanged(before, it.value())
                   && !writer.addPatch(it.key(), before, it.value())) {
            return false;
        }
    }
    // The second pass finds what the first cannot see: paths that exist in the earlier release
    // alone.
    for (auto it = from.files.cbegin(); it != from.files.cend(); ++it) {
        if (!to.files.contains(it.key()) && !writer.addRemoved(it.key()))
            return false;
    }
    return true;
}

} // namespace

bool writeReleaseDelta(const Release &from, const Release &to, const QString &deltaPath,
                       const QString &scratch, QString *error)
{
    Delta::Writer writer;
    // Stops at the first step that fails; the writer holds the reason for whichever it was.
    if (!writer.open(deltaPath, from.version, to.version) || !writeEntries(from, to, writer)
        || !writer.finish()) {
        *error = writer.error();
        return false;
    }
    const QString staging = scratch + QStringLiteral("/check-") + from.version;
    // The trial runs on the tool's own output, so it sets no practical size limit.
    const Delta::Applied applied = Delta::apply(deltaPath, from.folder, staging,
                                                std::numeric_limits<qint64>::max());
    // Comes before the result is looked at, so the trial folder goes away in both cases.
    QDir(staging).removeRecursively();
    if (!applied.ok()) {
        QFile::remove(deltaPath);
        *error = QStringLiteral("the delta from %1 does not rebuild %2: %3")
                     .arg(from.version, to.version, applied.error);
        return false;
    }
    return true;
}
