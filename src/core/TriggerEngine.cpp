// The trigger engine. See TriggerEngine.h.
//
// Both queues run through one walk; what differs between them (texts, the
// record the handlers read, the write-back, the SYSControl mode) is described
// by a QueueKind.
#include "core/TriggerEngine.h"

#include <QRegularExpression>
#include <algorithm>
#include <exception>

#include "core/DataModules.h"
#include "core/ServerState.h"
#include "core/WindowLog.h"
#include "platform/Clock.h"
#include "platform/Database.h"
#include "platform/ValueText.h"

namespace core {

bool DispatchEntry::matches(const QString& type) const {
  if (test == TypeTest::Prefix) return !codes.isEmpty() && type.startsWith(codes.first());
  return codes.contains(type);
}

DispatchEntry Exact(const QStringList& codes, std::function<bool()> handler,
                    const QString& logLine, const QString& failureStatus) {
  return {codes, TypeTest::Exact, logLine, failureStatus, std::move(handler)};
}

DispatchEntry Prefix(const QString& prefix, std::function<bool()> handler,
                     const QString& logLine, const QString& failureStatus) {
  return {{prefix}, TypeTest::Prefix, logLine, failureStatus, std::move(handler)};
}

std::vector<DispatchEntry> JoinFamilies(std::initializer_list<DispatchTable> families) {
  std::vector<DispatchEntry> all;
  for (DispatchTable family : families) all.insert(all.end(), family.begin(), family.end());
  return all;
}

std::function<bool()> AlwaysSucceeds(void (*handler)()) {
  return [handler] {
    handler();
    return true;
  };
}

DispatchEntry TriedOnce(DispatchEntry entry) {
  entry.triedOnce = true;
  return entry;
}

namespace {

const QString kStatusWaiting = u"0"_qs;
const QString kStatusProcessed = u"9"_qs;
const QString kStatusFailed = u"2"_qs;
const QString kStatusNotHandled = u"5"_qs;
const QString kStatusBlank = u"1"_qs;

struct QueueKind {
  TriggerQueue queue;
  QString name;  // as the log names the queue
  QString reading, none, found, processed, readError;  // found/processed: %1 the count
  QString rowLine;     // %1 the row's number, %2 the count, %3 the type
  QString notHandled;  // the message of a type that no entry takes
  bool typeFromSubAccount;
  bool saveLogOnFailure;
  QString sysControlMode;
  SvrTrigRec& (*current)();
  void (*beforeRow)();
  // Writes a row's outcome back; false, with *error, when that fails.
  bool (*writeBack)(const QString& status, const QString& message, const SvrTrigRec& row,
                    QString* error);
  // False for a row that must not run twice by itself: a passing fault ends it
  // with its failure instead of leaving it waiting.
  bool (*mayWait)(const SvrTrigRec& row);
  int limit;                   // the rows of one read
  QueueHold Globals::*hold;    // what the queue's last walk left held
  qint64 Globals::*waiting;    // the cycle's count of its waiting rows
};

SvrTrigRec& CurrentLocal() { return G().CurrentLocalTrig; }
SvrTrigRec& CurrentHQ() { return G().CurrentHQTrig; }

void NoPreparation() {}

// The refresh handlers set these to "Y"; every head-office row starts from "N".
void ResetUpdateFlags() {
  Globals& g = G();
  g.PromoUpdate = g.ParamUpdate = g.PictureUpdate = u"N"_qs;
}

// A new-till request runs once: whatever its outcome, its write-back renames it
// so that no queue reads it again, since a second set-up would reset the till's
// numbering and wipe its history while it may already be selling.
bool IsNewTillRequest(const QString& type) { return type == u"OTLNEW"_qs; }

bool LocalRowMayWait(const SvrTrigRec& row) { return !IsNewTillRequest(row.TxTp); }
bool AnyRowMayWait(const SvrTrigRec&) { return true; }

bool WriteBackLocal(const QString& status, const QString& message, const SvrTrigRec& row,
                    QString* error) {
  return ctl_LOCAL_UpdateTrigger(status, message, row.RecID, row.TxTp, error);
}

bool WriteBackHQ(const QString& status, const QString& message, const SvrTrigRec& row,
                 QString* error) {
  return ctl_HQ_UpdateTrigger(status, message, row.RecID, error);
}

const QueueKind kLocal{
    TriggerQueue::Local,
    u"Local"_qs,
    u"Local: Reading Triggers"_qs,
    u"Local: NO Trigger Records Found to Process"_qs,
    u"Local: Found : %1 Triggers"_qs,
    u"Local: Processed : %1 Triggers"_qs,
    u"ERROR : SQL Error Reading Local SVRTrig Table"_qs,
    u"LOCAL Triggers: %1/%2 - [%3]"_qs,
    u"Transaction Type NOT catered for in Service"_qs,
    false,
    true,
    u"LOCALTXTP"_qs,
    &CurrentLocal,
    &NoPreparation,
    &WriteBackLocal,
    &LocalRowMayWait,
    kLocalQueueLimit,
    &Globals::LocalHold,
    &Globals::LocalWaiting,
};

const QueueKind kHQ{
    TriggerQueue::HeadOffice,
    u"Head Office"_qs,
    u"Head Office: Reading Triggers"_qs,
    u"Head Office: NO Trigger Records Found to Process"_qs,
    u"Head Office Triggers: Found : %1 triggers "_qs,
    u"Head Office Triggers: Processed: %1"_qs,
    u"ERROR : SQL Error Reading Head Office SVRTrig Table"_qs,
    u"Process Count: %1/%2  - Transaction Type : [%3]"_qs,
    u"ERROR - TxTp NOT CATERED FOR IN SERVICE"_qs,
    true,
    false,
    u"HQTXTP"_qs,
    &CurrentHQ,
    &ResetUpdateFlags,
    &WriteBackHQ,
    &AnyRowMayWait,
    kHQQueueLimit,
    &Globals::HQHold,
    &Globals::HQWaiting,
};

// The text fields of a queue row, each from its same-named column, in the
// order they are read; TxTp comes last.
const std::pair<QString, QString SvrTrigRec::*> kTextFields[] = {
    {u"Status"_qs, &SvrTrigRec::Status},
    {u"CO"_qs, &SvrTrigRec::CO},
    {u"Branch"_qs, &SvrTrigRec::Branch},
    {u"StockCode"_qs, &SvrTrigRec::StockCode},
    {u"LinkCode"_qs, &SvrTrigRec::LinkCode},
    {u"Description1"_qs, &SvrTrigRec::Description1},
    {u"PriceCode"_qs, &SvrTrigRec::PriceCode},
    {u"Account"_qs, &SvrTrigRec::Account},
    {u"SubAccount"_qs, &SvrTrigRec::SubAccount},
    {u"DocNo"_qs, &SvrTrigRec::DocNo},
    {u"Text1"_qs, &SvrTrigRec::Text1},
    {u"Text2"_qs, &SvrTrigRec::Text2},
    {u"Text3"_qs, &SvrTrigRec::Text3},
    {u"ReturnMsg"_qs, &SvrTrigRec::ReturnMsg},
};

// Fields read where the queue table has their columns, "" where it has not.
const std::pair<QString, QString SvrTrigRec::*> kOptionalTextFields[] = {
    {u"CreateDate"_qs, &SvrTrigRec::CreateDate},
    {u"CreateTime"_qs, &SvrTrigRec::CreateTime},
};

// Where each field's column sits in the rows of one read: looked up by name on
// the first row, since every row of a read has the same columns. Throws
// platform::DbError when the queue table lacks a column that is read.
class QueueLayout {
 public:
  QueueLayout(const platform::Row& first, bool typeFromSubAccount)
      : recId_(PositionOf(first, u"RecID"_qs)) {
    for (const auto& [column, field] : kTextFields) texts_.push_back(PositionOf(first, column));
    for (const auto& [column, field] : kOptionalTextFields)
      optional_.push_back(first.indexOf(column));
    txTp_ = typeFromSubAccount ? -1 : PositionOf(first, u"TxTp"_qs);
  }

