#pragma once

#include <QDialog>

class QLineEdit;

// Shown when no browser could be opened for the full installer: the installer's address in a
// read-only field, selected and ready to copy, with a button that copies it. The launcher ends
// once the user closes the box, so the address never goes unseen.
class InstallerAddressBox final : public QDialog
{
    Q_OBJECT

public:
    explicit InstallerAddressBox(const QString &address, QWidget *parent = nullptr);

private:
    void copyAddress();

    QLineEdit *m_address;
};
