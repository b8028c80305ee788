#pragma once

#include <QString>

#include <memory>

class QIODevice;
class QuaZip;

// Writes a ZIP archive of files into a seekable device: each file is read a block at a time and
// deflated on its way in, so that files of any size pass with flat memory. An entry takes the
// ZIP64 form only where its size needs it.
class ZipWriter final
{
public:
    // The device stays open; it has to be empty and writable.
    explicit ZipWriter(QIODevice &archive);
    ~ZipWriter();

    // Adds the file under its name without folder. False when the file cannot be read or the
    // archive not written; the archive is then of no use.
    bool addFile(const QString &path);
    // Writes the central directory that ends the archive.
    bool finish();

private:
    std::unique_ptr<QuaZip> m_zip;
};