  // A head-office row's TxTp is its SubAccount.
  SvrTrigRec record(const platform::Row& r) const {
    SvrTrigRec t;
    const QVariant recId = r.at(recId_);
    t.RecID = recId.isNull() ? 0 : recId.toLongLong();
    for (std::size_t i = 0; i < texts_.size(); ++i)
      t.*kTextFields[i].second = platform::ValueAsText(r.at(texts_[i]));
    for (std::size_t i = 0; i < optional_.size(); ++i)
      t.*kOptionalTextFields[i].second = platform::ValueAsText(r.at(optional_[i]));  // -1: null
    t.TxTp = txTp_ < 0 ? t.SubAccount : platform::ValueAsText(r.at(txTp_));
    return t;
  }

 private:
  static int PositionOf(const platform::Row& row, const QString& column) {
    row.value(column);  // throws when absent
    return row.indexOf(column);
  }

  int recId_;
  std::vector<int> texts_, optional_;
  int txTp_;
};

// Reads the whole queue before any row is handled. A column missing from the
// queue table fails the read, so every row keeps waiting.
bool ReadQueue(platform::Database& db, const QString& sql, bool typeFromSubAccount,
               std::vector<SvrTrigRec>* queue, QString* error) {
  platform::Rows rows;
  if (!db.query(sql, &rows, error)) return false;
  if (rows.empty()) return true;
  try {
    const QueueLayout layout(rows.front(), typeFromSubAccount);
    for (const platform::Row& r : rows) queue->push_back(layout.record(r));
  } catch (const platform::DbError& e) {
    *error = e.message();
    return false;
  }
  return true;
}

// The entry's log line with the row's keys put in, in one pass, so that a key
// that itself looks like a placeholder stays as it is; their control characters
// are shown escaped.
QString FillLogLine(const QString& line, const SvrTrigRec& row) {
  static const QRegularExpression placeholder(u"\\{(type|stock|doc|account)\\}"_qs);
  QString out;
  qsizetype from = 0;
  for (auto it = placeholder.globalMatch(line); it.hasNext();) {
    const QRegularExpressionMatch m = it.next();
    out += line.mid(from, m.capturedStart() - from);
    const QString key = m.captured(1);
    out += ShownEscaped(key == u"type"_qs    ? row.TxTp
                        : key == u"stock"_qs ? row.StockCode
                        : key == u"doc"_qs   ? row.DocNo
                                             : row.Account);
    from = m.capturedEnd();
  }
  return out + line.mid(from);
}

// What a handler that threw may have left behind: half-built batches and an
// open transaction would otherwise reach the next row's work.
void RecoverFromThrow() {
  ClearSQL();
  ClearSQL2();
  tData.KorvaneTILL.rollback();
  gData.Korvane.rollback();
}

QString ExceptionText(const std::exception& e) {
  const QString text = QString::fromUtf8(e.what());
  return text.isEmpty() ? u"Unknown error"_qs : text;
}

const DispatchEntry* FindEntry(DispatchTable table, const QString& type) {
  for (const DispatchEntry& entry : table)
    if (entry.matches(type)) return &entry;
  return nullptr;
}

// Runs the entry's handler; a thrown error ends the row "2" with its text.
void RunHandler(const DispatchEntry& entry, const SvrTrigRec& row, QString* status,
                QString* message) {
  try {
    if (!entry.logLine.isEmpty()) WriteLog(FillLogLine(entry.logLine, row));
    *status = kStatusProcessed;
    *message = u"Processed Successfully"_qs;
    if (!entry.handler()) {
      *status = entry.failureStatus;
      *message = G().LastError;
    }
  } catch (const std::exception& e) {
    RecoverFromThrow();
    *status = kStatusFailed;
    *message = ExceptionText(e);
  } catch (...) {
    RecoverFromThrow();
    *status = kStatusFailed;
    *message = u"Unknown error"_qs;
  }
}

// The weightiest passing fault that either connection met since
// ClearPassingFaults().
platform::PassingFault PassingFaultMet() {
  return std::max(tData.KorvaneTILL.passingFault(), gData.Korvane.passingFault());
}

// The connection, local or head office, whose call failed last since
// ClearPassingFaults().
const platform::Database& FailedLast() {
  const platform::Database& local = tData.KorvaneTILL;
  const platform::Database& hq = gData.Korvane;
  return local.lastFailureOrder() >= hq.lastFailureOrder() ? local : hq;
}

// The passing fault of what failed last since ClearPassingFaults(): that of the
// last call that failed, on either connection, so that a lock that an earlier
// call met and got past is not taken for the reason of a later failure of its
// own. A lost link counts whatever failed after it: every later call on it
// fails too, for whatever reason the driver then gives. A link lost after that
// failure, by the rollback that followed it (refused, the server having ended
// the transaction itself), leaves the failure its own. A connection that a
// stop took as lost fails as stopped.
platform::PassingFault LastFailureFault() {
  const platform::Database& local = tData.KorvaneTILL;
  const platform::Database& hq = gData.Korvane;
  const quint64 reported = std::max(local.lastFailureOrder(), hq.lastFailureOrder());
  for (const platform::Database* db : {&local, &hq})
    if (db->connectionLost() && db->lostOrder() <= reported) return db->connectionLostFault();
  return FailedLast().lastFailureFault();
}

void ClearPassingFaults() {
  tData.KorvaneTILL.clearPassingFault();
  gData.Korvane.clearPassingFault();
}

// How long a row has held its queue: its attempts so far and when its hold
// began (null when it has not held it). Its message tells them, unless the
// write-back of that message failed: then the queue's last walk, which this
// run made, knows more.
struct RowHold {
  int attempts = 0;
  QDateTime since;
};

RowHold HeldSoFar(const SvrTrigRec& row, const QueueHold& before) {
  RowHold held{AttemptsOf(row.ReturnMsg), WaitingSince(row.ReturnMsg)};
  if (before.heldBy != row.RecID) return held;
  held.attempts = std::max(held.attempts, before.attempts);
  if (before.heldSince.isValid() && (!held.since.isValid() || before.heldSince < held.since))
    held.since = before.heldSince;
  return held;
}

// The attempts in a row that ran out of time, this one included, when it did.
int TimedOutNow(const SvrTrigRec& row, platform::PassingFault fault) {
  return fault == platform::PassingFault::OutOfTime ? TimedOutInARow(row.ReturnMsg) + 1 : 0;
}

// The connections that a link lost before a row ran left taken as lost, as
// its wait names them ("the head office"); empty when none.
QString ConnectionsLostBefore() {
  QStringList lost;
  if (tData.KorvaneTILL.connectionLostFault() == platform::PassingFault::ConnectionLost)
    lost << u"the local database"_qs;
  if (gData.Korvane.connectionLostFault() == platform::PassingFault::ConnectionLost)
    lost << u"the head office"_qs;
  return lost.join(u" and "_qs);
}

// The WARNING of a queue held past its quiet attempts: `holder` says what
// holds it, `since` when the hold began.
void WarnHeldLong(const QueueKind& kind, const QString& holder, const QDateTime& since,
                  const QDateTime& now, int attempt, platform::PassingFault fault,
                  const QString& message) {
  WriteLog(u"WARNING : %1: %2 for %3 (attempt %4) - %5 : %6"_qs,
           {kind.name, holder, SecondsToHMS(int(since.secsTo(now))), QString::number(attempt),
            PassingFaultName(fault), message});
}

// A row's attempt `attempt`, its hold begun `since`, failed on `fault`: past
// its quiet attempts it says which row holds the queue (`how`, when given,
// says more), for how long and on what.
void WarnIfRowHeldLong(const QueueKind& kind, const SvrTrigRec& row, const QString& how,
                       const QDateTime& since, const QDateTime& now, int attempt,
                       platform::PassingFault fault, const QString& message) {
  if (attempt <= kQuietWaits) return;
  WarnHeldLong(kind,
               u"Trigger %1 [%2] holds the queue%3"_qs.arg(QString::number(row.RecID), row.TxTp,
                                                           how),
               since, now, attempt, fault, message);
}

// Leaves a row waiting on `fault` for its attempt after those it has held its
// queue so far (`before` is what the queue's last walk left held): past its
// quiet attempts a warning says which row holds the queue, for how long and on
// what. *message is the reason, and becomes the row's waiting message.
platform::PassingFault Wait(const QueueKind& kind, const SvrTrigRec& row, const QueueHold& before,
                            platform::PassingFault fault, int timedOut, QString* status,
                            QString* message) {
  const QDateTime now = platform::CurrentClock().now();
  const RowHold held = HeldSoFar(row, before);
  const int attempt = held.attempts + 1;
  const QDateTime since = held.since.isValid() ? held.since : now;  // now: its first wait
  WarnIfRowHeldLong(kind, row, {}, since, now, attempt, fault, *message);
  *status = kStatusWaiting;
  *message = WaitingMessage(attempt, since, *message, timedOut);
  return fault;
}

// A failure that met a passing fault is not the row's own: the row waits for a
// later cycle, however long a lock, a lost link or a full disk or log lasts
// (its message then names the database that has no space). Past its quiet
// attempts each wait says in a warning which row holds the queue, for how long
// and on what. A row that ran out of time at its last attempt allowed for that
// ends with its failure instead. A row that a stop refused stays as it was,
// the attempt not counted. `lostBefore` names the connections taken as lost
// before the row ran: a row that met one says so, not the failure that lost
// it. Gives the fault that leaves the row waiting, None when it does not wait.
platform::PassingFault WaitOnPassingFault(const QueueKind& kind, const SvrTrigRec& row,
                                          const QueueHold& before, const QString& lostBefore,
                                          QString* status, QString* message) {
  const platform::PassingFault fault = LastFailureFault();
  if (fault == platform::PassingFault::None) return fault;
  if (fault == platform::PassingFault::Stopped) {
    *status = kStatusWaiting;
    if (AttemptsOf(row.ReturnMsg) > 0) *message = row.ReturnMsg;
    return fault;
  }
  if (fault == platform::PassingFault::ConnectionLost && !lostBefore.isEmpty())
    *message = u"The connection to %1 was lost before this trigger ran; the next cycle opens it "
               "again"_qs.arg(lostBefore);
  if (fault == platform::PassingFault::NoSpace) {
    const platform::Database& full = FailedLast();
    *message = NoSpaceLeft(full, &full == &tData.KorvaneTILL ? u"the local database"_qs
                                                             : u"the head office"_qs) +
               u"; the trigger waits until space is freed : "_qs + *message;
  }
  const int timedOut = TimedOutNow(row, fault);
  if (timedOut >= kTimedOutAttempts) {
    *message = u"Statement Timed Out at %1 attempts in a row: the work takes longer than "
               "ODBC/StatementTimeout (%2 s) allows. Raise ODBC/StatementTimeout, or find what "
               "slows the server, then set the row's Status back to 0 : "_qs.arg(timedOut).arg(
                   StatementLimitSeconds(G().ServiceSettings)) +
               *message;
    return platform::PassingFault::None;
  }
  return Wait(kind, row, before, fault, timedOut, status, message);
}

// What became of a row: the status and message to write back, and the passing
// fault that leaves it waiting (None when the queue goes on).
struct RowOutcome {
  QString status, message;
  platform::PassingFault waitsOn = platform::PassingFault::None;
  bool ranBefore = false;  // only the outcome kept from its run is written
};

// The outcome of a row that no entry takes.
RowOutcome NotHandled(const QueueKind& kind, const SvrTrigRec& row) {
  if (row.TxTp.trimmed().isEmpty()) return {kStatusBlank, u"ERROR - TxTp is Blank"_qs};
  return {kStatusNotHandled, kind.notHandled};
}

// Runs the entry's handler; a row that may wait does so on a passing fault.
RowOutcome RunEntry(const QueueKind& kind, const SvrTrigRec& row, const DispatchEntry& entry,
                    bool mayWait, const QueueHold& before, const QString& lostBefore) {
  RowOutcome outcome;
  // Its failures are shown as failures.
  G().FinalAttempt = !mayWait;
  G().FinalTimedOutAttempt =
      mayWait && TimedOutNow(row, platform::PassingFault::OutOfTime) >= kTimedOutAttempts;
  RunHandler(entry, row, &outcome.status, &outcome.message);
  G().FinalAttempt = G().FinalTimedOutAttempt = false;
  // A call that a stop refused did no work, and the row waits for the next
  // start even when it is tried once (whose handler may report no failure:
  // LastError tells it).
  const bool refusedByStop =
      entry.triedOnce && LastFailureFault() == platform::PassingFault::Stopped;
  if (refusedByStop) outcome.message = G().LastError;
  if ((outcome.status != kStatusProcessed && mayWait) || refusedByStop)
    outcome.waitsOn = WaitOnPassingFault(kind, row, before, lostBefore, &outcome.status,
                                         &outcome.message);
  return outcome;
}

KeptRowKey KeyOf(const QueueKind& kind, const SvrTrigRec& row) {
  return {kind.queue, row.RecID, row.TxTp, row.CreateDate, row.CreateTime};
}

// A row that must not run twice: when its outcome is kept from a run of it
// whose write-back failed, at an earlier cycle or by an earlier run, that
// outcome is written now; while the file of kept outcomes cannot be read, the
// row waits, as on a passing fault, since it may have run; otherwise it runs,
// and its outcome is kept before its write-back, so that a run killed between
// the two does not run it again.
RowOutcome RunOnce(const QueueKind& kind, const SvrTrigRec& row, const DispatchEntry& entry,
                   const QueueHold& before, const QString& lostBefore) {
  KeptOutcomes& kept = G().RunOnceOutcomes;
  if (kept.state() == KeptOutcomes::State::Unreadable) {
    RowOutcome waits;
    waits.message = u"its outcome may be kept in %1, which cannot be read: mend or remove the "
                    "file"_qs.arg(kept.path());
    waits.waitsOn = Wait(kind, row, before, platform::PassingFault::FileUnreadable, 0,
                         &waits.status, &waits.message);
    return waits;
  }
  const KeptRowKey key = KeyOf(kind, row);
  if (const KeptOutcome* earlier = kept.find(key)) {
    WriteLog(u"Trigger %1 [%2] ran at an earlier cycle: only its outcome is written now"_qs,
             {QString::number(row.RecID), row.TxTp});
    return {earlier->status, earlier->message, platform::PassingFault::None, true};
  }
  RowOutcome outcome = RunEntry(kind, row, entry, false, before, lostBefore);
  QString error;
  if (outcome.status != kStatusWaiting &&
      !kept.keep({key, outcome.status, outcome.message}, &error)) {
    // The work is done: its write-back, which is what keeps it from running
    // again, is tried all the same.
    ++G().ErrorsReported;
    WriteLog(u"ERROR : The outcome of trigger %1 [%2] cannot be kept in %3 (%4); its write-back "
             "is tried all the same"_qs,
             {QString::number(row.RecID), row.TxTp, kept.path(), error});
  }
  return outcome;
}

// Logs the row's outcome; a failure counts as an error of the run and, where
// the queue says so, saves the log.
void ReportOutcome(const QueueKind& kind, const SvrTrigRec& row, const RowOutcome& outcome) {
  WriteLog(u"[%1] - %2"_qs, {row.TxTp, outcome.message});  // a handler's message may quote the row
  // A new-till request that a stop refused ends with that, no error of the
  // run's; a failure that ran before was counted by the run that ran it.
  if (outcome.status != kStatusFailed || outcome.ranBefore) return;
  if (LastFailureFault() != platform::PassingFault::Stopped) ++G().ErrorsReported;
  if (!kind.saveLogOnFailure) return;
  // The failure must reach the disk; a log that cannot be saved must not keep
  // the row's outcome from being written.
  try {
    WriteLog(u"WRITELOG"_qs);
  } catch (const std::exception&) {
    // the log says it, once per streak of failed saves
  }
}

// Forgets the kept outcomes of the rows of `queue` that `stillKept` turns
// down: those written back, or no longer waiting.
void ForgetOutcomes(TriggerQueue queue, const std::function<bool(const KeptRowKey&)>& stillKept) {
  KeptOutcomes& kept = G().RunOnceOutcomes;
  QString error;
  if (kept.forgetUnless(queue, stillKept, &error)) return;
  ++G().ErrorsReported;
  WriteLog(u"ERROR : The outcomes kept in %1 cannot be rewritten (%2); the first full read of "
           "a queue forgets those that no longer wait"_qs,
           {kept.path(), error});
}

// Writes the row's outcome back; gives the passing fault that leaves the row
// waiting. An outcome that a passing fault kept from being written leaves the
// row waiting, handled again at the next cycle, and holding its queue as a row
// that waits does: its attempts, which its message cannot keep, are counted in
// memory, and past its quiet attempts each one says so.
platform::PassingFault WriteBackOutcome(const QueueKind& kind, const SvrTrigRec& row,
                                        const RowOutcome& outcome, bool runOnce,
                                        const QueueHold& before) {
  QString writeBackError;
  const bool written = kind.writeBack(outcome.status, outcome.message, row, &writeBackError);
  if (written && runOnce && outcome.status != kStatusWaiting) {
    const KeptRowKey key = KeyOf(kind, row);
    ForgetOutcomes(kind.queue, [&key](const KeptRowKey& k) { return k != key; });
  }
  if (outcome.status == kStatusWaiting || written) return outcome.waitsOn;
  const platform::PassingFault fault = LastFailureFault();  // the write-back's
  if (fault == platform::PassingFault::None || fault == platform::PassingFault::Stopped)
    return fault;
  const QDateTime now = platform::CurrentClock().now();
  const RowHold held = HeldSoFar(row, before);
  WarnIfRowHeldLong(kind, row, u", its outcome not written"_qs,
                    held.since.isValid() ? held.since : now, now, held.attempts + 1, fault,
                    writeBackError);
  return fault;
}

// Handles one row and writes its outcome back; gives the passing fault that
// left the row waiting (its handling, or its write-back, met one), so that the
// rows behind it must wait too; None when the queue goes on. `before` is what
// the queue's last walk left held.
platform::PassingFault HandleRow(const QueueKind& kind, const SvrTrigRec& row,
                                 DispatchTable table, const QueueHold& before) {
  SvrTrigRec& current = kind.current();
  current = row;
  kind.beforeRow();
  ClearPassingFaults();  // what this row's handling meets
  const QString lostBefore = ConnectionsLostBefore();
  const DispatchEntry* entry = FindEntry(table, row.TxTp);
  const bool runOnce = entry && (!kind.mayWait(row) || entry->triedOnce);
  const RowOutcome outcome = !entry   ? NotHandled(kind, row)
                             : runOnce ? RunOnce(kind, row, *entry, before, lostBefore)
                                       : RunEntry(kind, row, *entry, true, before, lostBefore);
  current.Status = outcome.status;
  ReportOutcome(kind, row, outcome);
  return WriteBackOutcome(kind, row, outcome, runOnce, before);
}

// What a walk that stopped at the row queue[at], on `fault`, leaves held: that
// row and the rows read behind it, and, when the read took the queue's limit,
// the waiting rows that the cycle counted beyond it, which come after every row
// read. A stop's refusal adds no attempt to the row's. `before` is what the
// queue's walk before this one left held.
QueueHold HoldAt(const QueueKind& kind, const std::vector<SvrTrigRec>& queue, std::size_t at,
                 platform::PassingFault fault, const QueueHold& before) {
  const qint64 read = qint64(queue.size());
  const SvrTrigRec& row = queue[at];
  const RowHold held = HeldSoFar(row, before);
  QueueHold hold;
  hold.rows = int(read - qint64(at));
  hold.attempts = held.attempts + (fault == platform::PassingFault::Stopped ? 0 : 1);
  if (hold.attempts > 0) {
    hold.heldBy = row.RecID;
    hold.heldSince = held.since.isValid() ? held.since : platform::CurrentClock().now();
  }
  if (read < kind.limit) return hold;
  const qint64 counted = G().*kind.waiting;
  if (counted < 0) hold.atLeast = true;  // not counted this cycle
  else hold.rows += int(std::max<qint64>(counted - read, 0));
  return hold;
}

// Handles the rows in order; gives how many were handled, the row that a
// passing fault left waiting not counted.
int ProcessQueue(const QueueKind& kind, const std::vector<SvrTrigRec>& queue,
                 DispatchTable table) {
  QueueHold& hold = G().*kind.hold;
  const QueueHold before = hold;
  hold = QueueHold();
  if (queue.empty()) return 0;
  const int total = static_cast<int>(queue.size());
  int handled = 0;
  platform::PassingFault waitsOn = platform::PassingFault::None;
  ReadKeptOutcomes();
  ClearPassingFaults();  // each queue tries its connections afresh
  // A program that is ending stops after the row being handled. So does a
  // queue whose row a passing fault left waiting: the rows behind it wait
  // untouched and the next cycle takes them in order, so none overtakes it
  // (a till's closing never reaches the head office before its opening), and
  // none spends the busy wait on the same lock or meets the same lost link.
  while (handled < total && !G().EndRequested) {
    const SvrTrigRec& row = queue[std::size_t(handled)];
    WriteLog(kind.rowLine, {QString::number(handled + 1), QString::number(total), row.TxTp});
    waitsOn = HandleRow(kind, row, table, before);
    if (waitsOn != platform::PassingFault::None) break;
    ++handled;
  }
  if (waitsOn != platform::PassingFault::None) {
    hold = HoldAt(kind, queue, std::size_t(handled), waitsOn, before);
    WriteLog(u"%1: %2 Triggers wait for the next cycle"_qs.arg(
        PassingFaultName(waitsOn), (hold.atLeast ? u"at least "_qs : QString()) +
                                       QString::number(hold.rows)));
  }
  // The tills read the last type handled: a row left waiting was not.
  if (handled > 0) UpdateSysControl(kind.sysControlMode, queue[std::size_t(handled) - 1].TxTp);
  return handled;
}

// A queue that a passing fault kept from being read is held whole, as a row
// that cannot be handled holds it: the cycles in a row that could not read it
// count as its attempts (in memory, so a run counts its own cycles), and each
// past the first kQuietWaits says so in a WARNING line. A stop's refusal counts
// for nothing. A read that succeeds ends the hold (ProcessQueue).
void HoldUnread(const QueueKind& kind, platform::PassingFault fault, const QString& error) {
  if (fault == platform::PassingFault::Stopped) return;
  QueueHold& hold = G().*kind.hold;
  const QDateTime now = platform::CurrentClock().now();
  if (!hold.unreadSince.isValid()) {
    hold = QueueHold();
    hold.unreadSince = now;
  }
  const qint64 counted = G().*kind.waiting;
  hold.rows = int(std::max<qint64>(counted, 0));
  hold.atLeast = counted < 0;
  if (++hold.attempts > kQuietWaits)
    WarnHeldLong(kind, u"Triggers not read, the queue is held"_qs, hold.unreadSince, now,
                 hold.attempts, fault, error);
}

// A queue left unread this cycle by a passing fault: the log says it waits,
// which is no error of the run's, and the queue is held whole.
void LeaveUnread(const QueueKind& kind, platform::PassingFault fault, const QString& error) {
  WriteLog(u"%1: %2 Triggers not read, they wait for the next cycle : "_qs.arg(
               PassingFaultName(fault), kind.name) +
           ShownEscaped(error));
  HoldUnread(kind, fault, error);
  WriteLog(u" "_qs);
}

// A read that took the whole queue, under its limit, tells which rows wait:
// the kept outcomes of the others are forgotten (rows that left the queue by
// hand, or whose outcome a run wrote without rewriting the file), so that a
// row queued again by hand runs again.
void ForgetOutcomesNotWaiting(const QueueKind& kind, const std::vector<SvrTrigRec>& queue) {
  ReadKeptOutcomes();
  if (G().RunOnceOutcomes.state() != KeptOutcomes::State::Read ||
      qint64(queue.size()) >= kind.limit)
    return;
  ForgetOutcomes(kind.queue, [&](const KeptRowKey& k) {
    return std::any_of(queue.begin(), queue.end(),
                       [&](const SvrTrigRec& row) { return KeyOf(kind, row) == k; });
  });
}

// Reads a queue into *queue; false with *error when a read fails.
using QueueReader = std::function<bool(std::vector<SvrTrigRec>* queue, QString* error)>;

void ReadAndProcess(const QueueKind& kind, const QueueReader& read, DispatchTable table) {
  WriteLog(kind.reading);
  ClearPassingFaults();  // ConnectionLost() then tells of this queue alone
  try {
    std::vector<SvrTrigRec> queue;
    QString error;
    if (!read(&queue, &error)) throw std::runtime_error(error.toStdString());
    ForgetOutcomesNotWaiting(kind, queue);
    if (queue.empty()) {
      G().*kind.hold = QueueHold();  // nothing waits, so nothing is held
      WriteLog(kind.none);
    } else {
      WriteLog(kind.found.arg(QString::number(queue.size())));
      WriteLog(kind.processed.arg(QString::number(ProcessQueue(kind, queue, table))));
    }
    WriteLog(u" "_qs);
  } catch (const std::exception& e) {
    // A read that met a passing fault leaves the whole queue waiting.
    const platform::PassingFault fault = LastFailureFault();
    if (fault != platform::PassingFault::None) {
      LeaveUnread(kind, fault, ExceptionText(e));
      return;
    }
    ++G().ErrorsReported;
    WriteLog(u" "_qs);
    WriteLog(kind.readError + ShownEscaped(u"\r"_qs + ExceptionText(e)));
    WriteLog(u" "_qs);
  }
}

// The head-office queue: the rows of every other type first, then the single
// stock items, up to the limit in all. Each part is one walk of the queue
// index in RecID order that stops at its limit.
bool ReadHQQueue(platform::Database& db, const TillContextRec& tc,
                 std::vector<SvrTrigRec>* queue, QString* error) {
  for (const HQQueuePart part : {HQQueuePart::OtherTypes, HQQueuePart::SingleStockItems}) {
    const int left = kHQQueueLimit - static_cast<int>(queue->size());
    if (left <= 0) break;
    if (!ReadQueue(db, HQQueueQuery(db.dialect(), tc.CO, tc.Branch, tc.TillNo, part, left), true,
                   queue, error))
      return false;
  }
  return true;
}

// A trigger's write-back: the columns it sets with their values, on the row
// of its RecID. On SQLite it runs as one kept statement with the values bound,
// so the rows of a queue share one parse; elsewhere as its text.
struct WriteBack {
  QStringList columns, values;
  qint64 recId = 0;

