#include "mimeinlinefile.h"

MimeInlineFile::MimeInlineFile(QFile *file, QObject *parent)
    : MimeFile(file, parent)
{}

// Added at writing time rather than to the stored header, so preparing again never repeats it.
QString MimeInlineFile::headerLines() const
{
    return MimeFile::headerLines() + QLatin1String("Content-Disposition: inline\r\n");
}
