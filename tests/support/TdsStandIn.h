// A stand-in SQL Server for the tests: a small TDS 7.4 endpoint on 127.0.0.1
// that the program reaches through its own driver path (FreeTDS, unixODBC and
// QtSql's ODBC driver), as a branch reaches its servers. It completes the
// pre-login and the login and answers every request with an empty DONE, unless
// the test has told it otherwise: a result set or an answer of one or more
// error records for the statements whose text holds a chosen part, a stall, a
// dropped connection, a refused login or one cut off, or no server at all for
// a while (a restart). Each login is decoded (its password included) for the
// test to read. Asked which server and database a connection is on
// (SERVERPROPERTY('ServerName')), it gives a name of its own, whatever host
// name reached it, and the database of that connection's login; asked for an
// application lock (sp_getapplock), it grants it (Granted 0) unless told
// otherwise; an EXEC that passes a procedure an expression in brackets is
// refused as a syntax error (102). Like a server it keeps each connection's transaction (begun by
// a transaction-manager request or a batch's BEGIN TRAN), rolls it back itself
// at an error record that says so, refuses a COMMIT or ROLLBACK with none open
// (3902, 3903), and closes the connection after an error of class 20 or above.
//
// Invariants: it listens from construction to destruction, but while down, on
// one free port that stays its own across goDown() and comeUp(); everything
// happens on its own thread, and every setter and reader may be called from the
// test's thread at any time; every request is logged before it is answered; a
// request is never held longer than a minute (its connection is then dropped),
// so a program that never gives up fails its test instead of hanging it.
//
// Pointing the program at it: a settings file takes settingsSection() as its
// [LocalDatabase] or [HeadOffice] section (each its own stand-in if need be);
// the [ODBC] defaults (FreeTDS, TDS 7.4, UTF-8) fit, and the time limits are
// the test's to set (a few seconds). A test of the connection class itself
// opens a platform::Database with connectionConfig(), which the program's own
// path builds from the program-wide settings (G().ServiceSettings). For example:
//
//   TdsStandIn server;
//   server.answerError(u"UPDATE Stock"_qs,
//                      {1222, 56, 16, u"Lock request time out period exceeded."_qs});
//   settings file: server.settingsSection(u"HeadOffice"_qs) +
//                  "[ODBC]\nConnectTimeout=3\nStatementTimeout=2\n"
//   ... run the program ...
//   EXPECT_TRUE(server.waitForRequest(TdsRequest::Kind::Cancel));
#pragma once

#include <QString>
#include <QVariantList>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "platform/Database.h"

namespace testsupport {

// The column types a result set may have.
enum class TdsType { Int, NVarChar };

struct TdsColumn {
  QString name;
  TdsType type = TdsType::NVarChar;
};

// A result set: an Int value is anything toInt() reads, an NVarChar one any
// text; a null QVariant is NULL.
struct TdsRows {
  std::vector<TdsColumn> columns;
  std::vector<QVariantList> rows;
  // True: each column is named as a server names it, by the statement's own
  // alias ("... AS Name" in its select list, in order; none where it has
  // none), so a misspelt alias reaches the reader; the names above are unused.
  bool namedByAliases = false;
};

// An error record as the server sends it: number, state, class (severity),
// text; an INFO token at class 10 or below ("The statement has been
// terminated." at 0). `endsTransaction`: the server rolls the connection's
// transaction back itself, as for a deadlock victim (1205) or a batch-aborting
// error.
struct TdsError {
  int number = 0;
  int state = 1;
  int severity = 16;
  QString text;
  bool endsTransaction = false;
};

// A login as the driver sent it, decoded from its LOGIN7 message.
struct TdsLogin {
  int connection = 0;
  QString user, password, appName, database;
};

// Where a login is cut off (the pre-login, or the LOGIN7 that follows), and
// how: an orderly close, or a reset.
enum class TdsLoginStep { Prelogin, Login };
enum class TdsDrop { Close, Reset };

// How a stalled request meets the driver's cancel (an attention packet): a
// slow server acknowledges it at once; a gone one never answers again.
enum class TdsCancel { Acknowledged, Ignored };

// One thing the stand-in received.
struct TdsRequest {
  enum class Kind {
    Login,        // text: the user name
    Batch,        // text: the SQL text
    Rpc,          // text: the statement of sp_executesql, sp_prepexec, sp_prepare, sp_execute or
                  // a cursor's; else the procedure's name, or "procedure <id>"
    Transaction,  // text: "BEGIN", "COMMIT" or "ROLLBACK" (transaction-manager requests)
    Cancel,       // text: empty
  };
  int connection = 0;  // numbered from 1 in the order accepted
  Kind kind = Kind::Batch;
  QString text;
  bool inTransaction = false;  // its connection had a transaction open when it came
};

class TdsStandIn {
 public:
  TdsStandIn();  // listening on a free port of 127.0.0.1
  ~TdsStandIn();
  TdsStandIn(const TdsStandIn&) = delete;
  TdsStandIn& operator=(const TdsStandIn&) = delete;

