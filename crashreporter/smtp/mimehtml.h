#pragma once

#include "mimetext.h"

// An HTML body; it differs from plain text only in its content type.
class MimeHtml final : public MimeText
{
    Q_OBJECT

public:
    explicit MimeHtml(const QString &html = QString(), QObject *parent = nullptr);

    void setHtml(const QString &html) { setText(html); }
    QString getHtml() const { return getText(); }
};
