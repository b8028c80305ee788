/*
 * Keeps a mailbox's name and address on a single line by running both through withoutLineBreaks(),
 * in the constructor as in the setters.
 */
#include "emailaddress.h"

#include "headertext.h"

EmailAddress::EmailAddress(const QString &address, const QString &name, QObject *parent)
    : QObject(parent)
    , m_name(HeaderText::withoutLineBreaks(name))
    , m_address(HeaderText::withoutLineBreaks(address))
{}

void EmailAddress::setName(const QString &name)
{
    m_name = HeaderText::withoutLineBreaks(name);
}

void EmailAddress::setAddress(const QString &address)
{
    m_address = HeaderText::withoutLineBreaks(address);
}
