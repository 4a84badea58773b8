// A recording SQL Server connection: while one is alive, every connection of
// the program builds each statement in both forms at once (a dialect whose
// every piece carries the SQL Server and the SQLite text), runs the SQLite form
// on the test's databases, and records the SQL Server form together with how
// it was sent. So the work runs for real and the statements checked are those
// that a SQL Server would have received, in the order sent.
//
// Invariants: a statement whose SQLite form is empty (a SQL Server step with
// no SQLite counterpart, such as the linked server's login mapping) is recorded
// and not run; a query of that kind gives no rows unless the test gave it an
// answer. While paused, statements run in their SQLite form and nothing is
// recorded (the test's own fills and checks).
#pragma once

#include <QString>
#include <functional>
#include <vector>

#include "platform/Database.h"

namespace testsupport {

struct RecordedStatement {
  QString sql;  // the SQL Server form
  platform::SentStatement how;
};

class RecordingServer final : public platform::StatementTap {
 public:
  RecordingServer();   // installs itself on every connection
  ~RecordingServer() override;
  RecordingServer(const RecordingServer&) = delete;
  RecordingServer& operator=(const RecordingServer&) = delete;

  // A SQLite query that stands in for every SQL Server statement beginning
  // with `sqlServerStart` (the server's answer to a catalogue question, say).
  void answer(const QString& sqlServerStart, const QString& sqliteQuery);

  const platform::Dialect& dialect(platform::Backend backend) const override;
  QString toRun(const QString& sql) override;
  void sent(const QString& sql, const platform::SentStatement& how) override;

  std::vector<RecordedStatement> statements;
  bool paused = false;

 private:
  std::vector<std::pair<QString, QString>> answers_;
};

// The SQL Server form (side 0) or the SQLite form (side 1) of a text built by
// the recording dialect.
QString RecordedForm(const QString& text, int side);

}  // namespace testsupport
