#include "mimefile.h"

#include "bodyencoder.h"

#include <QFile>
#include <QFileInfo>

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

// A file that cannot be opened gives an empty body.
void MimeFile::prepare()
{
    serializeWith([this](BodyEncoder &body) {
        if (!m_file->open(QIODevice::ReadOnly))
            return;
        body.reserve(m_file->size());
        while (!m_file->atEnd()) {
            const QByteArray block = m_file->read(blockSize);
            if (block.isEmpty())
                break;
            body.write(block);
        }
        m_file->close();
    });
}
