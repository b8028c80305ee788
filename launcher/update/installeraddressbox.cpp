/*
 * Builds a small dialog that shows an address for copying by hand. The constructor makes the text,
 * the field and the buttons, which Qt's parent links delete along with the dialog. Copy runs
 * copyAddress() and leaves the dialog open, while Close goes through the button box to reject().
 */
#include "update/installeraddressbox.h"

#include <QClipboard>
#include <QDialogButtonBox>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

InstallerAddressBox::InstallerAddressBox(const QString &address, QWidget *parent,
                                         const QString &reason)
    : QDialog(parent, Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint)
    , m_address(new QLineEdit(address, this))
{
    setWindowTitle(tr("Download Tova"));
    // A given reason takes the first line, and the wording below it no longer mentions a browser
    // that failed to open.
    auto *text = new QLabel(reason.isEmpty()
                                ? tr("No browser could be opened. Copy this address into a "
                                     "browser to download Tova:")
                                : reason + QLatin1Char('\n')
                                      + tr("Copy this address into a browser to download Tova, "
                                           "or give it to your IT department:"),
                            this);
    text->setWordWrap(true);
    text->setBuddy(m_address);
    m_address->setObjectName(QStringLiteral("address"));
    m_address->setReadOnly(true);
    m_address->setAccessibleName(tr("Installer address"));
    // Wide enough for the usual address; a longer one scrolls inside the field.
    m_address->setMinimumWidth(m_address->fontMetrics().averageCharWidth() * 60);
    m_address->selectAll();

    auto *buttons = new QDialogButtonBox(this);
    // ActionRole makes the button box emit neither accepted nor rejected, so a click on Copy does
    // not close the dialog.
    QPushButton *copy = buttons->addButton(tr("Copy"), QDialogButtonBox::ActionRole);
    copy->setObjectName(QStringLiteral("copy"));
    QPushButton *close = buttons->addButton(tr("Close"), QDialogButtonBox::RejectRole);
    close->setObjectName(QStringLiteral("close"));
    connect(copy, &QPushButton::clicked, this, &InstallerAddressBox::copyAddress);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    auto *layout = new QVBoxLayout(this);
    layout->addWidget(text);
    layout->addWidget(m_address);
    layout->addWidget(buttons);
    // Ties the dialog to the layout's size hint, so the user cannot resize it.
    layout->setSizeConstraint(QLayout::SetFixedSize);
    m_address->setFocus();
}

void InstallerAddressBox::copyAddress()
{
    QGuiApplication::clipboard()->setText(m_address->text());
    // The user may have changed the selection, so the whole address is selected again.
    m_address->selectAll();
    m_address->setFocus();
}
