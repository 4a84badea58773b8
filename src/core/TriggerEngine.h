// The trigger engine: reads the waiting rows of the local and the head-office
// trigger queues, hands each row to the handler that its dispatch table names
// for its type, and writes the outcome back into the row.
//
// Invariants: a queue is read into memory whole before its first row is
// handled, so no reader stays open while handlers query and write; every row
// read ends with a status ("9", "2", "5" or "1") unless its own write-back
// fails, or its handling failed on a passing fault, which both leave it waiting
// ("0") for a later cycle, however many cycles a lock or a lost link lasts (a
// statement out of time waits kTimedOutAttempts attempts); an error thrown
// while one row is handled ends that row with "2" and the error's text, and the
// queue goes on with the next row.
// A row that a passing fault leaves waiting ends its queue for the cycle, the
// rows behind it untouched, so each queue keeps its order; a lost connection
// also ends the cycle.
#pragma once

#include <QDateTime>
#include <QString>
#include <QStringList>
#include <functional>
#include <initializer_list>
#include <span>
#include <vector>

#include "core/Globals.h"
#include "platform/Dialect.h"
#include "platform/ServerErrors.h"

namespace core {

// How a dispatch entry tests a row's type: equal to one of the codes, or
// beginning with the one code given (case-sensitive in both).
enum class TypeTest { Exact, Prefix };

// One entry of a dispatch table. A handler takes no arguments, reads its keys
// from CurrentLocalTrig or CurrentHQTrig and leaves the reason of a failure in
// LastError; a handler that reports no result is wrapped to return true.
struct DispatchEntry {
  QStringList codes;      // the exact codes, or the one prefix
  TypeTest test;
  QString logLine;        // written before the call; "" for none. {type}, {stock},
                          // {doc} and {account} are filled from the row
  QString failureStatus;  // "2", or "5" for the local import requests
  std::function<bool()> handler;
  // True for a type whose rows end with their outcome whatever happens, so
  // that nothing tries them again: a passing fault met in the handler is then
  // shown as the failure it is (G().FinalAttempt), never as a wait; only a
  // call that a stop refused, which did no work, leaves the row waiting.
  bool triedOnce = false;

