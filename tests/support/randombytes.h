#pragma once

#include <QByteArray>

// Bytes no compressor shrinks, the same for the same seed, so a failing run repeats.
QByteArray randomBytes(qint64 size, quint32 seed);
