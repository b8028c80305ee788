#pragma once

#include <QString>

// The folders of what stays on this computer: the programs' logs and the outbox of crash reports
// (up to 512 MiB of dumps). On Windows they sit in the local part of the profile,
// %LOCALAPPDATA%\Tova, which a roaming profile does not copy to the file server at every log-on
// and log-off; they used to sit in %USERPROFILE%\tova, where the client's settings and account
// folders stay. Elsewhere, and when Windows cannot name its local folder, they are in
// $HOME/tova, as they always were, and nothing moves.
class LocalStoreFolders final
{
public:
    // localData: the system's folder for local data, empty where there is none.
    LocalStoreFolders(const QString &home, const QString &localData);
    // The running user's.
    static LocalStoreFolders ofUser();

    QString logs() const;
    QString outbox() const;
    // Where the same stores were before; the folders above where nothing moved.
    QString formerLogs() const;
    QString formerOutbox() const;

    // Moves what the former folders hold into the new ones, once; called at start-up before the
    // first line is logged. Each entry (a log file, a report folder) moves under its own name:
    // renamed within a volume, else copied, flushed, put in place and only then deleted. An
    // entry whose name the new folder already holds stays where it is, as does one that cannot
    // move now (a file held open), for the next start; a former folder goes once it is empty.
    // Processes that start together take turns through a lock file in the new folder.
    void moveFormerFolders() const;

private:
    QString m_root;
    QString m_formerRoot;
};
