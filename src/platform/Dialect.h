// The SQL dialect of one connection. Every statement whose text differs between
// SQL Server and SQLite is built through the dialect of the connection that runs
// it, so nothing outside this file (and the schema dialect) knows the backend.
//
// The SQL Server forms are the texts the system has always sent; the SQLite forms
// are their equivalents on the embedded database. The tests' recording
// connection (tests/support/RecordingServer.cpp) writes every member in both
// forms at once: a new member gets its line there too.
#pragma once

#include <QString>
#include <QStringList>

namespace platform {

enum class Backend { SqlServer, SQLite };

class Dialect {
 public:
  virtual ~Dialect() = default;

  virtual Backend backend() const = 0;

  // A text literal: single quotes doubled, the value in quotes ('' when empty).
  // SQL Server writes N'...' so that Unicode survives. A value that one
  // literal cannot carry becomes a bracketed concatenation of literals: an
  // expression, valid wherever a value is. That is a value holding NUL (the
  // NUL goes as NCHAR(0) on SQL Server, char(0) on SQLite), and on SQL Server
  // a backslash before a line break, which the server would drop with the
  // break (a line continuation): the literal ends after the backslash. On SQL
  // Server the first literal of a concatenation is cast to nvarchar(max), as
  // the server cuts a concatenation of shorter strings at 4,000 characters.
  virtual QString quote(const QString& value) const = 0;
  // Appends quote(value) to `out` (a long statement is written in one piece).
  virtual void appendQuoted(QString& out, const QString& value) const { out += quote(value); }

  // " WITH (NOLOCK)" on SQL Server, nothing on SQLite.
  virtual QString nolock() const = 0;

  // "TOP(n) " placed after SELECT on SQL Server; nothing on SQLite.
  virtual QString top(int n) const = 0;
  // " LIMIT n" placed at the end of a SELECT on SQLite; nothing on SQL Server.
  virtual QString limit(int n) const = 0;

  // "[dbo]." on SQL Server, nothing on SQLite.
  virtual QString dbo() const = 0;

  // Empties a table inside the transaction that refills it, so that a failed
  // refill leaves the old rows. The form lets the tills go on reading while
  // that transaction runs, wherever the server allows it: on SQL Server a
  // DELETE (a TRUNCATE would hold a schema lock until the commit that stops
  // every reader, WITH (NOLOCK) ones included; the identity counter then
  // goes on counting, since restarting it takes that same lock); on SQLite a
  // DELETE that also restarts the identity counter, readers seeing the old
  // rows until the commit.
  virtual QStringList truncateTable(const QString& table) const = 0;

  // A table of the head-office database seen from the local connection:
  // [X].[X].dbo.T on SQL Server (a linked server), [X].[T] on SQLite (an
  // attached file).
  virtual QString linkedTable(const QString& server, const QString& table) const = 0;

  // The statements that make the head-office database reachable from the
  // local connection under `name`: a linked server on SQL Server (dropped and
  // added again, with its login). None on SQLite, where the connection attaches
  // the head-office file (`dataSource`) only around the statements that read it
  // (Database::setLink). `localLogin` is the local login whose connections log
  // in to the head office as `user`; empty maps every local login.
  struct LinkedServer {
    QString name, provider, dataSource, user, password, localLogin;
  };
  virtual QStringList linkServer(const LinkedServer& server) const = 0;

  // The copy of head-office rows into a local table through the link, in three
  // lists of statements, so that the copy joins one local transaction without
  // ever making it a distributed one:
  // - stage runs before the transaction, each statement on its own: on SQL
  //   Server the rows cross the linked server into a work table of the local
  //   database ({table}_LinkStage, made anew with the columns of the local
  //   table); nothing on SQLite;
  // - copy runs inside the transaction: from the work table on SQL Server; on
  //   SQLite one INSERT ... SELECT from the attached file;
  // - drop runs after the transaction, whatever its outcome: the work table.
  // `columns` is the column list, `where` the filter of the head-office rows,
  // both as this dialect writes them.
  struct LinkedCopy {
    QStringList stage, copy, drop;
  };
  virtual LinkedCopy linkedCopy(const QString& server, const QString& table,
                                const QString& columns, const QString& where) const = 0;

  // An upsert: update the row found by `where`, insert it when there is none.
  // `setItems` is the SET list, `columns` and `values` the INSERT lists. SQL
  // Server gives one IF EXISTS statement; SQLite an UPDATE and an INSERT ...
  // WHERE NOT EXISTS, which the caller runs in one transaction (one batch).
  // `dirtyRead`: SQL Server's existence check reads WITH (NOLOCK), as the
  // refreshes' upsert does.
  virtual QStringList upsert(const QString& table, const QString& where,
                             const QString& setItems, const QString& columns,
                             const QString& values, bool dirtyRead = false) const = 0;

