// The fixture of the refresh tests: the shared pair of test databases (every
// till table in both, both connected) with a few helpers of the refreshes' own.
#pragma once

#include <QStringList>

#include "support/HeadOfficeDb.h"

namespace testsupport {

class RefreshTest : public HeadOfficeTest {
 protected:
  // Re-creates a head-office table with every column nullable, so that a test
  // can put NULLs where a head office may have them.
  void allowNullsAtHeadOffice(const QString& table);
  // A trigger on the local table that rejects any row whose column holds the
  // value, as a server rejects a value that does not fit.
  void rejectLocalRows(const QString& table, const QString& column, const QString& value);
  // A trigger on the local table that refuses to delete its rows ("rows are
  // kept"), so that a clear of the table fails; named keep_{table}.
  void keepLocalRows(const QString& table);

  // Runs a refresh as the head office asks for it: a trigger row of the type,
  // handled by the trigger engine, which must end it "9" or "2"; a refresh
  // without a type of its own is called directly. True on success; *message
  // gets the row's return message (LastError for a direct call).
  bool refreshAsTriggered(const char* type, bool (*handler)(), QString* message = nullptr);

  // Starts a step log, as the new-till set-up does; returns its file.
  QString startStepLog();
  // The texts of the step log's lines after the start, without their stamps.
  QStringList stepLogTexts(const QString& file) const;

  int countLocal(const QString& table, const QString& where = QString());
  // The window-log lines, without their time stamps.
  QStringList logTexts() const;
};

}  // namespace testsupport
