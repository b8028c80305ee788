#pragma once

#include "mimepart.h"

class QFile;

// A file's bytes as a Base64 body, named after the file. The file is read when the part is
// prepared, in blocks straight into the encoded form, so its bytes are never held whole; for the
// same reason getContent() does not return them.
class MimeFile : public MimePart
{
    Q_OBJECT

public:
    // Takes ownership of the file.
    explicit MimeFile(QFile *file, QObject *parent = nullptr);

    void prepare() override;

private:
    QFile *m_file;
};
