// A batch on the local till database that runs its statements as they come:
// the refreshes write their spooled head-office rows into it, so a table of any
// size is written in one transaction while memory holds one statement at a time.
//
// It keeps the contract of the local batch runner (core::TtData::til_ExecSQL):
// a run is all or nothing; a failed run is rolled back, its text is saved to
// TEMP/SQLError.TXT, the error dialog "900001" is shown and LastError holds
// "Error Executing SQL Command : " with the server's message. The open run is
// spooled: each statement text, and for a prepared INSERT only its values. A
// small run's spool stays in memory; one that grows goes on in TEMP/SQLBatch.DAT,
// readable by its owner only and without a name once open (the next start
// clears the name where the system keeps it). The saved text is built from the
// spool when a run fails: the run up to and including the statement that
// failed, each INSERT as the text form of the same builder.
//
// Invariants: a run begins with its first statement and ends with commit() or
// rollback(); after a failure the rest of the run is ignored until it ends;
// a run that is never committed is rolled back when the batch goes away.
#pragma once

#include <QByteArray>
#include <QFile>
#include <QIODevice>
#include <QString>
#include <QStringList>
#include <string>
#include <vector>

#include "rows/SqlBuilders.h"

namespace rows {

class LocalBatch {
 public:
  LocalBatch();
  ~LocalBatch();
  LocalBatch(const LocalBatch&) = delete;
  LocalBatch& operator=(const LocalBatch&) = delete;

  // Runs one statement inside the open run, beginning one when none is open.
  // False when the run has failed (now or earlier).
  [[nodiscard]] bool add(const QString& statement);
  // Runs the statements in order like add(); false at the first that fails.
  [[nodiscard]] bool add(const QStringList& statements);
  // The same, for statements that hold secret values: the saved text of a
  // failed run shows `shown` in their place, the same statements with each
  // secret value masked where it stands.
  [[nodiscard]] bool add(const QStringList& statements, const QStringList& shown);
  // Runs a table's clear statements like add(). Where the local dialect
  // prepares, each is parsed once and kept: a table's clear has the same text
  // each time it runs.
  [[nodiscard]] bool addClear(const QStringList& statements);
  // Runs the INSERT of one row like add(): where the local dialect prepares
  // inserts, through the builder's prepared form with `values` (converted,
  // unquoted) bound; otherwise as the builder's text. Where it does not
  // prepare, `values` may hold several rows one after another, which go as one
  // statement (see InsertBuilder::kMaxRows).
  // The values of its secret columns are masked in everything that the run
  // reports.
  [[nodiscard]] bool addInsert(const InsertBuilder& insert, const QStringList& values);
  // Runs the write of one row whose one binary column never passes through
  // text. `values` are converted and unquoted, with "" at `blobColumn`. Where
  // the local dialect prepares inserts, the prepared INSERT with `bytes` bound
  // to that column as a blob; otherwise the INSERT text (the column's empty
  // value) and, when there are bytes, `update` with the bytes bound to its
  // parameter ":imgBlob". The saved text of a failed run never holds the bytes.
  [[nodiscard]] bool addBlobRow(const InsertBuilder& insert, const QStringList& values,
                                int blobColumn, const QByteArray& bytes, const QString& update);
  // Masks a value (a password, a card number) of four characters or more in
  // the server's messages of the open run (the error dialog and LastError),
  // wherever it stands; a shorter one would mask ordinary words. Holds until
  // the run ends; may be called before its first statement. The saved text of
  // a failed run masks secrets by where they stand instead (see addInsert and
  // the shown statements of add).
  void hide(const QString& value);
  // Ends the run: commits it, or reports the failure. A run without statements
  // is success. False when the run failed.
  [[nodiscard]] bool commit();
  // Ends the run without writing anything and without a report.
  void rollback();

  bool runOpen() const { return open_; }
  bool runFailed() const { return failed_; }

 private:
  [[nodiscard]] bool startStatement();
  [[nodiscard]] bool finishStatement(bool ran, const QString& error);
  [[nodiscard]] bool begin();
  int insertNumber(const InsertBuilder& insert);
  void spool(int insert, const QStringList& texts);
  // Moves the records held in memory to the spool file, creating it first.
  void spill();
  void saveFailedRun();
  bool run(const QString& statement, const QString& shown);
  QString masked(const QString& serverMessage) const;
  void fail(const QString& error);
  void endRun();

  QFile spool_;                         // open once the run has grown
  std::string spoolBuffer_;             // spool records not yet in the file
  bool spooling_ = false;               // false once the spool file failed
  std::vector<InsertBuilder> inserts_;  // the INSERT shapes of the open run, by number
  QStringList hidden_;                  // values masked in the messages of the open run
  bool open_ = false;
  bool failed_ = false;
};

}  // namespace rows
