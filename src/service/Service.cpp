// The service core. See Service.h.
#include "service/Service.h"

#include <QElapsedTimer>
#include <QLocale>
#include <QScopeGuard>
#include <QTimer>
#include <algorithm>
#include <exception>

#include "core/DataModules.h"
#include "core/Dialogs.h"
#include "core/Globals.h"
#include "core/ServerState.h"
#include "core/Settings.h"
#include "core/TillContext.h"
#include "core/TriggerEngine.h"
#include "core/WindowLog.h"
#include "dispatch/DispatchTables.h"
#include "platform/Clock.h"
#include "platform/MachineIdentity.h"
#include "platform/SettingsStore.h"
#include "schema/SchemaBuild.h"
#include "upload/DocumentUploads.h"

namespace core {
namespace {

// An error that escaped a step (a log file that cannot be written, say) is
// reported and the service goes on; it never reaches the event loop.
void ReportEscapedError(const char* what) {
  ++G().ErrorsReported;
  // A database's text may hold line breaks; the entry stays one line.
  const QString text = u"ERROR : "_qs + ShownEscaped(QString::fromLocal8Bit(what));
  try {
    WriteLog(text);
  } catch (...) {
    WriteStampedToStderr(HideSecrets(text));  // as the log would have shown it
  }
}

template <class Step>
bool Guarded(Step&& step) {
  try {
    step();
    return true;
  } catch (const std::exception& e) {
    ReportEscapedError(e.what());
  } catch (...) {
    ReportEscapedError("unknown error");
  }
  return false;
}

QString BranchLabel() {
  const TillContextRec& tc = G().TillContext;
  return u"Branch :  ["_qs + tc.Branch + u"] - "_qs + tc.BRName;
}

QString TillLabel() {
  const TillContextRec& tc = G().TillContext;
  return u"Till Number :  ["_qs + tc.TillNo + u"] - "_qs + tc.TillName;
}

// A count that met a passing fault (a lock, a lost link) is no error of the
// run: the log says so as a wait, and the next cycle counts again.
void LogCountError(const platform::Database& db, const QString& queue, const QString& error) {
  if (const platform::PassingFault fault = db.lastFailureFault();
      fault != platform::PassingFault::None) {
    WriteLog(u"%1: %2 Triggers not counted this cycle : "_qs.arg(PassingFaultName(fault), queue) +
             ShownEscaped(error));
    return;
  }
  ++G().ErrorsReported;
  WriteLog(u" "_qs);
  WriteLog(u"ERROR : SQL Error Counting %1 SVRTrig Table"_qs.arg(queue) +
           ShownEscaped(u'\r' + error));
  WriteLog(u" "_qs);
}

// COUNT(*) AS Trigs of a statement; false, with the failure logged for the
// `queue` ("Local", "Head Office"), when it cannot be read.
bool CountRows(platform::Database& db, const QString& sql, const QString& queue, qint64* count) {
  platform::Row row;
  bool found = false;
  QString error;
  try {
    if (db.queryFirst(sql, &row, &found, &error)) {
      *count = found ? row.integer(u"Trigs"_qs) : 0;
      return true;
    }
  } catch (const platform::DbError& e) {
    error = e.message();
  }
  LogCountError(db, queue, error);
  return false;
}

// The rows created before the purge's cut-off and their span of RecIDs, read
// from the CreateDate index alone; no rows (an empty span) when the read fails.
struct PurgeSpan {
  qint64 rows = 0, first = 0, last = 0;
};

PurgeSpan OldTriggerSpan(platform::Database& db) {
  platform::Row row;
  bool found = false;
  QString error;
  try {
    if (!db.queryFirst(OldTriggerSpanQuery(db.dialect()), &row, &found, &error) || !found)
      return {};
    return {row.integer(u"Trigs"_qs), row.integer(u"First"_qs), row.integer(u"Last"_qs)};
  } catch (const platform::DbError&) {
    return {};
  }
}

// A count of waiting rows, with those that the last walk of their queue left
// held behind a row that a passing fault keeps waiting; never more held than
// wait now. A queue that could not be read is held whole.
QString CountWithHeld(qint64 count, const QueueHold& hold) {
  const bool unread = hold.unreadSince.isValid();
  const qint64 held = unread ? count : std::min<qint64>(hold.rows, count);
  if (held <= 0) return QString::number(count);
  return u"%1 (%2%3 held%4)"_qs.arg(QString::number(count),
                                    hold.atLeast && !unread ? u"at least "_qs : QString(),
                                    QString::number(held), unread ? u", not read"_qs : QString());
}

// The window's figure for a queue whose count is `count`, -1 when the count
// failed: a failed count says so, with what holds the queue as its last walk
// left it, never an earlier cycle's figure.
QString CountLine(qint64 count, const QueueHold& hold) {
  if (count >= 0) return CountWithHeld(count, hold);
  if (hold.unreadSince.isValid())
    return u"not counted (held, not read for %1 %2)"_qs.arg(
        QString::number(hold.attempts), hold.attempts == 1 ? u"cycle"_qs : u"cycles"_qs);
  if (hold.rows > 0)
    return u"not counted (held by a trigger at attempt %1)"_qs.arg(hold.attempts);
  return u"not counted"_qs;
}

// A failure that leaves the local database out of reach: a passing fault, but
// not a stop's refusal, which is the stop's doing.
bool OutOfReach(platform::PassingFault fault) {
  return fault != platform::PassingFault::None && fault != platform::PassingFault::Stopped;
}

}  // namespace

// Marks the start-up, a Start or a cycle as running; at the end of the
// outermost one, runs a Close or a Start that arrived meanwhile.
class TillService::BusySection {
 public:
  explicit BusySection(TillService& service) : service_(service) { ++service_.busy_; }
  ~BusySection() {
    if (--service_.busy_ == 0) service_.RunDeferred();
  }

