#pragma once

#include <QJsonObject>
#include <QString>
#include <QStringList>

#include <memory>

class QLockFile;

// The per-user folder where crash reports wait until they are delivered: one folder per report,
// named after the moment it was made, so that names sort oldest first. Whoever writes or sends a
// report holds a lock file beside its folder; a lock left by a process that ended counts as free.
// The outbox is bounded in number and size: past that, the oldest reports go first.
class ReportOutbox final
{
public:
    static constexpr int maxReports = 10;
    static constexpr qint64 maxBytes = 512LL * 1024 * 1024;

    // The user's outbox (see LocalStoreFolders).
    static QString defaultFolder();

    explicit ReportOutbox(const QString &folder = defaultFolder());

    QString folder() const { return m_folder; }
    // The paths of the report folders, oldest first.
    QStringList reports() const;
    bool holdsReport() const;

    // A new, empty report folder that this process holds through the returned lock, or null
    // when the outbox cannot be written.
    std::unique_ptr<QLockFile> createReport(QString *reportFolder) const;
    // The lock of a report, or null when another process holds it.
    static std::unique_ptr<QLockFile> claim(const QString &reportFolder);
    static bool remove(const QString &reportFolder);

    // Removes the oldest reports that nobody holds until a new one of `bytes` fits beside the
    // others. False when it cannot fit even in an empty outbox.
    bool makeRoomFor(qint64 bytes) const;

    static qint64 sizeOf(const QString &reportFolder);

    // A small record of the whole outbox kept beside the reports, a JSON object in a file of
    // that name: empty when missing or unreadable, and written whole or not at all.
    QJsonObject readRecord(const QString &name) const;
    void writeRecord(const QString &name, const QJsonObject &record) const;

private:
    QString m_folder;
};
