#include "reportrecord.h"

#include <QDir>
#include <QFile>

namespace {

const char unconfirmedFileName[] = "sent-unconfirmed";

} // namespace

ReportRecord::ReportRecord(const QString &reportFolder)
    : m_folder(reportFolder)
{}

void ReportRecord::setUnconfirmed(bool unconfirmed) const
{
    const QString path = QDir(m_folder).filePath(QLatin1String(unconfirmedFileName));
    if (unconfirmed)
        QFile(path).open(QIODevice::WriteOnly);
    else
        QFile::remove(path);
}

bool ReportRecord::isUnconfirmed() const
{
    return QFileInfo::exists(QDir(m_folder).filePath(QLatin1String(unconfirmedFileName)));
}
