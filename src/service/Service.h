// The service core: the start-up sequence, Start and Stop, the timed service
// cycle with its reconnect wait, the start-up clean-up of the local trigger
// table, the trigger counts and the stock-balance schedule. It knows no widget:
// it keeps what the main window shows in a ServiceDisplay, and the window (or
// nothing, when headless) draws it and forwards its buttons here.
//
// Invariants: cycles never overlap; a Start (with its clean-up) or a Close that
// arrives while the start-up, a Start or a cycle is still running waits for its
// end; the timer runs only while the service is running, and only Start turns it
// back on after Stop.
#pragma once

#include <QDateTime>
#include <QString>
#include <QStringList>
#include <memory>

#include "platform/Dialect.h"

class QTimer;

namespace core {

enum class ServerStyle { Blue, Green, Red };

// The texts and states of the main window.
struct ServiceDisplay {
  QString versionPanel = u"Version : 99.99.99"_qs;
  ServerStyle serverStyle = ServerStyle::Blue;
  QString serverPanel1 = u"Connected to Server : "_qs;
  QString serverPanel2 = u"Last Connected : "_qs;
  QString branch = u"Branch:"_qs;
  QString tillNo = u"Till Number:"_qs;
  QString trigUpload = u"Documents to Upload : 0"_qs;
  QString trigDownload = u"Documents to Download : 0"_qs;
  QString runInterval = u"Run Interval Every : 10 Seconds"_qs;
  bool runIntervalVisible = true;
  QString reconnect = u"Waiting To Re-Connect : 999"_qs;
  bool reconnectVisible = false;
  bool startVisible = true, stopVisible = false, closeVisible = true;
};

class ServiceView {
 public:
  virtual ~ServiceView() = default;
  virtual void displayChanged(const ServiceDisplay& display) = 0;
  // The end of the start-up: hide the window to the tray.
  virtual void minimiseToTray() = 0;
  // The program is to end: the start-up failed, or Close was answered Yes.
  virtual void closeWindow() = 0;
};

struct ServiceOptions {
  QString settingsFile;  // its folder is the work folder
  QString exeName;       // the program file's name, for the version record
  // False for runs of a fixed number of cycles: a failed connection ends its
  // cycle at once instead of waiting to reconnect.
  bool waitToReconnect = true;
  // True without a window: the start of a reconnect wait logs when the next
  // attempt will be made, since no label counts it down.
  bool logNextAttempt = false;
  // True for runs of a fixed number of cycles, which cron and monitoring
  // watch through standard error: a line that must not go unseen (a till
  // database made new) goes there too.
  bool noticesToStderr = false;
};

class TillService {
 public:
  explicit TillService(ServiceOptions options);
  ~TillService();
  TillService(const TillService&) = delete;
  TillService& operator=(const TillService&) = delete;

  // The view (nullptr for none); the caller keeps ownership.
  void setView(ServiceView* view);
  // Lets a Qt timer run the cycles (window and headless runs). Without it a
  // cycle runs only when MainTimerTimer is called.
  void attachTimer();

  // The start-up sequence, ending with Start. False when the program is to end
  // (the local database cannot be opened or another till server works on it,
  // the settings file cannot be made, or the settings name one database as the
  // local one and the head office).
  [[nodiscard]] bool StartUp();
  void Start();
  void Stop();
  // Close answered Yes: the view is asked to close now, or at the end of the
  // cycle that is still finishing.
  void Close();
  // Ends the program (a signal): a running reconnect wait ends, the queue being
  // handled stops after its current row, no further cycle begins, and once the
  // step that runs is over the service stops and the view is asked to close.
  void End();
  // One service cycle.
  void MainTimerTimer();
  // The window closes: the timer stops and both connections close; the local
  // database's lock is given back.
  void Shutdown();

  const ServiceDisplay& display() const { return display_; }
  bool isRunning() const { return running_; }
  bool timerEnabled() const { return timerEnabled_; }
  int timerInterval() const { return timerInterval_; }
  // What the service met, for a run's exit code. A call that a stop refused or
  // cut short (platform::PassingFault::Stopped) is the stop's doing and counts
  // in none of them.
  // The cycles whose head-office connection failed, since the start.
  int failedConnections() const { return failedConnections_; }
  // The local database could not be reached: at the start-up (a SQL Server
  // that cannot be reached or does not answer in time, a connection lost
  // during the start-up, an application lock not granted for now, or a
  // SQLite file locked past the busy wait, or a full disk or transaction
  // log met during the start-up), or when
  // a cycle tried to open a lost connection again.
  bool localDatabaseDown() const { return localDatabaseDown_; }
  // The start-up could not make a folder of the work folder: its disk is full.
  bool workFolderDiskFull() const { return workFolderDiskFull_; }
  // The local connection was lost and no cycle has opened it again yet.
  bool localConnectionLost() const;
  // The start-up ended because a stop refused or cut short its call on the
  // local database.
  bool startUpStopped() const;

 private:
  class BusySection;

