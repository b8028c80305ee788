#pragma once

#include <QDialog>

class QLineEdit;

// Shown when the full installer cannot be had the usual way (no browser could be opened for it,
// or it was not started with the administrator's rights): why, and the installer's address in a
// read-only field, selected and ready to copy, with a button that copies it, so that the
// address never goes unseen.
class InstallerAddressBox final : public QDialog
{
    Q_OBJECT

public:
    // An empty reason says that no browser could be opened.
    explicit InstallerAddressBox(const QString &address, QWidget *parent = nullptr,
                                 const QString &reason = QString());

private:
    void copyAddress();

    QLineEdit *m_address;
};
