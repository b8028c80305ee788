#pragma once

#include <QString>
#include <QStringList>

#include <memory>

class QTemporaryFile;

// A report's crash files packed into one ZIP beside them, for a server that does not take them
// as they are: made once, when first asked for, and removed with this object.
class ReportZip final
{
public:
    explicit ReportZip(const QStringList &crashFiles);
    ~ReportZip();

    // The archive; empty when it could not be made.
    QString path();

private:
    bool make();

    const QStringList m_crashFiles;
    std::unique_ptr<QTemporaryFile> m_archive;
    bool m_tried = false;
};
