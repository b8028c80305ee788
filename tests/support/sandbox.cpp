/*
 * Gives a test its own tree of folders under one temporary root and points processes at it. The
 * constructor makes the folders, and QTemporaryDir removes them with the object. enter() redirects
 * the calling process, while environment() returns the same settings for a child process. The
 * install helpers and writeDeployment() then fill the installation folder.
 */
#include "sandbox.h"

#include "platform.h"

#include <QDir>
#include <QFile>
#include <QSettings>
#include <QStandardPaths>

namespace {

// Sandboxes live in the real temporary folder even after a test has entered one, so that
// discarding an entered sandbox never takes a newer one with it.
QString sandboxTemplate()
{
    // The first Sandbox fixes this path, before its enter() can change TMPDIR; a later
    // QDir::tempPath() would answer with the entered sandbox's own folder.
    static const QString base = QDir::tempPath() + QStringLiteral("/tova-sandbox-XXXXXX");
    return base;
}

} // namespace

Sandbox::Sandbox() : m_root(sandboxTemplate())
{
    for (const QString &folder : {home(), temp(), config(), runtime(), installFolder()})
        QDir().mkpath(folder);
    // The XDG specification wants the runtime folder open to its owner alone (mode 0700), while
    // mkpath() leaves the mode to the umask.
    QFile::setPermissions(runtime(), QFileDevice::ReadOwner | QFileDevice::WriteOwner
                                         | QFileDevice::ExeOwner);
}

void Sandbox::enter() const
{
    const QProcessEnvironment env = environment();
    for (const char *name : {"HOME", "TMPDIR", "XDG_CONFIG_HOME", "XDG_RUNTIME_DIR"})
        qputenv(name, env.value(QLatin1String(name)).toLocal8Bit());
    QDir::setCurrent(installFolder());
}

QProcessEnvironment Sandbox::environment() const
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("HOME"), home());
    env.insert(QStringLiteral("TMPDIR"), temp());
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), config());
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime());
    return env;
}

QString Sandbox::installProgram(const QString &fileName) const
{
    const QString source = qEnvironmentVariable("TOVA_BIN_DIR") + QLatin1Char('/') + fileName;
    const QString target = installFolder() + QLatin1Char('/') + fileName;
    // QFile::copy() refuses to overwrite, so an earlier copy has to go first.
    QFile::remove(target);
    return QFile::copy(source, target) ? target : QString();
}

bool Sandbox::install7Zip() const
{
    const QString sevenZip = QStandardPaths::findExecutable(QStringLiteral("7zz"));
    return !sevenZip.isEmpty()
           && QFile::link(sevenZip, installFolder() + QStringLiteral("/7z.exe"));
}

void Sandbox::writeDeployment(const QMap<QString, QMap<QString, QString>> &sections) const
{
    // Keys already in the file stay unless sections names them; ini writes its changes out at the
    // latest when it is destroyed.
    QSettings ini(installFolder() + QStringLiteral("/deployment.ini"), QSettings::IniFormat);
    for (auto section = sections.cbegin(); section != sections.cend(); ++section) {
        ini.beginGroup(section.key());
        for (auto value = section->cbegin(); value != section->cend(); ++value)
            ini.setValue(value.key(), value.value());
        ini.endGroup();
    }
}

bool Sandbox::stampVersion(const QString &program, quint16 major, quint16 minor,
                           quint16 third, quint16 fourth)
{
    QFile file(program);
    if (!file.open(QIODevice::ReadWrite))
        return false;
    const QByteArray content = file.readAll();
    const long long record = tova::platform::findVersionRecord(
        reinterpret_cast<const unsigned char *>(content.constData()),
        static_cast<std::size_t>(content.size()));
    if (record < 0)
        return false;
    const quint16 fields[4] = {minor, major, fourth, third}; // little-endian MS then LS words
    QByteArray stamp;
    for (quint16 field : fields) {
        stamp.append(static_cast<char>(field & 0xFF));
        stamp.append(static_cast<char>(field >> 8));
    }
    // As in a Windows VS_FIXEDFILEINFO, two 32-bit fields come before the version, hence the 8.
    // readAll() moved the position, so the seek is needed.
    return file.seek(record + 8) && file.write(stamp) == stamp.size();
}
