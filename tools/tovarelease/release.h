#pragma once

#include <QMap>
#include <QString>

// One release as the tool reads it: its version and its files by relative path.
struct Release
{
    QString version;
    QString folder;              // where the files lie
    QMap<QString, QString> files; // relative '/'-separated path -> absolute path
};

// The release in source: an unpacked folder, or a ZIP package that is unpacked below scratch.
// Only plain files and folders are taken; a link or a name no delta may carry is an error.
Release loadRelease(const QString &version, const QString &source, const QString &scratch,
                    QString *error);