 private:
  TillService& service_;
};

TillService::TillService(ServiceOptions options) : options_(std::move(options)) {}

TillService::~TillService() = default;

void TillService::setView(ServiceView* view) {
  view_ = view;
  Publish();
}

void TillService::attachTimer() {
  timer_ = std::make_unique<QTimer>();
  QObject::connect(timer_.get(), &QTimer::timeout, timer_.get(), [this] { MainTimerTimer(); });
  SetTimer(timerEnabled_);
}

void TillService::Publish() {
  if (view_) view_->displayChanged(display_);
}

void TillService::SetTimer(bool enabled) {
  timerEnabled_ = enabled;
  if (!timer_) return;
  if (enabled)
    timer_->start(timerInterval_);
  else
    timer_->stop();
}

void TillService::RunDeferred() {
  Guarded([this] {
    if (closePending_ && G().EndRequested) {
      closePending_ = startPending_ = false;
      EndNow();
    } else if (closePending_) {
      closePending_ = startPending_ = false;
      if (view_) view_->closeWindow();
    } else if (startPending_) {
      startPending_ = false;
      Start();
    }
  });
}

bool TillService::StartUp() {
  bool ok = false;
  {
    BusySection busy(*this);
    Guarded([&] { ok = RunStartUp(); });
    if (!ok) closePending_ = true;  // the program ends once the start-up is over
  }
  return ok;
}

bool TillService::RunStartUp() {
  // The program writes its own dates, times and numbers ("yyyy/mm/dd",
  // "HH:MM:SS", "."), so the machine's regional settings are left alone; Qt's
  // own conversions in this program follow the C locale.
  QLocale::setDefault(QLocale::c());
  G().StartingUp = true;
  const auto startUpOver = qScopeGuard([] { G().StartingUp = false; });

  TillContextRec& tc = G().TillContext;
  tc.ModuleCode = u"OTS"_qs;
  tc.Suite = u"KORVANE"_qs;
  tc.ServiceUser = u"OTSSERVICE"_qs;

  const auto end = [] {
    SetCursorMode(u"RESET"_qs);
    return false;
  };
  const auto refuse = [&end](const QString& error) {
    ShowSystemError(u"999999"_qs, error, u"OTS000"_qs, u"FormShow"_qs);
    return end();
  };
  const platform::SettingsStore store(options_.settingsFile);
  QString error;
  if (!InitGlobals(store.folder(), options_.exeName, &error, &workFolderDiskFull_))
    return refuse(error);
  ClearTemporaryFiles();  // what a run ended by force left behind
  ReadKeptOutcomes();     // what it ran and could not write back

  QStringList warnings;
  const bool loaded = LoadServiceSettings(store, &warnings, &error);
  for (const QString& warning : warnings) WriteLog(warning);  // a misspelt section explains a failure
  if (!loaded) return refuse(error);
  display_.tillNo = TillLabel();
  Publish();

  // One database named in both sections is refused before anything is built,
  // read, purged or marked in it: a SQLite file before the local connection
  // opens it (which would switch it to write-ahead logging), a SQL Server
  // database once the local connection can ask the server which it is.
  const ServiceSettingsRec& s = G().ServiceSettings;
  const bool files = IsSQLiteConnector(s.LocalDBConnector) && IsSQLiteConnector(s.HQDBConnector);
  if (files && HeadOfficeIsTillAtStart()) return end();
  // A SQL Server pair is linked only once the check below has told them apart.
  const bool serverPair = !files && HeadOfficeLinked();
  const bool connected = tData.ConnectDB_TIL(!serverPair);
  if (!connected) {
    // A local SQL Server that cannot be reached, does not answer in time or is
    // not ready may still be starting (at boot): a later start may well find
    // it. So may one whose application lock was not granted for now (the
    // request cancelled, or a deadlock's victim). A login refused, a database that does not exist, a driver that is
    // not installed or a SQLite file that cannot be opened is a mistake of the
    // settings or of the file's rights (a locked file opens, and
    // LocalDatabaseWritable tells).
    // Another till server on the database is a mistake of the settings too.
    localDatabaseDown_ =
        !tData.heldByAnother() && OutOfReach(tData.KorvaneTILL.lastFailureFault());
  }
  SayMadeTillDatabase();
  // Each check of the local connection ends the start-up at once when it was
  // lost or met a full disk, after its one line: every later step would only
  // meet it again.
  if (!connected || LocalDatabaseEndsStartUp() || !LocalDatabaseWritable()) return end();
  if (serverPair) {
    if (HeadOfficeIsTillAtStart()) return end();
    (void)tData.LinkHeadOffice();  // a failure has shown its error, and the start goes on
    if (LocalDatabaseEndsStartUp()) return end();
  }
  // A fresh database gets SysVersions from the schema build: its version is
  // recorded once the build has made the table, so the first start reports
  // nothing wrong. A database that has the table records it first, as always.
  // One set of routines for both: a check that did not answer is not asked again.
  schema::SchemaRoutines routines;
  const bool versionTableBuilt = routines.sg_TableExists(u"SysVersions"_qs);
  if (versionTableBuilt) CheckVersion();
  if (LocalDatabaseEndsStartUp()) return end();
  const bool built = schema::SysTillDBMods_Update(routines);
  if (LocalDatabaseEndsStartUp()) return end();
  if (!built) WriteLog(u"The schema build did not complete; the start-up goes on"_qs);
  if (!versionTableBuilt) CheckVersion();
  if (LocalDatabaseEndsStartUp()) return end();

  display_.versionPanel = u"Version : "_qs + tc.ProgramVersion;
  display_.serverStyle = ServerStyle::Blue;
  display_.serverPanel1 = u"Waiting to Start Server"_qs;
  Publish();
  if (view_) view_->minimiseToTray();
  LastStockBalanceTime = QDateTime();
  if (!closePending_) {
    startPending_ = false;
    PrepareStart();
    if (LocalDatabaseEndsStartUp()) return end();
    BeginCycles();
  }
  return true;
}

void TillService::Start() {
  if (busy_) {
    startPending_ = true;
    return;
  }
  BusySection busy(*this);
  Guarded([this] { StartService(); });
}

void TillService::StartService() {
  PrepareStart();  // a local connection lost meanwhile is opened again by the first cycle
  BeginCycles();
}

void TillService::PrepareStart() {
  WriteLog(u"Starting Server...."_qs);
  Globals& g = G();
  g.PromoUpdate = g.ParamUpdate = g.PictureUpdate = u"N"_qs;
  const ServiceSettingsRec& s = g.ServiceSettings;
  sRunInterval = s.RunInterval == 0 ? 10 : s.RunInterval;
  sReconnect = (s.ReconnectWait == 0 ? 20 : s.ReconnectWait) * 60;
  // A failed clean-up has shown its error; the service starts all the same,
  // and the log says so. A lost local connection ends the clean-up: every
  // statement after it would only meet it again.
  const bool cleared = ClearSysControl();
  if (WorkEndsOn(tData.KorvaneTILL)) return;
  if (!cleared) WriteLog(u"SYSControl was not cleared; the service starts all the same"_qs);
  display_.branch = BranchLabel();
  Publish();
  platform::ProcessPendingEvents();
  if (!ClearOldTriggers() && !WorkEndsOn(tData.KorvaneTILL))
    WriteLog(u"The clean-up of old triggers did not complete; the service starts all the same"_qs);
}

void TillService::BeginCycles() {
  display_.startVisible = false;
  display_.stopVisible = true;
  display_.closeVisible = false;
  Publish();
  running_ = true;
  SetTimer(false);
  timerInterval_ = 100;  // the first cycle follows at once
  SetTimer(true);
}

void TillService::Stop() {
  // The stop itself comes first, so that it holds even when the log fails.
  SetTimer(false);
  running_ = false;
  startPending_ = false;
  sCountDown = 0;  // ends a running reconnect wait at its next second
  Guarded([this] {
    WriteLog(u"Stopping Server...."_qs);
    platform::ProcessPendingEvents();
    display_.startVisible = true;
    display_.stopVisible = false;
    display_.closeVisible = true;
    display_.serverPanel2 = u"STOPPED"_qs;
    Publish();
    WriteLog(u"Server Stopped"_qs);
  });
}

void TillService::Close() {
  if (busy_) {
    closePending_ = true;
    return;
  }
  if (view_) view_->closeWindow();
}

void TillService::End() {
  G().EndRequested = true;
  sCountDown = 0;  // ends a running reconnect wait at its next second
  SetTimer(false);
  if (busy_) {
    closePending_ = true;  // once the step that runs is over
    return;
  }
  Guarded([this] { EndNow(); });
}

void TillService::EndNow() {
  if (running_)
    Stop();
  else
    WriteLog(u"Server Stopped"_qs);
  if (view_) view_->closeWindow();
}

void TillService::Shutdown() {
  SetTimer(false);
  running_ = false;
  gData.Korvane.close();
  tData.CloseDB_TIL();
}

void TillService::MainTimerTimer() {
  if (busy_ || G().EndRequested) return;  // cycles never overlap
  BusySection busy(*this);
  SetTimer(false);
  Guarded([this] {
    platform::ProcessPendingEvents();
    RunCycle();
  });
  // Also after an error that escaped the cycle: nothing stays open, and a
  // running service keeps its timer.
  gData.Korvane.close();
  sfkvn_FreeLookupTables();
  if (running_) SetTimer(true);
  Guarded([] { platform::ProcessPendingEvents(); });
}

void TillService::RunCycle() {
  if (!LocalConnectionUp()) return;
  const ServiceSettingsRec& s = G().ServiceSettings;
  const QString server = u"Connecting to Server ["_qs + s.HQHost + u"] - "_qs + s.HQDBase;
  WriteLog(server);
  const HeadOfficeReach reach = ConnectToServer();
  if (reach == HeadOfficeReach::NotReached) {
    WriteLog(server + u"  -  FAILED"_qs);
    ShowConnectionFailed(u"Connection to: ["_qs + s.HQHost + u"] - "_qs + s.HQDBase +
                         u"   - FAILED "_qs);
    if (!platform::EndAsked()) CountTriggers(reach);  // the rows that wait meanwhile
    if (gData.Korvane.lastFailureFault() != platform::PassingFault::Stopped) ++failedConnections_;
    WaitAfterFailedConnection();
    return;
  }
  display_.runIntervalVisible = true;
  display_.reconnectVisible = false;
  timerInterval_ = sRunInterval * 1000;
  display_.runInterval = u"Run Interval Every : %1 Seconds"_qs.arg(sRunInterval);
  display_.serverStyle = ServerStyle::Green;
  display_.serverPanel1 = u"Connected to Server : "_qs + s.HQDBase;
  Publish();
  WriteLog(server + u"  -  CONNECTED"_qs);
  WriteLog(u" "_qs);

  sfkvn_Initialise();
  (void)SysOTS_LoadSystemData();  // the cycle goes on with whatever was loaded
  display_.branch = BranchLabel();
  Publish();
  StockBalanceSchedule();
  CountTriggers(reach);
  // A queue that the head office's check left in doubt was held unread there.
  if (reach != HeadOfficeReach::TillUnanswered) ctl_LOCAL_ReadTriggers();
  // A connection lost in the local queue ends the cycle: the head-office rows
  // would only meet it too, and wait for the next cycle instead. A lock that
  // left a local row waiting does not: the two queues have no order between
  // them, the lock may lie on a table or file that no head-office row needs,
  // and a head-office row that meets it ends its own queue the same way.
  if (reach == HeadOfficeReach::Reached && !G().EndRequested && !ConnectionLost())
    ctl_HQ_ReadTriggers();
  WriteLog(u"Disconnecting FROM Server Databse ["_qs + s.HQHost + u"] - "_qs + s.HQDBase);
  WriteLog(QString(64, u'-'));
}

void TillService::ShowConnectionFailed(const QString& panel) {
  display_.serverStyle = ServerStyle::Red;
  display_.serverPanel1 = panel;
  display_.serverPanel2 = u"Tried Connection @ "_qs + GetTimeStr();
  display_.runIntervalVisible = false;
  Publish();
}

void TillService::WaitAfterFailedConnection() {
  if (!options_.waitToReconnect || G().EndRequested) return;
  if (options_.logNextAttempt) {
    const int seconds = sReconnect + timerInterval_ / 1000;
    WriteLog(u"Waiting To Re-Connect : the next attempt is at %1 (in %2)"_qs.arg(
        platform::CurrentClock().now().addSecs(seconds).toString(u"HH:mm:ss"_qs),
        SecondsToHMS(seconds)));
  }
  WaitToReconnect();
}

bool TillService::LocalConnectionUp() {
  platform::Database& local = tData.KorvaneTILL;
  if (local.isOpen() && !local.connectionLost()) return true;
  const ServiceSettingsRec& s = G().ServiceSettings;
  const QString database = u"["_qs + s.LocalHost + u"] - "_qs + s.LocalDBase;
  WriteLog(u"Reconnecting to the local database %1: %2"_qs,
           {database, local.connectionLostReason().isEmpty() ? u"its connection is not open"_qs
                                                             : local.connectionLostReason()});
  QString error;
  if (tData.ReconnectDB_TIL(&error) && !local.connectionLost()) {
    WriteLog(u"Reconnecting to the local database %1  -  CONNECTED"_qs, {database});
    SayMadeTillDatabase();
    return true;
  }
  if (error.isEmpty()) error = local.connectionLostReason();  // lost again while set up
  WriteLog(u"Reconnecting to the local database %1  -  FAILED: %2"_qs, {database, error});
  ShowConnectionFailed(u"Connection to the local database: "_qs + database + u"   - FAILED "_qs);
  if (local.lastFailureFault() != platform::PassingFault::Stopped) localDatabaseDown_ = true;
  WaitAfterFailedConnection();
  return false;
}

bool TillService::localConnectionLost() const {
  return tData.KorvaneTILL.connectionLostFault() == platform::PassingFault::ConnectionLost;
}

bool TillService::startUpStopped() const {
  return tData.KorvaneTILL.lastFailureFault() == platform::PassingFault::Stopped ||
         tData.KorvaneTILL.connectionLostFault() == platform::PassingFault::Stopped;
}

bool TillService::LocalDatabaseEndsStartUp() {
  const platform::Database& local = tData.KorvaneTILL;
  // Every later step of the start-up would only meet the lost link, or the
  // full disk, again.
  if (local.connectionLost()) {
    WriteLog(u"The start-up ends: the connection to the local database was lost: %1"_qs,
             {local.connectionLostReason()});
    localDatabaseDown_ = local.connectionLostFault() != platform::PassingFault::Stopped;
    return true;
  }
  if (!FullDiskEndsStartUp(local)) return false;
  QString noSpace = NoSpaceLeft(local, u"the local database"_qs);
  noSpace.front() = noSpace.front().toLower();
  WriteLog(u"The start-up ends: %1: %2"_qs, {noSpace, local.passingFaultReason().trimmed()});
  localDatabaseDown_ = true;
  return true;
}

void TillService::SayMadeTillDatabase() {
  const QString& file = tData.madeFile();
  if (file.isEmpty()) return;
  const QString line = u"The local database %1 did not exist: a new, empty till database is made "
                       "there (LocalDatabase/Host names it; correct it if the till's database is "
                       "elsewhere)"_qs.arg(ShownEscaped(file));
  WriteLog(line);
  if (options_.noticesToStderr) WriteStampedToStderr(line);
}

TillService::HeadOfficeReach TillService::ConnectToServer() {
  const ServiceSettingsRec& s = G().ServiceSettings;
  if (!gData.ConnectDB_KVN(s.HQDBConnector, s.HQHost, s.HQDBase, s.HQUser, s.HQPswd)) {
    WriteLog(ShownEscaped(G().LastError));  // the driver's text may hold line breaks
    return HeadOfficeReach::NotReached;
  }
  const HeadOfficeReach reach = CheckHeadOffice();
  if (reach == HeadOfficeReach::NotReached) return reach;
  sLastConnected = GetTimeStr();
  display_.serverPanel2 = u"Last Connected : "_qs + sLastConnected;
  Publish();
  UpdateSysControl(u"CONNECT"_qs, QString());
  return reach;
}

namespace {

// A check that met a lock, a deadlock, a time-out or a full disk did not
// answer, and may well answer at the next cycle. A lost link or a stop ends
// the connect instead.
bool Unanswered(platform::PassingFault fault) {
  return fault == platform::PassingFault::Busy || fault == platform::PassingFault::OutOfTime ||
         fault == platform::PassingFault::NoSpace;
}

// The line that says why the head office's trigger queue, whose check failed
// for a reason that is no passing fault, cannot be read.
QString QueueUnreadable(const platform::Database& hq, const QString& error) {
  const ServiceSettingsRec& s = G().ServiceSettings;
  if (hq.lastFailureSaysNotThere())
    return u"HeadOffice/Host \"%1\" and HeadOffice/Database \"%2\" name no head office: its "
           "trigger queue cannot be read (%3)"_qs.arg(s.HQHost, s.HQDBase, error.trimmed());
  if (IsSQLiteConnector(s.HQDBConnector)) {
    const QString file = SQLiteFilePath(s.HQHost);
    if (const QString why = HeadOfficeFileUnopened(file); !why.isEmpty())
      return u"The head office's file %1 cannot be opened: %2 (%3)"_qs.arg(file, why,
                                                                           error.trimmed());
  }
  return u"The head office's trigger queue cannot be read: "_qs + error.trimmed();
}

}  // namespace

TillService::HeadOfficeReach TillService::CheckHeadOffice() {
  platform::Database& hq = gData.Korvane;
  bool isTill = false;
  QString line;
  platform::PassingFault fault = platform::PassingFault::None;
  const bool told = TellHeadOfficeIsTill(hq, &isTill, &line, &fault);
  if (!told && Unanswered(fault)) {
    // Whichever queue the cycle read, its rows could be done in the till's
    // own tables.
    G().HQWaiting = -1;  // not counted this cycle
    ctl_HQ_HoldUnread(fault, line);
    ctl_LOCAL_HoldUnread(fault, line);
    return HeadOfficeReach::TillUnanswered;
  }
  if (!told || isTill) {
    WriteLog(ShownEscaped(line));
    return HeadOfficeReach::NotReached;
  }
  QString error;
  if (HoldsHeadOfficeQueue(hq, &error)) return HeadOfficeReach::Reached;
  fault = hq.lastFailureFault();
  if (Unanswered(fault)) {
    G().HQWaiting = -1;
    ctl_HQ_HoldUnread(fault, u"the check of the queue did not answer: "_qs + error);
    return HeadOfficeReach::QueueUnanswered;
  }
  if (fault != platform::PassingFault::None)
    WriteLog(u"%1: the head office's trigger queue could not be checked: "_qs.arg(
                 PassingFaultName(fault)) +
             ShownEscaped(error));
  else
    WriteLog(ShownEscaped(QueueUnreadable(hq, error)));
  return HeadOfficeReach::NotReached;
}

bool TillService::HeadOfficeIsTillAtStart() {
  const ServiceSettingsRec& s = G().ServiceSettings;
  const bool server = !IsSQLiteConnector(s.HQDBConnector);
  if (server && !gData.ConnectDB_KVN(s.HQDBConnector, s.HQHost, s.HQDBase, s.HQUser, s.HQPswd))
    return false;
  bool isTill = false;
  QString line;
  const bool told = TellHeadOfficeIsTill(gData.Korvane, &isTill, &line);
  if (server) gData.Korvane.close();
  if (!told || !isTill) return false;
  ShowSystemError(u"999999"_qs, line, u"OTS000"_qs, u"FormShow"_qs);
  return true;
}

void TillService::WaitToReconnect() {
  const auto show = [this](int seconds) {
    display_.reconnect = u"Waiting To Re-Connect : "_qs + SecondsToHMS(seconds);
    display_.reconnectVisible = true;
    Publish();
    platform::ProcessPendingEvents();
  };
  show(sReconnect);
  // A Stop or an end that arrived while the failure was shown (a connect that
  // ran out of time lets the events in only then) leaves no wait to begin.
  sCountDown = running_ && !G().EndRequested ? sReconnect : 0;
  while (sCountDown > 0) {
    platform::CurrentClock().sleepOneSecond();
    sCountDown = std::max(sCountDown - 1, 0);  // Stop may have set it to 0 meanwhile
    show(sCountDown);
  }
}

// A SQLite till file that cannot be read or written is reported once, naming
// the file, and ends the start-up: every statement after it would fail the same
// way. The test writes the file's user version back unchanged and rolls it back.
// A test that met a passing fault (a till holding a long write at boot, a
// full disk) finds the database out of reach for now, as a local server still
// starting is. A stop that ended the test's wait for a lock is said as the
// stop it is, with no dialog.
bool TillService::LocalDatabaseWritable() {
  platform::Database& db = tData.KorvaneTILL;
  if (db.backend() != platform::Backend::SQLite) return true;
  db.clearPassingFault();  // what the test itself meets
  const QString file = SQLiteFilePath(G().ServiceSettings.LocalHost);
  const auto refuse = [this, &db, &file](bool write, const QString& error) {
    const platform::PassingFault fault = db.lastFailureFault();
    if (fault == platform::PassingFault::Stopped) {
      WriteLog(u"The start-up ends: a stop came while it checked that the local database %1 can "
               "be written: %2"_qs,
               {file, error});
      return false;
    }
    localDatabaseDown_ = OutOfReach(fault);
    QString cannot = write ? u"written"_qs : u"read"_qs;
    // A file of another user's (made by a run as root, say) is the usual cause.
    if (write && fault == platform::PassingFault::None)
      cannot += u" by user %1 (the file belongs to %2)"_qs.arg(platform::RunningUserName(),
                                                                platform::FileOwnerName(file));
    // SQLite's own words for it may be a plain "disk I/O error".
    if (fault == platform::PassingFault::NoSpace) cannot += u": its disk is full"_qs;
    ShowSystemError(u"999991"_qs,
                    u"Korvane Local Database Connection Error:\rThe local database %1 cannot be "
                    "%2: %3"_qs.arg(file, cannot, error),
                    u"DataTIL"_qs, u"ConnectDB_TIL"_qs);
    return false;
  };
  QString error;
  platform::Row row;
  bool found = false;
  if (!db.queryFirst(u"PRAGMA user_version"_qs, &row, &found, &error))
    return refuse(false, error);
  if (!found) return refuse(false, u"it gives no user version"_qs);
  {
    platform::Transaction test(db);  // never committed; rolled back before any dialog
    if (!test.begin(&error)) return refuse(true, error);
    if (db.exec(u"PRAGMA user_version = %1"_qs.arg(row.integer(u"user_version"_qs)), &error))
      return true;
  }
  return refuse(true, error);
}

void TillService::CheckVersion() {
  // A lost link ends the start-up, which names it once; a passing fault (a
  // stop's refusal among them) has said so in its own line, and the next start
  // records the version.
  if (sfkvn_Check_EXE_Version() || LostLinkEndsStartUp(tData.KorvaneTILL) ||
      tData.KorvaneTILL.lastFailureFault() != platform::PassingFault::None)
    return;
  ShowSystemError(u"999999"_qs, u"Version Checking Error"_qs + G().LastError, u"OTS000"_qs,
                  u"FormShow"_qs);
  SetCursorMode(u"RESET"_qs);
}

bool TillService::ClearSysControl() {
  const QStringList statements = tData.KorvaneTILL.dialect().truncateTable(u"SYSControl"_qs);
  ClearSQL();
  for (const QString& statement : statements) AddSQL(statement);
  return tData.til_ExecSQL(1);
}

bool TillService::ClearOldTriggers() {
  const platform::Dialect& d = tData.KorvaneTILL.dialect();
  bool ok = true;
  for (const QString& statement : TriggerCleanUpStatements(d)) {
    AddSQL(statement, u"NEW"_qs);
    ok = tData.til_ExecSQL(1) && ok;  // a failure shows its dialog; the next one still runs
    if (WorkEndsOn(tData.KorvaneTILL)) return false;
  }
  // The purge, one block at a time until a block deletes none. Each block is a
  // transaction that the tills writing meanwhile wait on. Where blocks may grow
  // and at least one row in 32 of the old rows' span of RecIDs is old, the
  // blocks walk that span in RecID ranges instead: the rows of a block taken in
  // date order would lie on nearly every page of the table when rows were
  // queued out of date order, so each block would rewrite the whole table.
  // (Measured on a million rows: with one in 30 old, a walk costs less than
  // searching the index; with one in 60, a little more.)
  int blockRows = kPurgeBlockRows;
  qint64 purged = 0, deleted = 0;
  const PurgeSpan span = d.growsDeleteBlocks() ? OldTriggerSpan(tData.KorvaneTILL) : PurgeSpan{};
  const bool walk = span.rows > 0 && span.rows * 32 >= span.last - span.first + 1;
  qint64 from = span.first;
  bool blockRan = true, more = true;
  do {
    AddSQL(walk ? TriggerPurgeRange(d, from, from + blockRows - 1) : TriggerPurge(d, blockRows),
           u"NEW"_qs);
    QElapsedTimer block;
    block.start();
    blockRan = tData.til_ExecSQL(1, &deleted);
    const qint64 blockMillis = block.elapsed();
    purged += deleted;
    from += blockRows;
    more = walk ? from <= span.last : deleted > 0;
    if (!d.growsDeleteBlocks()) continue;
    blockRows = NextPurgeBlock(blockRows, blockMillis);
    // SQLite keeps no queue of writers: a till that waited on the block polls
    // for the lock between sleeps, and would find the next block begun the
    // moment this one committed. The pause lets it in.
    if (blockRan && more) platform::CurrentClock().sleepMilliseconds(PurgePause(blockMillis));
  } while (blockRan && more);
  if (WorkEndsOn(tData.KorvaneTILL)) return false;
  WriteLog(u"Processed Triggers Purged : %1 (Created before %2)"_qs.arg(
      QString::number(purged), PurgeCutOff()));
  return ok && blockRan;
}

void TillService::CountTriggers(HeadOfficeReach reach) {
  // Each queue is counted on its own; -1 tells the queue's walk, and the
  // window, that it was not.
  const auto count = [](platform::Database& db, const QString& sql, const QString& queue) {
    qint64 rows = 0;
    return CountRows(db, sql, queue, &rows) ? rows : -1;
  };
  Globals& g = G();
  platform::Database& local = tData.KorvaneTILL;
  g.LocalWaiting = count(local, LocalTriggerCount(local.dialect()), u"Local"_qs);
  display_.trigUpload = u"Triggers to Send : "_qs + CountLine(g.LocalWaiting, g.LocalHold);
  Publish();
  platform::Database& hq = gData.Korvane;
  g.HQWaiting = reach == HeadOfficeReach::Reached
                    ? count(hq, HeadOfficeTriggerCount(hq.dialect()), u"Head Office"_qs)
                    : -1;
  display_.trigDownload =
      u"Triggers to Receive : "_qs + (reach == HeadOfficeReach::NotReached
                                          ? u"not counted (head office not reached)"_qs
                                          : CountLine(g.HQWaiting, g.HQHold));
  Publish();
}

void TillService::StockBalanceSchedule() {
  StockBalanceInterval = 0;
  const QString value = sfkvn_GetParamValue(u"USER"_qs, 116);
  if (value.compare(u"0"_qs) <= 0) return;  // empty, "0" or anything sorting before it: off
  bool ok = false;
  const int minutes = value.toInt(&ok);  // "00" is one too: a request at every cycle
  if (!ok) {
    WriteLog(u"Stock Balance Interval (USER/116) is not a whole number of minutes: %1"_qs, {value});
    return;
  }
  StockBalanceInterval = qint64(minutes) * 60;
  // The full date and time is kept, so the schedule goes on past midnight.
  const QDateTime now = platform::CurrentClock().now();
  if (LastStockBalanceTime.isNull() || LastStockBalanceTime.addSecs(StockBalanceInterval) < now) {
    sfkvn_Queue_STKBLA();
    LastStockBalanceTime = now;
  }
}

QStringList TriggerCleanUpStatements(const platform::Dialect& d) {
  const QString processed = d.quote(u"9"_qs), failed = d.quote(u"2"_qs);
  const QString update =
      u"UPDATE SVRTrig SET [Status] = %1 WHERE [Status] = %2 AND "_qs.arg(processed, failed);
  return {
      update + u"[ReturnMsg] LIKE "_qs + d.quote(u"Document Already Uploaded to Server%"_qs),
      update + u"[TxTp] LIKE "_qs + d.quote(u"SET%"_qs),
      update + u"[TxTp] = "_qs + d.quote(u"DEBBAL"_qs),
      // Failed uploads of a document that is no longer complete locally: a
      // point-of-sale document needs its header and lines, a debtor payment
      // its header (it has no lines). The document is looked for under any
      // branch, as the uploads find it (a sale by its source branch, a payment
      // under the debtor share branch): a row is never marked for a document
      // the till still holds. Other failed rows keep their status: their DocNo
      // names no document of the till.
      d.updateAliased(
          u"SVRTrig"_qs, u"T1"_qs, u"[Status] = "_qs + processed,
          u"T1.[Status] = "_qs + failed + u" AND (T1.TXTP IN ("_qs +
              QuotedList(upload::PosDocumentTypes() + upload::DebtorPaymentTypes(), d) +
              u") AND T1.DOCNO NOT IN (SELECT T2.DOCNO FROM DOCHEADER T2 WHERE T1.CO=T2.CO AND "
              "T1.TXTP=T2.TXTP AND T1.DOCNO=T2.DOCNO) OR T1.TXTP IN ("_qs +
              QuotedList(upload::PosDocumentTypes(), d) +
              u") AND T1.DOCNO NOT IN (SELECT T3.DOCNO FROM DOCDETAILS T3 WHERE T1.CO=T3.CO AND "
              "T1.TXTP=T3.TXTP AND T1.DOCNO=T3.DOCNO))"_qs),
  };
}

QString PurgeCutOff() { return GetDateStr(-kPurgeAfterDays); }

int NextPurgeBlock(int blockRows, qint64 blockMillis) {
  constexpr int kLargestBlock = 320000;
  if (blockMillis < 500) return std::min(blockRows * 2, kLargestBlock);
  if (blockMillis > 2000) return std::max(blockRows / 2, kPurgeBlockRows);
  return blockRows;
}

int PurgePause(qint64 blockMillis) { return int(std::clamp<qint64>(blockMillis, 5, 100)); }

namespace {
// The rows the purge deletes: processed, created before the cut-off. Status is
// text and compared as text, so SQL Server converts no row's value and may seek
// on its index; on SQLite the search walks the CreateDate index
// (SvrTrig_idx02) over the old rows alone, however many recent rows wait or
// were handled, or a block's range of RecIDs.
QString PurgeCondition(const platform::Dialect& d) {
  return d.equalsLeavingIndexChoice(u"STATUS"_qs, u"9"_qs) + u" AND CreateDate < "_qs +
         d.quote(PurgeCutOff());
}
}  // namespace

QString TriggerPurge(const platform::Dialect& d, int blockRows) {
  return d.deleteBlock(u"SVRTrig"_qs, PurgeCondition(d), blockRows);
}

QString TriggerPurgeRange(const platform::Dialect& d, qint64 first, qint64 last) {
  return u"DELETE FROM SVRTrig WHERE RecID BETWEEN %1 AND %2 AND "_qs.arg(first).arg(last) +
         PurgeCondition(d);
}

QString OldTriggerSpanQuery(const platform::Dialect& d) {
  return u"SELECT COUNT(*) AS Trigs, MIN(RecID) AS First, MAX(RecID) AS Last FROM SVRTrig "
         "WHERE CreateDate < "_qs +
         d.quote(PurgeCutOff());
}

QString LocalTriggerCount(const platform::Dialect& d) {
  const TillContextRec& tc = G().TillContext;
  return u"SELECT COUNT(*) AS Trigs FROM SVRTrig\r\nWHERE CO = %1\r\nAND Branch = %2\r\n"
         "AND Status = %3"_qs.arg(d.quote(tc.CO), d.quote(tc.Branch), d.quote(u"0"_qs));
}

QString HeadOfficeTriggerCount(const platform::Dialect& d) {
  const TillContextRec& tc = G().TillContext;
  return LocalTriggerCount(d) +
         u"\r\nAND TxTp = %1\r\nAND Text3 = %2"_qs.arg(d.quote(u"OTLSVR"_qs), d.quote(tc.TillNo));
}

}  // namespace core
