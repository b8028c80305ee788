/*
 * Takes the low byte of each number from a generator started with the seed.
 */
#include "randombytes.h"

#include <QRandomGenerator>

QByteArray randomBytes(qint64 size, quint32 seed)
{
    QByteArray bytes(size, Qt::Uninitialized);
    QRandomGenerator generator(seed);
    for (char &byte : bytes)
        byte = char(generator.generate() & 0xFF);
    return bytes;
}
