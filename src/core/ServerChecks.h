// What the program checks of a SQL Server connection before it relies on it:
// the rights that the linked-server set-up needs, and a collation that compares
// text without regard to case. Each finding is one log line; nothing here
// shows a dialog or stops the program.
#pragma once

#include <QString>

#include "platform/Database.h"

namespace core {

// Whether the linked-server set-up may run on the local connection. When the
// login lacks a server right that it needs, one log line names the right and
// the result is false. *localLogin gets the login that the head-office login is
// mapped for: the connection's own login as the server names it, else the
// configured local user, else "" (every local login).
[[nodiscard]] bool LinkRightsHeld(platform::Database& db, QString* localLogin);

// Writes one line saying whether the connection's database keeps row versions
// for its readers (READ COMMITTED SNAPSHOT), and one warning line when it
// compares text with regard to case; `which` names it in the lines ("local",
// "head-office"). Nothing on SQLite. False when the read met a passing fault
// (a lock, a lost link), so that a later connection tells; true otherwise.
bool CheckDatabaseSettings(platform::Database& db, const QString& which);

}  // namespace core
