#pragma once

#include "mimefile.h"

// A file offered as an attachment.
class MimeAttachment final : public MimeFile
{
    Q_OBJECT

public:
    explicit MimeAttachment(QFile *file, QObject *parent = nullptr);

protected:
    QString headerLines() const override;
};
