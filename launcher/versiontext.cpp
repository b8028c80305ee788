/*
 * Unpacks 64-bit file versions into dotted text and compares such texts part by part as numbers,
 * so the padding zeros have no effect on the order.
 */
#include "versiontext.h"

#include "platform.h"

#include <QDir>
#include <QStringList>

QString versionText(quint64 fileVersion)
{
    // 0x0003000500070000 gives 3, 5 and 7, written "3.05.007". A minor field of 123 becomes 223
    // and is cut to "23".
    const quint64 major = (fileVersion >> 48) & 0xFFFF;
    const quint64 minor = (fileVersion >> 32) & 0xFFFF;
    const quint64 third = (fileVersion >> 16) & 0xFFFF;
    // Adding 100 (1000) and keeping the last two (three) characters pads short fields and cuts
    // long ones alike.
    return QString::number(major) + QLatin1Char('.') + QString::number(minor + 100).right(2)
           + QLatin1Char('.') + QString::number(third + 1000).right(3);
}

QString fileVersionText(const QString &fileName)
{
    if (fileName.isEmpty())
        return QString();
    const QString path = QDir::currentPath() + QLatin1Char('/') + fileName;
    return versionText(tova::platform::fileVersion(path.toUtf8().toStdString()));
}

int compareVersion(const QString &a, const QString &b)
{
    const QStringList left = a.split(QLatin1Char('.'));
    const QStringList right = b.split(QLatin1Char('.'));
    const qsizetype common = qMin(left.size(), right.size());
    for (qsizetype i = 0; i < common; ++i) {
        const qlonglong x = left.at(i).toLongLong();
        const qlonglong y = right.at(i).toLongLong();
        if (x != y)
            return x < y ? -1 : 1;
    }
    // "3.05" and "3.05.007" count as equal, since the loop ends with the shorter text.
    return 0;
}