  int port() const { return port_; }
  // The name it gives itself as a server, one per stand-in.
  QString serverName() const;
  // The Host value of a settings section for it: "127.0.0.1,<port>".
  QString host() const;
  // A settings file's section ("LocalDatabase" or "HeadOffice") that reaches
  // it: SQL Server connector, host(), database KORVANE, user sa.
  QString settingsSection(const QString& section) const;
  // The connection the program builds for it from G().ServiceSettings, as the
  // section above would give it.
  platform::ConnectionConfig connectionConfig() const;

  // What to answer. A request matches a rule when its text holds the part
  // (case-insensitive; a transaction-manager request's text is "BEGIN",
  // "COMMIT" or "ROLLBACK"). Requests (batches, RPCs and transaction-manager
  // requests) are counted from the call that sets a count. When several rules
  // meet one request, a drop comes first, then a stall, an error, a result set,
  // and the transaction's own answer last.
  // An error answers the first `times` matching requests (0: every one), then
  // the rules before it answer again.
  void answerRows(const QString& part, TdsRows rows);
  void answerError(const QString& part, TdsError error, int times = 0);
  // One answer of several records, in order (1222, then 3621 at class 0).
  void answerError(const QString& part, std::vector<TdsError> records, int times = 0);
  // Leaves the matching requests, or every request after the next `requests`
  // ones, unanswered until the driver cancels them.
  void stallOn(const QString& part, TdsCancel cancel);
  void stallAfter(int requests, TdsCancel cancel);
  // Holds a stalled request at most `limit` (a minute at most), then drops
  // its connection: a test sets it a little above what the program's own
  // limits allow, so a program that does not give up in time fails at once.
  void holdStallsAtMost(std::chrono::seconds limit);
  // Leaves every COMMIT and ROLLBACK unanswered (BEGIN is answered).
  void stallTransactionEnds(TdsCancel cancel);
  // Runs `action` on the stand-in's thread when the next matching request has
  // come, before it is answered; once. A stop asked there (platform::AskEnd)
  // comes while the program's call is in hand.
  void beforeAnswering(const QString& part, std::function<void()> action);
  // Closes the connection that sends the next matching request, or the one
  // that sends the request after the next `requests`; once.
  void dropOn(const QString& part);
  void dropAfter(int requests);
  // Refuses every login with error 18456 (SQLSTATE 28000 at the driver), or
  // with `error` (a server not ready yet, say).
  void refuseLogins(bool refuse);
  void refuseLogins(TdsError error);
  // Refuses the logins to `database` (every login when it is empty) with the
  // errors in one answer, as a server refuses one (4060, then 18456); the
  // logins to any other database go in.
  void refuseLogins(std::vector<TdsError> errors, const QString& database);
  // Cuts off every login at `step`, unanswered, as a server that is starting,
  // stopping or failing over does.
  void dropLogins(TdsLoginStep step, TdsDrop how);
  // Forgets every rule above: every request gets an empty DONE again.
  void answerEverything();

  // Closes every open connection now.
  void dropConnections();
  // Down: closes every connection and refuses new ones until comeUp(), which
  // listens on the same port again. Each returns once done.
  void goDown();
  void comeUp();

  // Everything received so far, in order.
  std::vector<TdsRequest> requests() const;
  // Every login received so far, in order.
  std::vector<TdsLogin> logins() const;
  // The requests of a kind whose text holds `part`.
  std::vector<TdsRequest> requests(TdsRequest::Kind kind, const QString& part = {}) const;
  // Waits until a request of the kind whose text holds `part` has been
  // received; false when none came within `timeoutMs`.
  bool waitForRequest(TdsRequest::Kind kind, const QString& part = {}, int timeoutMs = 30000) const;

 private:
  struct Connection;
  struct Rules;
  void serve();
  // Runs `task` on the server's thread and returns once it has run.
  void onServerThread(std::function<void()> task);
  // Listens on port_ (a free one the first time); listener_ stays -1 when it cannot.
  void listen();
  void closeAll();
  void accept();
  // False when the connection is to be closed.
  bool receive(Connection& c);
  bool handle(Connection& c, int type, const QByteArray& message);
  // False when the login is cut off (the connection is then to be closed).
  bool answerLogin(Connection& c, int type, const QByteArray& message);
  bool answerRequest(Connection& c, int type, const QByteArray& message);
  void log(const Connection& c, TdsRequest::Kind kind, const QString& text);

  int port_ = 0;
  int listener_ = -1;
  int wakeRead_ = -1, wakeWrite_ = -1;
  int connectionsAccepted_ = 0;
  std::vector<std::unique_ptr<Connection>> connections_;  // the server's thread alone

  mutable std::mutex mutex_;  // guards what follows
  mutable std::condition_variable changed_;
  std::unique_ptr<Rules> rules_;
  std::vector<TdsRequest> log_;
  std::vector<TdsLogin> logins_;
  std::vector<std::function<void()>> tasks_;
  long tasksQueued_ = 0, tasksRun_ = 0;
  bool stopping_ = false;
  std::chrono::steady_clock::duration longestStall_;

  std::thread thread_;
};

}  // namespace testsupport