  [[nodiscard]] bool RunStartUp();
  // PrepareStart, then BeginCycles.
  void StartService();
  // Logs the start, takes the intervals from the settings, and clears
  // SYSControl and the old triggers. The clean-up stops at a lost local
  // connection, which ends the start-up (as a full disk met during the
  // start-up does); a later Start goes on with the cycles all the same, the
  // first of which opens the connection again.
  void PrepareStart();
  // Shows the service running and lets its first cycle follow at once.
  void BeginCycles();
  void EndNow();
  void RunCycle();
  // How far a cycle's connect reached the head office.
  enum class HeadOfficeReach {
    Reached,          // its trigger queue is there
    QueueUnanswered,  // the check of its queue met a passing fault: that queue waits
    TillUnanswered,   // whether it is the till's own database met a passing fault:
                      // nothing is done on it, and both queues wait
    NotReached,       // no connection, no head office, or the till's own database
  };
  // Opens the head-office connection and checks it (CheckHeadOffice).
  [[nodiscard]] HeadOfficeReach ConnectToServer();
  // A head office reached is checked before anything of either database is
  // read. One that the settings name as the local database too, that holds no
  // trigger queue (an empty file, a file that is no database, another
  // database), that cannot be read (a file that cannot be opened) or whose
  // link is lost is not reached, with one line saying why. A check that met
  // a lock, a deadlock, a time-out or a full disk is no answer: the queues it
  // leaves in doubt are held unread for this cycle, as a read that meets the
  // fault holds them, and the cycle goes on.
  [[nodiscard]] HeadOfficeReach CheckHeadOffice();
  // At the start-up: true, after the line that refuses the start, when the
  // settings name the till's own database as the head office (see
  // TellHeadOfficeIsTill). A SQL Server head office is opened for it and
  // closed again; one that cannot be reached or told now is told at each
  // cycle's connect.
  [[nodiscard]] bool HeadOfficeIsTillAtStart();
  // Opens the local connection again when an earlier cycle lost it (a server
  // restarted, a network that dropped); false, after the reconnect wait,
  // while it cannot be opened: the cycle then reads neither queue.
  [[nodiscard]] bool LocalConnectionUp();
  // True, after one line naming the cause, when the start-up lost the local
  // connection or met its full disk or transaction log: it ends there, as for
  // a local database that cannot be reached.
  [[nodiscard]] bool LocalDatabaseEndsStartUp();
  // The line that a till database made new by the start-up or a reconnect
  // gets (TtData::madeFile): a Host that names no file (a typo) would
  // otherwise run on an empty till without a word.
  void SayMadeTillDatabase();
  void ShowConnectionFailed(const QString& panel);
  // The reconnect wait after a connection that failed, where the run waits.
  void WaitAfterFailedConnection();
  void WaitToReconnect();
  [[nodiscard]] bool LocalDatabaseWritable();
  void CheckVersion();
  [[nodiscard]] bool ClearSysControl();
  [[nodiscard]] bool ClearOldTriggers();
  // Counts the waiting rows of the local queue, and of the head office's
  // when it was reached, for the window.
  void CountTriggers(HeadOfficeReach reach);
  void StockBalanceSchedule();
  void RunDeferred();
  void SetTimer(bool enabled);
  void Publish();

  ServiceOptions options_;
  ServiceView* view_ = nullptr;
  std::unique_ptr<QTimer> timer_;
  ServiceDisplay display_;

  int sRunInterval = 10;            // seconds between cycles
  int sReconnect = 1200;            // seconds of the reconnect wait
  int sCountDown = 0;               // seconds left in a running reconnect wait
  QString sLastConnected;           // HH:MM:SS of the last connection
  QDateTime LastStockBalanceTime;   // null: none queued since the start-up
  qint64 StockBalanceInterval = 0;  // seconds; 0 when the schedule is off

  bool running_ = false;
  bool timerEnabled_ = false;
  int timerInterval_ = 10000;
  int busy_ = 0;
  bool startPending_ = false;
  bool closePending_ = false;
  int failedConnections_ = 0;
  bool localDatabaseDown_ = false;
  bool workFolderDiskFull_ = false;
};

// The statements of the service core, built in the dialect given.
// The start-up clean-up of failed local triggers, each run as its own batch.
QStringList TriggerCleanUpStatements(const platform::Dialect& dialect);
// The purge of processed local triggers older than 14 days: one block of up to
// `blockRows` rows (5000 to begin with), run again until a block deletes none.
// The cut-off is the date 14 days before today (yyyy/mm/dd); rows created
// before it go.
inline constexpr int kPurgeAfterDays = 14;
inline constexpr int kPurgeBlockRows = 5000;
QString PurgeCutOff();
QString TriggerPurge(const platform::Dialect& dialect, int blockRows = kPurgeBlockRows);
// Where blocks may grow and old rows are not rare in their span of RecIDs, the
// purge's blocks are ranges of that span instead (first to last RecID), run in
// turn over the whole span.
QString TriggerPurgeRange(const platform::Dialect& dialect, qint64 first, qint64 last);
// The count (Trigs) of the rows created before the cut-off and their first and
// last RecID (First, Last), read from the CreateDate index alone.
QString OldTriggerSpanQuery(const platform::Dialect& dialect);
// The size of the purge's next block where blocks may grow: twice the last
// while a block takes under half a second, half of it (never under the first
// size) past two seconds, so each block stays far under a till's busy wait
// (ten seconds) while a large purge needs few commits.
int NextPurgeBlock(int blockRows, qint64 blockMillis);
// The pause after a block of the purge where blocks may grow (SQLite), so that
// a till that waited on the block writes before the next begins: as long as the
// block took, within 5 and 100 milliseconds. A till's busy handler sleeps
// between its tries, each sleep about as long as it has waited so far and
// never over 100 ms, so it wakes within the pause.
int PurgePause(qint64 blockMillis);
// The counts of waiting triggers shown by the window.
QString LocalTriggerCount(const platform::Dialect& dialect);
QString HeadOfficeTriggerCount(const platform::Dialect& dialect);

}  // namespace core
