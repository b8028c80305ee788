#pragma once

#include <QByteArray>
#include <QString>

// Whole files in one piece, as the tests write fixtures and read results back.
// Empty when the file cannot be read.
QByteArray fileContent(const QString &path);
// Replaces the file's content; false when it cannot be written in full.
bool writeFileContent(const QString &path, const QByteArray &content);
