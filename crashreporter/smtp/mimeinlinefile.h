#pragma once

#include "mimefile.h"

// A file shown within the message, such as a picture that an HTML body refers to.
class MimeInlineFile final : public MimeFile
{
    Q_OBJECT

public:
    explicit MimeInlineFile(QFile *file, QObject *parent = nullptr);

protected:
    QString headerLines() const override;
};