  // An UPDATE of a table under an alias that the SET items and the WHERE clause
  // refer to: "UPDATE a SET ... FROM t a WHERE ..." on SQL Server, "UPDATE t AS a
  // SET ... WHERE ..." on SQLite.
  virtual QString updateAliased(const QString& table, const QString& alias,
                                const QString& setItems, const QString& where) const = 0;

  // One block of a delete: at most `blockSize` rows of the table that match
  // `where`. The caller runs it again until a block deletes no row, so each
  // block is a short transaction of its own on either backend.
  virtual QString deleteBlock(const QString& table, const QString& where,
                              int blockSize) const = 0;
  // Whether blocks of a delete may grow past their first size while each stays
  // quick: SQLite locks the whole file for any block, so only a block's time
  // counts; SQL Server keeps its blocks below the size at which it would lock
  // the whole table.
  virtual bool growsDeleteBlocks() const { return false; }

  // A column compared with a text, "{column} = {quoted text}", in a filter
  // whose index is for its other terms to choose: SQL Server weighs the
  // column's index against the others by its statistics; SQLite's planner,
  // which has none, would take any index on the column for an equality, so
  // there the column goes as "+{column}" (its collation kept, its indexes
  // left out of the search).
  virtual QString equalsLeavingIndexChoice(const QString& column, const QString& text) const = 0;

  // A table, column or index name as a statement writes it: in square brackets
  // with any "]" doubled on SQL Server; on SQLite, which reads no escape inside
  // brackets, a name holding "]" goes in double quotes instead.
  virtual QString quoteName(const QString& name) const = 0;

  // The statement made to report how many rows it changed as a one-row result,
  // where the driver's own count cannot be trusted: on SQL Server it runs after
  // SET NOCOUNT ON (a server default may have turned the counts off, and a text
  // of several statements would return one result each) and is followed by
  // SELECT RowsAffected = @@ROWCOUNT. SQLite counts through its driver: the statement as it is.
  virtual QString countingRows(const QString& statement) const = 0;

  // A one-row query of what the linked-server set-up needs from the connection's
  // login: its name (LoginName) and whether it holds the server rights to
  // create a linked server (LinkedServerRight) and its login mapping
  // (LoginRight), each 1 or 0. Empty where linking needs no right (SQLite).
  virtual QString linkRightsQuery() const = 0;

  // A one-row query of the connection's database name (DatabaseName), its
  // collation (DatabaseCollation) and whether it keeps row versions for its
  // readers (ReadCommittedSnapshot, 1 or 0). Empty where the tables declare
  // their own case-insensitive comparison and readers never wait for a
  // writer's commit (SQLite).
  virtual QString collationQuery() const = 0;

  // A query of the collation that `column` of each of `tables` compares text
  // with, one row a table (ColumnCollation): the column's own, or the
  // database's default where the column has none. A database's default
  // changed later leaves the columns made before as they were. Empty where
  // the tables declare their own case-insensitive comparison (SQLite).
  virtual QString columnCollationQuery(const QStringList& tables, const QString& column) const = 0;

  // A one-row query, run through a login to another database, of what the
  // server knows of `database`: whether the login may see every database
  // (SeesEvery, 1 or 0), and the database's state and who may use it (State
  // and Access, as sys.databases words them: RECOVERING, SINGLE_USER; NULL
  // when no database of that name shows). Empty where no server is asked
  // (SQLite).
  virtual QString databaseStateQuery(const QString& database) const {
    (void)database;
    return {};
  }

  // A one-row query of the server and database that the connection is on, as
  // the server itself names them (ServerName, with its instance, and
  // DatabaseName), whatever host name or address reached it. Empty where a
  // database is a file, which its path names (SQLite).
  virtual QString databaseIdentityQuery() const { return {}; }

  // Takes the connection's database for this program alone, for as long as
  // the session lasts, without waiting: one row whose Granted is 0 or more
  // when it is taken (or was already this session's), -1 when another session
  // holds it, below -1 when the server could not take it. Empty where the
  // database is a file, which a lock on the file holds (SQLite).
  virtual QString exclusiveUseQuery() const { return {}; }

  // The statements a connection runs as soon as it is open: on SQL Server a
  // lock held by another session is waited for `lockWaitMs` at most, then the
  // statement fails as a lock request time-out (1222), as a SQLite statement
  // fails as busy after its busy timeout. Empty on SQLite, whose driver is
  // given the busy timeout itself.
  virtual QStringList connectStatements(int lockWaitMs) const = 0;
};

// Whether a collation name compares text with regard to case: a case-sensitive
// (_CS) or binary (_BIN, _BIN2) collation.
bool IsCaseSensitiveCollation(const QString& collation);

const Dialect& SqlServerDialect();
const Dialect& SQLiteDialect();
const Dialect& DialectFor(Backend backend);

}  // namespace platform
