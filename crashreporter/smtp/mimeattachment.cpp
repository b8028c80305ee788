#include "mimeattachment.h"

MimeAttachment::MimeAttachment(QFile *file, QObject *parent)
    : MimeFile(file, parent)
{}

// Added at writing time rather than to the stored header, so preparing again never repeats it.
QString MimeAttachment::headerLines() const
{
    return MimeFile::headerLines() + QLatin1String("Content-disposition: attachment\r\n");
}
