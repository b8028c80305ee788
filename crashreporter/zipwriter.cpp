#include "zipwriter.h"

#include <QFile>
#include <QFileInfo>

#include <quazip.h>
#include <quazipfile.h>
#include <quazipnewinfo.h>

namespace {

constexpr qint64 blockSize = 256 * 1024;
// A file this close to 4 GiB may deflate to more than 32 bits can count (deflate adds a few
// bytes to each block it cannot shrink), so its entry counts in 64 bits from the start.
constexpr qint64 zip64FileSize = 0xFF000000;

bool copyInto(QFile &source, QuaZipFile &entry)
{
    QByteArray block(blockSize, Qt::Uninitialized);
    qint64 got = 0;
    while ((got = source.read(block.data(), blockSize)) > 0) {
        if (entry.write(block.constData(), got) != got)
            return false;
    }
    return got == 0;
}

} // namespace

ZipWriter::ZipWriter(QIODevice &archive)
    : m_zip(std::make_unique<QuaZip>(&archive))
{
    m_zip->setAutoClose(false); // the caller goes on with the device
    m_zip->setUtf8Enabled(true);
    m_zip->open(QuaZip::mdCreate);
}

ZipWriter::~ZipWriter() = default;

bool ZipWriter::addFile(const QString &path)
{
    QFile source(path);
    if (!m_zip->isOpen() || !source.open(QIODevice::ReadOnly))
        return false;
    m_zip->setZip64Enabled(source.size() >= zip64FileSize);
    QuaZipFile entry(m_zip.get());
    const QuaZipNewInfo info(QFileInfo(path).fileName(), path);
    if (!entry.open(QIODevice::WriteOnly, info))
        return false;
    const bool copied = copyInto(source, entry);
    entry.close();
    return copied && entry.getZipError() == ZIP_OK;
}

bool ZipWriter::finish()
{
    if (!m_zip->isOpen())
        return false;
    m_zip->close();
    return m_zip->getZipError() == ZIP_OK;
}
