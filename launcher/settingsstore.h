#pragma once

#include "desknumber.h"

#include <QDateTime>
#include <QString>

#include <optional>

// The launcher's two per-user stores. Each access opens the store, reads or writes one value
// and closes it again, so a written value reaches the store at once. Missing or unreadable
// stores read as empty; failed writes go unnoticed.
namespace SettingsStore {
// The INI settings file shared with the client and the crash reporter (keys in [General]),
// written in ASCII so that the client, which reads it as Latin-1, reads back what was meant.
QString readSetting(const QString &key);
void writeSetting(const QString &key, const QString &value);

// The launcher's own key: the registry on Windows, an INI file in the user's configuration
// folder elsewhere.
QString readUserName();
void writeUserName(const QString &userName);
// This desk's place in the fleet, kept in the launcher's key; drawn there on first use.
DeskNumber deskNumber();
// The share of desks that mail crash reports, for the crash reporter; none removes it.
void writeReportShare(std::optional<FleetShare> share);
// The SHA-256 (hexadecimal) of the last delta package this desk began to download; a delta is
// downloaded at most once.
QString spentDelta();
void writeSpentDelta(const QString &sha256);
// When the newest release statement this desk accepted was issued (UTC); invalid for none.
QDateTime newestStatement();
void writeNewestStatement(const QDateTime &issued);
} // namespace SettingsStore
