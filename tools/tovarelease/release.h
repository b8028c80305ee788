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

// Whether the release is the one being published or one that its deltas start from.
enum class ReleaseRole { New, Earlier };

// The release in source: an unpacked folder, or a ZIP package that is unpacked below scratch.
// Only plain files and folders are taken; a link or a name no delta may carry is an error. A
// file that belongs to each desk (deployment.ini) is an error in the new release, which would
// replace every desk's own; an earlier release made before that rule is taken without it.
Release loadRelease(const QString &version, const QString &source, const QString &scratch,
                    ReleaseRole role, QString *error);
