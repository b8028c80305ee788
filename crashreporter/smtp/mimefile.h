#pragma once

#include "mimepart.h"

class QFile;

// A file's bytes as a Base64 body, named after the file. The file is read each time the part is
// written, in blocks straight through the encoder, so its bytes are never held whole; for the
// same reason getContent() does not return them.
class MimeFile : public MimePart
{
    Q_OBJECT

public:
    // Takes ownership of the file.
    explicit MimeFile(QFile *file, QObject *parent = nullptr);

    // In Base64 the file's size tells it without reading the file.
    qint64 writtenSize() override;

protected:
    Encoding transferEncoding() const override;
    void writeBody(BodyEncoder &body) override;

private:
    // Calls take on each block of the file; false when the file cannot be opened.
    bool readBlocks(const std::function<void(const QByteArray &)> &take) const;

    QFile *m_file;
};
