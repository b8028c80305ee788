/*
 * Captures a file's size and modification time and converts the pair to and from text, with the
 * default, invalid fingerprint standing for failure.
 */
#include "install/filefingerprint.h"

#include <QDateTime>
#include <QFileInfo>

FileFingerprint FileFingerprint::of(const QString &path)
{
    const QFileInfo info(path);
    // isFile() follows links, so a link to a file needs its own test.
    if (!info.isFile() || info.isSymLink())
        return {};
    return {info.size(), info.lastModified().toMSecsSinceEpoch()};
}

FileFingerprint FileFingerprint::fromText(const QByteArray &text)
{
    const QList<QByteArray> fields = text.split(':');
    bool sizeOk = false;
    bool timeOk = false;
    if (fields.size() != 2)
        return {};
    const FileFingerprint print{fields.at(0).toLongLong(&sizeOk), fields.at(1).toLongLong(&timeOk)};
    // "-1:5" is refused for its size; a negative time, before 1970, passes.
    return sizeOk && timeOk && print.size >= 0 ? print : FileFingerprint{};
}

QByteArray FileFingerprint::toText() const
{
    return QByteArray::number(size) + ':' + QByteArray::number(modifiedMs);
}
