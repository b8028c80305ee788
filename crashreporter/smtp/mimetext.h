#pragma once

#include "mimepart.h"

// A plain text body, written as UTF-8 in the 8bit transfer encoding.
class MimeText : public MimePart
{
    Q_OBJECT

public:
    explicit MimeText(const QString &text = QString(), QObject *parent = nullptr);

    void setText(const QString &text) { m_text = text; }
    QString getText() const { return m_text; }

    void writeTo(const Sink &sink) override;

private:
    QString m_text;
};
