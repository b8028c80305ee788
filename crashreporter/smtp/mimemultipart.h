#pragma once

#include "mimepart.h"

#include <QList>

// A body made of other parts, separated by a random boundary. The parts are not owned.
class MimeMultiPart : public MimePart
{
    Q_OBJECT

public:
    enum MultiPartType { Mixed, Digest, Alternative, Related, Report, Signed, Encrypted };
    Q_ENUM(MultiPartType)

    explicit MimeMultiPart(MultiPartType type = Related, QObject *parent = nullptr);

    void addPart(MimePart *part) { m_parts.append(part); }
    QList<MimePart *> getParts() const { return m_parts; }
    void setMimeType(MultiPartType type);
    MultiPartType getMimeType() const { return m_type; }

    // The parts' sizes added up, so that files are not read for it.
    qint64 writtenSize() override;

protected:
    QString typeParameters() const override;
    void writeBody(BodyEncoder &body) override;

private:
    QList<MimePart *> m_parts;
    MultiPartType m_type = Related;
};
