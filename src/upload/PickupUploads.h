// Pickups: money taken out of a till during trading. A pickup made (POSPUP)
// is copied from the local pickup row to the head office with a notification
// row; a pickup deleted (POSPUD) is removed at the head office and its amounts
// go back into the head-office till master.
//
// Invariants: a pickup made is inserted only when the head office does not
// hold it yet (same company, branch, till, cash-up number, date and time), so
// a trigger handled again adds neither the pickup nor its notification row
// twice; a deleted pickup's delete and its till master correction commit in
// one head-office transaction, and the amounts given back are those of the
// head-office row found, each counted once; a pickup the head office does not
// hold changes nothing. Local rows are never changed.
#pragma once

#include <QString>
#include <QStringList>

#include "core/TriggerEngine.h"
#include "platform/Database.h"
#include "platform/Dialect.h"

namespace upload {

[[nodiscard]] bool systs_LOCAL_Pickup();         // POSPUP
[[nodiscard]] bool systs_LOCAL_Pickup_Delete();  // POSPUD

// A pickup as its trigger names it.
struct PickupKeys {
  QString co{}, branch{}, tillNo{}, date{}, time{};
  int cashUpNo = 0;
};

// The local pickup, found whatever its till number.
QString LocalPickupRead(const platform::Dialect& d, const PickupKeys& k);
// The head-office read that finds the local pickup row already there.
QString PickupHeldQuery(const platform::Dialect& d, const platform::Row& pickup);
// The head-office copy of the local pickup row.
QString PickupInsert(const platform::Dialect& d, const platform::Row& pickup);

// The head-office pickup of a deletion.
QString HeadOfficePickupRead(const platform::Dialect& d, const PickupKeys& k);
// The nine tender amounts of a pickup; its total is their sum.
const QStringList& PickupAmountColumns();
// The delete and the till master correction by the head-office row's amounts.
QStringList PickupDeleteStatements(const platform::Dialect& d, const PickupKeys& k,
                                   const platform::Row& pickup);

// The local dispatch entries of this family.
core::DispatchTable PickupDispatch();

}  // namespace upload
