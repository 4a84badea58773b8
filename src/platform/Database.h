// One database connection over QtSql, SQL Server through ODBC or SQLite, with
// the dialect of its backend.
//
// Invariants: every statement is executed on its own (QtSql runs one statement
// per exec); a batch is a list of statements run in one transaction, rolled back
// as a whole when any of them fails; on SQLite a transaction is BEGIN IMMEDIATE
// so that a writer never meets a till's write lock half way. Reading a column
// that a row does not have is an error (DbError), never an empty value.
#pragma once

#include <QByteArray>
#include <QSqlRecord>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <functional>
#include <stdexcept>
#include <vector>

#include "platform/Dialect.h"

namespace platform {

// Raised for a fault in how the program reads a row (an unknown column), which
// is a program or data error rather than a database failure.
class DbError : public std::runtime_error {
 public:
  explicit DbError(const QString& message);
  QString message() const { return QString::fromStdString(what()); }
};

struct ConnectionConfig {
  Backend backend = Backend::SQLite;
  QString odbcConnectionString;  // SQL Server: the whole ODBC connection string
  QString sqliteFile;            // SQLite: path of the database file
  int busyTimeoutMs = 10000;     // SQLite: how long to wait for a till's lock
  bool mustExist = false;        // SQLite: fail rather than create a missing file
};

// One row read from a query, looked up by column name (case-insensitive, like
// the database's own names).
class Row {
 public:
  Row() = default;
  explicit Row(QSqlRecord record) : record_(std::move(record)) {}

  bool has(const QString& column) const { return record_.indexOf(column) >= 0; }
  QVariant value(const QString& column) const;      // throws DbError when absent
  QString text(const QString& column) const;        // NULL gives ""
  double number(const QString& column) const;       // NULL gives 0
  qint64 integer(const QString& column) const;      // NULL gives 0
  const QSqlRecord& record() const { return record_; }

 private:
  QSqlRecord record_;
};

using Rows = std::vector<Row>;

class Database {
 public:
  Database();
  ~Database();
  Database(const Database&) = delete;
  Database& operator=(const Database&) = delete;

  // Opens the connection; any earlier one is closed first. On failure returns
  // false with the driver's text in *error.
  bool open(const ConnectionConfig& config, QString* error);
  void close();
  bool isOpen() const;

  const Dialect& dialect() const { return DialectFor(config_.backend); }
  Backend backend() const { return config_.backend; }

  bool begin(QString* error);
  bool commit(QString* error);
  void rollback();
  bool inTransaction() const { return inTransaction_; }

  // Runs one statement.
  bool exec(const QString& sql, QString* error);
  // Runs one statement with a blob bound to the named parameter (":imgBlob").
  bool execWithBlob(const QString& sql, const QString& parameter, const QByteArray& blob,
                    QString* error);
  // Runs the statements in order inside one transaction; all or nothing. When
  // asked, *rowsAffected gets the number of rows that the statements changed.
  bool execBatch(const QStringList& statements, QString* error, qint64* rowsAffected = nullptr);

  // Reads every row of a query into memory.
  bool query(const QString& sql, Rows* rows, QString* error);
  // Reads the first row only; *found tells whether there was one.
  bool queryFirst(const QString& sql, Row* row, bool* found, QString* error);

  // Streams the rows of a query without holding them all: `onRow` is called for
  // each row and may return false to stop early.
  bool forEachRow(const QString& sql, const std::function<bool(const Row&)>& onRow,
                  QString* error);

  QString connectionName() const { return name_; }

 private:
  bool run(const QString& sql, const QString& parameter, const QByteArray& blob, QString* error,
           qint64* rowsAffected);

  QString name_;
  ConnectionConfig config_;
  bool inTransaction_ = false;
  bool registered_ = false;  // a QtSql connection exists under name_
};

}  // namespace platform