  bool matches(const QString& type) const;
};

using DispatchTable = std::span<const DispatchEntry>;

// Entries as the dispatch tables write them. Head-office entries have no log
// line and fail with "2"; local entries name their own.
DispatchEntry Exact(const QStringList& codes, std::function<bool()> handler,
                    const QString& logLine = QString(), const QString& failureStatus = u"2"_qs);
DispatchEntry Prefix(const QString& prefix, std::function<bool()> handler,
                     const QString& logLine = QString(), const QString& failureStatus = u"2"_qs);
// A handler that reports no result: its row always ends processed.
std::function<bool()> AlwaysSucceeds(void (*handler)());
// The entry with its rows tried once (DispatchEntry::triedOnce).
DispatchEntry TriedOnce(DispatchEntry entry);

// The entries of the families given, in their order, as one table.
std::vector<DispatchEntry> JoinFamilies(std::initializer_list<DispatchTable> families);

// Read and handle the local queue (local connection) or the head-office queue
// (head-office connection, which must be open) with the table given (the
// program's own: dispatch/DispatchTables.h).
void ctl_LOCAL_ReadTriggers(DispatchTable table);
void ctl_HQ_ReadTriggers(DispatchTable table);
// Leave the local or the head-office queue unread this cycle, as a read that
// met the passing fault `fault` leaves it: held whole, each cycle past the
// first kQuietWaits in a row saying so in a WARNING line; `reason` says why.
void ctl_LOCAL_HoldUnread(platform::PassingFault fault, const QString& reason);
void ctl_HQ_HoldUnread(platform::PassingFault fault, const QString& reason);

// Handle queues already read, row by row, then record the type of the last
// row handled (not one left waiting) in this machine's SYSControl row. Called
// by the readers when a queue has rows.
void ctl_LOCAL_ProcessTriggers(const std::vector<SvrTrigRec>& queue, DispatchTable table);
void ctl_HQ_ProcessTriggers(const std::vector<SvrTrigRec>& queue, DispatchTable table);

// Write a row's outcome back in a transaction of its own; false (a log line,
// and the database's reason in *error when given) when that fails, the row
// then stays waiting. `type` is the local row's own type (an OTLNEW row is
// renamed).
[[nodiscard]] bool ctl_LOCAL_UpdateTrigger(const QString& status, const QString& message,
                                           qint64 recId, const QString& type,
                                           QString* error = nullptr);
[[nodiscard]] bool ctl_HQ_UpdateTrigger(const QString& status, const QString& message,
                                        qint64 recId, QString* error = nullptr);

// The statements, in the dialect of the connection that runs them.
QString LocalQueueQuery(const platform::Dialect& d, const QString& co, const QString& branch);
// The head-office queue is read in two parts, each in RecID order up to its
// limit: the rows of every other type, then those of the four single-stock-item
// types (STKMST, STKSPA, STKABA, STKASA) up to what the first part left of the
// queue's limit. Together they give the rows in the queue's order without
// sorting the waiting rows.
enum class HQQueuePart { OtherTypes, SingleStockItems };
QString HQQueueQuery(const platform::Dialect& d, const QString& co, const QString& branch,
                     const QString& tillNo, HQQueuePart part, int limit);
// A read of no rows from the head office's queue table that names every column
// the program reads or writes there (the queue rows' and their write-back's):
// it fails, with the database's reason, where the table or a column is missing.
QString HQQueueCheck();
// The head-office index that serves both parts and the count of this till's
// waiting rows: each walks this till's waiting rows alone, in RecID order, and
// reads the type from the index. The program never creates it; the head
// office's administrator does (see docs/trigger-queues.md).
QString HQQueueIndex(const platform::Dialect& d);
// `type` is the row's own type: an OTLNEW row has it replaced by "***NEW"
// whatever its outcome, unless it waits (status "0").
QString LocalWriteBack(const platform::Dialect& d, const QString& type, const QString& status,
                       const QString& message, qint64 recId);
QString HQWriteBack(const platform::Dialect& d, const QString& status, const QString& message,
                    qint64 recId);

// A row whose handling failed on a passing fault (platform::PassingFault: a
// lock held past the busy wait, a deadlock, a statement out of time, a lost
// connection) is not at fault: it stays waiting with a message saying why, the
// rows behind it wait with it untouched, and a later cycle handles them again in
// order, for as long as the fault lasts. The fault is that of the call that
// failed last, on either connection, or a lost link met while the row was
// handled, whatever failed on it after. Past its first kQuietWaits attempts,
// each further wait logs one WARNING line naming the row, its type, how long its
// queue has been held and the fault. A new-till request (OTLNEW), and a row of
// an entry tried once, never waits: it runs once and ends with its outcome, its
// failure shown, so that the operator decides whether to queue it again. The
// attempts and the start of the wait are kept in the row's own message, which
// the engine alone writes, so they outlive a restart. A row whose outcome (a
// wait or an end) a passing fault kept from being written back is handled again
// at the next cycle, and holds its queue until it is written: its attempts,
// which its message cannot keep, are counted in memory by the run, as the
// cycles that could not read a queue are. A row that must not run twice has its
// outcome kept (G().RunOnceOutcomes, in KeptOutcomesPath) from the end of its
// work until its write-back succeeds: a later cycle, or a later run, writes
// that outcome instead of running the row again. While that file cannot be
// read, such a row waits, as on a passing fault (FileUnreadable).
inline constexpr int kQuietWaits = 10;
// A statement out of its time limit is slow, and likely slow again: a row whose
// handling ran out of time at this many attempts in a row ends "2", its message
// naming the limit, and the queue goes on. An attempt that failed on another
// passing fault in between (a lock, a lost link) starts the count again.
inline constexpr int kTimedOutAttempts = 3;
// The message of a row left waiting after its `attempt`-th attempt failed, its
// queue held since `since`; `timedOut`, when not 0, the attempts up to this one
// that ran out of time in a row.
QString WaitingMessage(int attempt, const QDateTime& since, const QString& reason,
                       int timedOut = 0);
// The attempts that a row's message tells of: 0 unless it is a WaitingMessage.
int AttemptsOf(const QString& message);
// When the wait that a row's message tells of began; null unless it is a
// WaitingMessage that says so.
QDateTime WaitingSince(const QString& message);
// The attempts in a row, up to the last, that ran out of time, as a row's
// message tells of them: 0 unless it is a WaitingMessage that says so.
int TimedOutInARow(const QString& message);
// Reads the outcomes kept of rows that must not run twice, unless read
// already; a file that cannot be read is named in one line, counted as an
// error, and read again at each walk of a queue until it can be.
void ReadKeptOutcomes();
// True when the last walk of either queue left it held by a row past its first
// kQuietWaits attempts, or the queue could not be read at more than kQuietWaits
// cycles in a row (a passing fault at each read; each logs a WARNING line).
bool QueueHeldLong();
// True when the local or the head-office connection was found lost, or a stop
// refused a call, in the queue read or handled last: the queue stopped there,
// and the cycle ends.
bool ConnectionLost();

inline constexpr int kLocalQueueLimit = 100;
inline constexpr int kHQQueueLimit = 200;
inline constexpr int kReturnMsgLimit = 1000;

}  // namespace core
