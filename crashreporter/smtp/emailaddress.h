#pragma once

#include <QObject>
#include <QString>

// A mailbox with an optional display name. Line breaks are dropped from both, since they end up
// in header lines and SMTP commands.
class EmailAddress final : public QObject
{
    Q_OBJECT

public:
    explicit EmailAddress(const QString &address = QString(), const QString &name = QString(),
                          QObject *parent = nullptr);

    void setName(const QString &name);
    void setAddress(const QString &address);
    QString getName() const { return m_name; }
    QString getAddress() const { return m_address; }

private:
    QString m_name;
    QString m_address;
};
