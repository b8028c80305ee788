#include "mimefile.h"

#include "bodyencoder.h"

#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>

namespace {

// A multiple of 57, the bytes of one 76-character Base64 line.
constexpr qint64 blockSize = 57 * 4096;

} // namespace

MimeFile::MimeFile(QFile *file, QObject *parent)
    : MimePart(parent)
    , m_file(file)
{
    m_file->setParent(this);
    setContentType(QStringLiteral("application/octet-stream"));
    setContentName(QFileInfo(m_file->fileName()).fileName());
    setEncoding(EncBase64);
}

MimePart::Encoding MimeFile::transferEncoding() const
{
    const Encoding encoding = getEncoding();
    if (encoding != Enc7Bit && encoding != Enc8Bit)
        return encoding;
    LongLineCheck check;
    readBlocks([&check](const QByteArray &block) { check.add(block); });
    return check.found() ? EncQuotedPrintable : encoding;
}

// An unreadable file counts as empty, as it is written.
qint64 MimeFile::writtenSize()
{
    const Encoding encoding = transferEncoding();
    if (encoding != EncBase64)
        return MimePart::writtenSize();
    const QFileInfo file(m_file->fileName());
    const qint64 bytes = file.isReadable() ? file.size() : 0;
    const qint64 body = getContentFormatter().foldedBase64Size(bytes);
    return headerSection(encoding).size() + body + 2; // the line end after the body
}

// A file that cannot be opened gives an empty body.
void MimeFile::writeBody(BodyEncoder &body)
{
    readBlocks([&body](const QByteArray &block) { body.write(block); });
}

bool MimeFile::readBlocks(const std::function<void(const QByteArray &)> &take) const
{
    if (!m_file->open(QIODevice::ReadOnly))
        return false;
    // The sink may throw (a server that stops taking data); the file must not stay open.
    const auto closeFile = qScopeGuard([this] { m_file->close(); });
    while (!m_file->atEnd()) {
        const QByteArray block = m_file->read(blockSize);
        if (block.isEmpty())
            break;
        take(block);
    }
    return true;
}
