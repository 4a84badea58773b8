// The fixture of the refresh tests: a local till database and a head-office
// database, both open, with catalogue tables created on demand. The local form
// of a table is declared as the till database declares it (numbers NOT NULL
// DEFAULT 0); the head-office form keeps every column nullable so that a test
// can put NULLs where the head office may have them.
#pragma once

#include <QStringList>

#include "support/TestEnv.h"

namespace testsupport {

class RefreshTest : public TillTest {
 protected:
  void SetUp() override;

  // Creates each table in both databases.
  void createTables(const QStringList& tables);
  // A trigger on the local table that rejects any row whose column holds the
  // value, as a server rejects a value that does not fit.
  void rejectLocalRows(const QString& table, const QString& column, const QString& value);

  int countLocal(const QString& table, const QString& where = QString());
  // The window-log lines, without their time stamps.
  QStringList logTexts() const;
};

// CREATE TABLE of a catalogue table: the local or the head-office form.
QString CatalogueTableDdl(const QString& table, bool headOffice);

}  // namespace testsupport
