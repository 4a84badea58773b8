// ServiceSettings from the settings file. Every field has a key; a file that
// does not exist yet is first written with the embedded default: the local
// database till.db and the head office headoffice.db (SQLite) in the work
// folder. The two passwords may also come from the environment.
//
// Invariants: nothing is read before the file exists in full; a key left out
// takes the value the embedded default writes, a key written twice its last
// value; a bad value, a value cut at a ";", a key written twice, or a key or
// section that is not the program's, never stops the start but comes back as
// a warning naming it (a bad value leaves the field's default); only a SQL
// Server connection's value that the ODBC connection string cannot carry
// stops it, named by its key alone.
#pragma once

#include <QString>
#include <QStringList>
#include <span>

#include "core/Globals.h"
#include "platform/SettingsStore.h"

namespace core {

struct SettingKey {
  const char* key;                    // "Section/Key" in the file
  QString ServiceSettingsRec::*text;  // the field, when it is text
  int ServiceSettingsRec::*number;    // the field, when it is a number
  const char* embeddedDefault;        // the value the embedded default writes
  const char* environment;            // variable that overrides it, or nullptr
  // For a number that is a time: its unit in milliseconds. The service's timer
  // counts in int milliseconds, so a value whose milliseconds do not fit is
  // refused like any other bad number.
  int unitMs = 0;
};

// Every key, in the order the embedded default writes them.
std::span<const SettingKey> SettingKeys();

// Sets every field to the value the embedded default writes (SQLite till.db
// and headoffice.db in the work folder, company 01, branch 001, till 1).
void ApplyEmbeddedDefaults(ServiceSettingsRec& settings);

// Writes the embedded default, every key, as a new settings file (in
// a folder that exists). False with *error when it cannot be written.
[[nodiscard]] bool WriteEmbeddedDefault(const platform::SettingsStore& store, QString* error);

// Fills *settings from the file, which must exist; the program's state is
// left alone. Warnings and failures as for LoadServiceSettings.
[[nodiscard]] bool ReadServiceSettings(const platform::SettingsStore& store,
                                       ServiceSettingsRec* settings, QStringList* warnings,
                                       QString* error);

// Fills G().ServiceSettings and the till context's company, branch and till from
// the file, writing the embedded default first when there is no file. Warnings
// (a number that is not one, a misspelt key or section, a key written twice,
// a value cut at a ";" where the cut can matter, a password readable by other
// users) are for the log, also when the load fails. False with *error when
// the file cannot be written or read, is no settings file, or gives a SQL
// Server connection a value that its ODBC connection string cannot carry (see
// OdbcCarries).
[[nodiscard]] bool LoadServiceSettings(const platform::SettingsStore& store, QStringList* warnings,
                                       QString* error);

}  // namespace core
