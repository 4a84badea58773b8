// The till's trading period as the head office records it: a till opened
// (POSTLO) marks the head-office till master open with its cashier, float,
// cash-up number and unlock key and writes two audit rows; a till closed
// (POSTLC) copies the cash-up's history row, resets the till master and writes
// an audit row; an unlock key printed again (POSTLU) writes one audit row. No
// notification row goes with these.
//
// Invariants: each handler's statements commit together in one head-office
// transaction or not at all; each first asks the head office whether its event
// is recorded already (the opening's "O" audit row, the cash-up's history row,
// the reprint's audit row) and then writes nothing, so a trigger handled again
// after its outcome was lost changes nothing, and a closing handled again never
// resets a till that has been opened since. A trigger value longer than the
// head-office column it fills (a till number, an unlock key, a cashier name)
// fails the row before anything reaches the head office, since a server that
// keeps widths would refuse the statement. Local rows are never changed.
#pragma once

#include <QString>
#include <QStringList>

#include "core/TriggerEngine.h"
#include "platform/Database.h"
#include "platform/Dialect.h"

namespace upload {

[[nodiscard]] bool systs_LOCAL_OpenTill();   // POSTLO
[[nodiscard]] bool systs_LOCAL_CloseTill();  // POSTLC
[[nodiscard]] bool systs_LOCAL_UnlockKey();  // POSTLU

// A till opened, from its trigger.
struct TillOpening {
  QString co{}, branch{}, tillNo{};
  QString cashUpText{};  // the cash-up number as the till wrote it
  int cashUpNo = 0;
  QString unlockKey{}, cashier{};
  double openFloat = 0;
};
// The head-office read that finds the opening's "O" audit row.
QString OpeningRecordedQuery(const platform::Dialect& d, const TillOpening& o);
// The till master update and the two audit rows.
QStringList OpenTillStatements(const platform::Dialect& d, const TillOpening& o);

// A till closed: its trigger and the cash-up's local history row.
struct TillClosing {
  QString co{}, branch{};
  QString auditTillNo{};   // the trigger's till number: the audit row's
  QString masterTillNo{};  // this system's own till number: the master row reset
  int cashUpNo = 0;
  double openFloat = 0;
  QString cashUpDate{}, cashUpTime{};
  platform::Row history{};
};
// The local read of the cash-up's history row.
QString ClosingHistoryRead(const platform::Dialect& d, const TillClosing& c);
// The head-office read that finds the history row already there.
QString ClosingRecordedQuery(const platform::Dialect& d, const TillClosing& c);
// The history row, the till master reset and the audit row.
QStringList CloseTillStatements(const platform::Dialect& d, const TillClosing& c);

// An unlock key printed again, stamped with the time its trigger was queued.
struct UnlockReprint {
  QString co{}, branch{}, tillNo{}, unlockKey{}, date{}, time{}, user{}, machine{};
};
QString ReprintRecordedQuery(const platform::Dialect& d, const UnlockReprint& r);
QString ReprintStatement(const platform::Dialect& d, const UnlockReprint& r);

// The local dispatch entries of this family.
core::DispatchTable TillSessionDispatch();

}  // namespace upload