  // The items common to both queues, from Status to ProcessMacID.
  void addOutcome(const QString& status, const QString& message, const QString& processUser) {
    columns << u"Status"_qs << u"ReturnMsg"_qs << u"ProcessDate"_qs << u"ProcessTime"_qs
            << u"ProcessUser"_qs << u"ProcessMacID"_qs;
    values << status << message.left(kReturnMsgLimit) << GetDateStr(0) << GetTimeStr()
           << processUser << G().TillContext.PCName;
  }
  // The statement with each value in `valueText(i)`.
  QString statement(const std::function<QString(qsizetype)>& valueText) const {
    QStringList items;
    for (qsizetype i = 0; i < columns.size(); ++i)
      items.append(columns[i] + u" = "_qs + valueText(i));
    return u"UPDATE SVRTrig SET "_qs + items.join(u", "_qs) + u" WHERE RECID = "_qs +
           valueText(columns.size());
  }
  QString text(const platform::Dialect& d) const {
    return statement([&](qsizetype i) {
      return d.quote(i < values.size() ? values[i] : QString::number(recId));
    });
  }
};

WriteBack LocalWriteBackItems(const QString& type, const QString& status, const QString& message,
                              qint64 recId) {
  WriteBack w;
  w.recId = recId;
  if (IsNewTillRequest(type) && status != kStatusWaiting) {  // a wait keeps it in its queue
    w.columns << u"TxTp"_qs;
    w.values << u"***NEW"_qs;
  }
  w.addOutcome(status, message, u"Nortavin"_qs);
  return w;
}

WriteBack HQWriteBackItems(const QString& status, const QString& message, qint64 recId) {
  WriteBack w;
  w.recId = recId;
  w.columns << u"SAPRetnCode"_qs;
  w.values << G().TillContext.ProgramVersion;
  w.addOutcome(status, message, u"OTSServer"_qs);
  return w;
}

bool RunWriteBack(platform::Database& db, const WriteBack& writeBack, const QString& errorLine,
                  QString* failure) {
  QString error;
  bool ok;
  if (db.preparesNatively()) {
    static const auto mark = [](qsizetype) { return u"?"_qs; };
    ok = db.execPrepared(writeBack.statement(mark),
                         writeBack.values + QStringList{QString::number(writeBack.recId)}, &error);
  } else {
    ok = db.execBatch({writeBack.text(db.dialect())}, &error);
  }
  if (ok) return true;
  // A write-back that met a passing fault leaves the row waiting, as a handler
  // that met one does.
  if (db.lastFailureFault() == platform::PassingFault::None) ++G().ErrorsReported;
  WriteLog(errorLine + u" : "_qs + ShownEscaped(error));
  if (failure) *failure = error;
  return false;
}

// The time of a WaitingMessage, as the program writes its dates and times.
const QString kWaitingSinceFormat = u"yyyy/MM/dd HH:mm:ss"_qs;

// A WaitingMessage, capturing its attempt, the start of its wait and its
// attempts out of time in a row. One that an earlier version wrote gives no
// attempts out of time, or its last attempt ("of 10") and no start.
QRegularExpressionMatch MatchWaiting(const QString& message) {
  static const QRegularExpression waiting(
      u"^Waiting to retry \\(attempt (\\d+)"
      "(?: since (\\d{4}/\\d\\d/\\d\\d \\d\\d:\\d\\d:\\d\\d)"
      "(?:, timed out (\\d+) in a row)?| of \\d+)\\): "_qs);
  return waiting.match(message);
}

}  // namespace

QString WaitingMessage(int attempt, const QDateTime& since, const QString& reason,
                       int timedOut) {
  const QString timedOutText =
      timedOut > 0 ? u", timed out %1 in a row"_qs.arg(timedOut) : QString();
  return u"Waiting to retry (attempt %1 since %2%3): %4"_qs.arg(
      QString::number(attempt), since.toString(kWaitingSinceFormat), timedOutText, reason);
}

int AttemptsOf(const QString& message) {
  const QRegularExpressionMatch m = MatchWaiting(message);
  return m.hasMatch() ? m.captured(1).toInt() : 0;
}

QDateTime WaitingSince(const QString& message) {
  const QRegularExpressionMatch m = MatchWaiting(message);
  return m.hasMatch() ? QDateTime::fromString(m.captured(2), kWaitingSinceFormat) : QDateTime();
}

int TimedOutInARow(const QString& message) {
  const QRegularExpressionMatch m = MatchWaiting(message);
  return m.hasMatch() ? m.captured(3).toInt() : 0;  // none captured: 0
}

void ReadKeptOutcomes() {
  KeptOutcomes& kept = G().RunOnceOutcomes;
  if (kept.state() == KeptOutcomes::State::Read) return;
  const bool firstRead = kept.state() == KeptOutcomes::State::NotRead;
  QString error;
  if (kept.read(KeptOutcomesPath(), &error) || !firstRead) return;
  ++G().ErrorsReported;
  WriteLog(u"ERROR : %1 cannot be read (%2): the triggers that must not run twice (new-till "
           "requests, users' rights tables) wait, never run again, until it is mended or "
           "removed"_qs,
           {kept.path(), error});
}

bool QueueHeldLong() {
  return G().LocalHold.attempts > kQuietWaits || G().HQHold.attempts > kQuietWaits;
}

// A stop ends the cycle as a lost link does.
bool ConnectionLost() {
  const platform::PassingFault met = PassingFaultMet();
  return met == platform::PassingFault::ConnectionLost || met == platform::PassingFault::Stopped;
}

QString LocalQueueQuery(const platform::Dialect& d, const QString& co, const QString& branch) {
  return u"SELECT "_qs + d.top(kLocalQueueLimit) + u"* FROM SVRTrig"_qs + d.nolock() +
         u" WHERE CO = "_qs + d.quote(co) + u" AND Branch = "_qs + d.quote(branch) +
         u" AND Status = '0' ORDER BY RecID"_qs + d.limit(kLocalQueueLimit);
}

QString HQQueueQuery(const platform::Dialect& d, const QString& co, const QString& branch,
                     const QString& tillNo, HQQueuePart part, int limit) {
  // Rows of the four single-stock-item types come last, so that a burst of
  // stock changes cannot hold back every other kind of work. The two parts
  // split the rows between them exactly, a blank (NULL) type included, and
  // compare the types as the table's columns compare.
  const QString stockItems = u"('STKMST', 'STKSPA', 'STKABA', 'STKASA')"_qs;
  const QString typeTest =
      part == HQQueuePart::SingleStockItems
          ? u"AND [SubAccount] IN "_qs + stockItems
          : u"AND ([SubAccount] NOT IN "_qs + stockItems + u" OR [SubAccount] IS NULL)"_qs;
  return QStringList{
      u"SELECT "_qs + d.top(limit) + u"* FROM SVRTrig"_qs + d.nolock(),
      u"WHERE [CO] = "_qs + d.quote(co),
      u"AND [Branch] = "_qs + d.quote(branch),
      u"AND [Status] = '0'"_qs,
      u"AND [TxTp] = 'OTLSVR'"_qs,
      u"AND [Text3] = "_qs + d.quote(tillNo),
      typeTest,
      u"ORDER BY [RecID]"_qs + d.limit(limit),
  }.join(u"\r\n"_qs);
}

QString HQQueueCheck() {
  // TxTp is read from SubAccount, but the queue's read and count test it.
  QStringList columns{u"RecID"_qs, u"TxTp"_qs};
  for (const auto& [column, field] : kTextFields) columns.append(column);
  for (const QString& column : HQWriteBackItems({}, {}, 0).columns)
    if (!columns.contains(column, Qt::CaseInsensitive)) columns.append(column);
  return u"SELECT "_qs + columns.join(u", "_qs) + u" FROM SVRTrig WHERE 1 = 0"_qs;
}

QString HQQueueIndex(const platform::Dialect& d) {
  return u"CREATE INDEX [SvrTrig_TillQueue] ON "_qs + d.dbo() +
         u"[SvrTrig] ([Text3], [Status], [TxTp], [CO], [Branch], [RecID], [SubAccount])"_qs;
}

QString LocalWriteBack(const platform::Dialect& d, const QString& type, const QString& status,
                       const QString& message, qint64 recId) {
  return LocalWriteBackItems(type, status, message, recId).text(d);
}

QString HQWriteBack(const platform::Dialect& d, const QString& status, const QString& message,
                    qint64 recId) {
  return HQWriteBackItems(status, message, recId).text(d);
}

bool ctl_LOCAL_UpdateTrigger(const QString& status, const QString& message, qint64 recId,
                             const QString& type, QString* error) {
  // A row's own failure may have cost the connection its transaction state (a
  // rollback the server refused, having ended the transaction itself): its
  // outcome is written on a new connection, or the row would run again and
  // fail the same way at every cycle.
  platform::Database& local = tData.KorvaneTILL;
  if (status != kStatusWaiting && local.connectionLost()) {
    WriteLog(u"Reconnecting to the local database to write the outcome of trigger %1 : %2"_qs,
             {QString::number(recId), local.connectionLostReason()});
    QString error;
    if (!tData.ReconnectDB_TIL(&error) && !error.isEmpty())
      WriteLog(u"Reconnecting to the local database  -  FAILED: %1"_qs, {error});
  }
  return RunWriteBack(tData.KorvaneTILL, LocalWriteBackItems(type, status, message, recId),
                      u"SQL Error Writing to LOCAL SVRTRIG"_qs, error);
}

bool ctl_HQ_UpdateTrigger(const QString& status, const QString& message, qint64 recId,
                          QString* error) {
  return RunWriteBack(gData.Korvane, HQWriteBackItems(status, message, recId),
                      u"SQL Error Writing to REMOTE SVRTRIG TABLE"_qs, error);
}

void ctl_LOCAL_ProcessTriggers(const std::vector<SvrTrigRec>& queue, DispatchTable table) {
  ProcessQueue(kLocal, queue, table);
}

void ctl_HQ_ProcessTriggers(const std::vector<SvrTrigRec>& queue, DispatchTable table) {
  ProcessQueue(kHQ, queue, table);
}

void ctl_LOCAL_HoldUnread(platform::PassingFault fault, const QString& reason) {
  LeaveUnread(kLocal, fault, reason);
}

void ctl_HQ_HoldUnread(platform::PassingFault fault, const QString& reason) {
  LeaveUnread(kHQ, fault, reason);
}

void ctl_LOCAL_ReadTriggers(DispatchTable table) {
  platform::Database& db = tData.KorvaneTILL;
  const TillContextRec& tc = G().TillContext;
  const QString sql = LocalQueueQuery(db.dialect(), tc.CO, tc.Branch);
  ReadAndProcess(
      kLocal, [&](std::vector<SvrTrigRec>* queue, QString* error) {
        return ReadQueue(db, sql, false, queue, error);
      },
      table);
}

void ctl_HQ_ReadTriggers(DispatchTable table) {
  platform::Database& db = gData.Korvane;
  const TillContextRec& tc = G().TillContext;
  ReadAndProcess(
      kHQ, [&](std::vector<SvrTrigRec>* queue, QString* error) {
        return ReadHQQueue(db, tc, queue, error);
      },
      table);
}

}  // namespace core
