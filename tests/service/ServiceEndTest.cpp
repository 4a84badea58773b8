// The end of the service from outside (a signal): the work in hand finishes,
// the rest waits, and the view is closed once; and the errors that a check
// run's exit code reports.
#include "core/Dialogs.h"
#include "core/TriggerEngine.h"
#include "core/WindowLog.h"
#include "service/Service.h"
#include "support/HeadOfficeDb.h"
#include "support/RowBuilders.h"
#include "support/ServiceFixture.h"

using namespace core;

namespace {

class ServiceEnd : public testsupport::ServiceTest {
 protected:
  int logCount(const QString& text) const {
    int n = 0;
    for (const QString& line : LogLines()) n += line.contains(text);
    return n;
  }
};

TEST_F(ServiceEnd, DuringTheReconnectWaitTheCycleEndsAndTheViewClosesOnce) {
  // Headless, the wait says when the next attempt will be.
  TillService s({path(u"tillserver.ini"_qs), u"kvnOTS.exe"_qs, true, true});
  s.setView(&view);
  ASSERT_TRUE(s.StartUp());
  G().ServiceSettings.HQHost = u"missing.db"_qs;
  clock.onSleep = [&] {
    if (clock.sleeps != 3) return;
    s.End();
    EXPECT_EQ(view.closes, 0);  // not inside the cycle
  };
  s.MainTimerTimer();
  EXPECT_TRUE(logged(u"Waiting To Re-Connect : the next attempt is at 10:20:00 (in 00:20:00)"_qs));
  EXPECT_EQ(clock.sleeps, 3);
  EXPECT_EQ(view.closes, 1);
  EXPECT_FALSE(s.isRunning());
  EXPECT_FALSE(s.timerEnabled());
  EXPECT_TRUE(logged(u"Server Stopped"_qs));
  EXPECT_EQ(s.failedConnections(), 1);

  s.MainTimerTimer();  // a late tick begins no cycle
  EXPECT_EQ(logCount(u"Connecting to Server [missing.db]"_qs), 2);  // the one attempt and its failure
  EXPECT_EQ(view.closes, 1);
}

TEST_F(ServiceEnd, WhileIdleTheServiceStopsAndTheViewClosesAtOnce) {
  TillService& s = service();
  ASSERT_TRUE(s.StartUp());
  s.End();
  EXPECT_EQ(view.closes, 1);
  EXPECT_FALSE(s.isRunning());
  EXPECT_TRUE(logged(u"Server Stopped"_qs));
  s.MainTimerTimer();
  EXPECT_EQ(logCount(u"Connecting to Server"_qs), 0);
}

class EndInAQueue : public testsupport::HeadOfficeTest {};

TEST_F(EndInAQueue, TheRowInHandFinishesAndTheRestWait) {
  int calls = 0;
  const std::vector<DispatchEntry> table{Exact({u"POSCSH"_qs}, [&calls] {
    ++calls;
    G().EndRequested = true;  // as a signal arriving while the row is handled
    return true;
  })};
  const QString last = u"SELECT LocalTxTp || '|' || HQTxTp FROM SysControl"_qs;
  for (const bool headOffice : {false, true}) {
    SCOPED_TRACE(headOffice);
    G().EndRequested = false;
    platform::Database& db = headOffice ? hq() : local();
    const auto queue = headOffice ? testsupport::QueueHQTrigger : testsupport::QueueLocalTrigger;
    const int first = queue(db, u"POSCSH"_qs, {}), second = queue(db, u"XYZABC"_qs, {}),
              third = queue(db, u"POSCSH"_qs, {});
    if (headOffice)
      ctl_HQ_ReadTriggers(table);
    else
      ctl_LOCAL_ReadTriggers(table);
    EXPECT_EQ(testsupport::ReadTrigger(db, first).text(u"Status"_qs), u"9"_qs);
    for (int waiting : {second, third})
      EXPECT_EQ(testsupport::ReadTrigger(db, waiting).text(u"Status"_qs), u"0"_qs);
  }
  EXPECT_EQ(calls, 2);
  EXPECT_EQ(testsupport::Scalar(local(), last), u"POSCSH|POSCSH"_qs);  // the last row handled
}

TEST_F(EndInAQueue, FailedRowsAreErrorsReportedAndUnhandledTypesAreNot) {
  const std::vector<DispatchEntry> table{Exact({u"POSCSH"_qs}, [] {
    G().LastError = u"no document"_qs;
    return false;
  })};
  testsupport::QueueLocalTrigger(local(), u"XYZABC"_qs);
  testsupport::QueueLocalTrigger(local(), u" "_qs);
  ctl_LOCAL_ReadTriggers(table);
  EXPECT_EQ(G().ErrorsReported, 0);
  testsupport::QueueLocalTrigger(local(), u"POSCSH"_qs);
  ctl_LOCAL_ReadTriggers(table);
  EXPECT_EQ(G().ErrorsReported, 1);
  ShowSystemError(u"900001"_qs, u"SQL Error"_qs, u"DataTIL"_qs, u"til_ExecSQL"_qs);
  EXPECT_EQ(G().ErrorsReported, 2);
}

}  // namespace
