// Pickups made and deleted. See PickupUploads.h.
#include "upload/PickupUploads.h"

#include "core/DataModules.h"
#include "core/Globals.h"
#include "upload/Notification.h"
#include "upload/UploadSteps.h"

namespace upload {

namespace {

// Every head-office statement in this file is built with this dialect.
const platform::Dialect& HQDialect() { return core::gData.Korvane.dialect(); }

// The cash-up number goes back to text before quoting, so 7 becomes "7".
Terms HeadOfficeTerms(const PickupKeys& k) {
  return {{u"CO"_qs, k.co},
          {u"Branch"_qs, k.branch},
          {u"TillNo"_qs, k.tillNo},
          {u"CashupNo"_qs, QString::number(k.cashUpNo)},
          {u"PickUpDate"_qs, k.date},
          {u"PickUpTime"_qs, k.time}};
}

// The trigger's keys; false with LastError when the cash-up number is not a
// whole number.
bool KeysOfTrigger(PickupKeys* k) {
  // The till number comes from the trigger's Account, the date and time from Text1 and Text2, and
  // the cash-up number from StockCode; company and branch are the till's own.
  const core::Globals& g = core::G();
  const core::SvrTrigRec& t = g.CurrentLocalTrig;
  *k = {.co = g.TillContext.CO,
        .branch = g.TillContext.Branch,
        .tillNo = t.Account,
        .date = t.Text1,
        .time = t.Text2};
  // When StockCode does not parse, the other keys are already filled, but the caller stops on the
  // false result.
  return core::WholeNumber(t.StockCode, u"Cash-Up Number"_qs, &k->cashUpNo);
}

}  // namespace

QString LocalPickupRead(const platform::Dialect& d, const PickupKeys& k) {
  return MatchRead(d, u"POSTillPickUps"_qs,
                   {{u"CO"_qs, k.co},
                    {u"Branch"_qs, k.branch},
                    {u"PickupDate"_qs, k.date},
                    {u"PickupTime"_qs, k.time},
                    {u"CashupNo"_qs, QString::number(k.cashUpNo)}});
}

QString PickupHeldQuery(const platform::Dialect& d, const platform::Row& pickup) {
  // The keys come from the local row found, not from the trigger, so the check looks for exactly
  // the row about to be inserted; CashupNo is read as an integer and narrowed to int.
  return HeldRead(d, u"POSTillPickUps"_qs,
                  HeadOfficeTerms({.co = pickup.text(u"CO"_qs),
                                   .branch = pickup.text(u"Branch"_qs),
                                   .tillNo = pickup.text(u"TillNo"_qs),
                                   .date = pickup.text(u"PickUpDate"_qs),
                                   .time = pickup.text(u"PickUpTime"_qs),
                                   .cashUpNo = int(pickup.integer(u"CashupNo"_qs))}));
}

QString PickupInsert(const platform::Dialect& d, const platform::Row& pickup) {
  // CountNo is left out of the copied columns.
  return CopyInsert(d, u"POSTillPickUps"_qs, {u"CountNo"_qs}, pickup);
}

QString HeadOfficePickupRead(const platform::Dialect& d, const PickupKeys& k) {
  // Every column is read, because the deletion needs the row's amounts.
  return HeldRead(d, u"POSTillPickups"_qs, HeadOfficeTerms(k), u"*"_qs);
}

const QStringList& PickupAmountColumns() {
  static const QStringList columns{u"Cash"_qs,          u"Cheques"_qs,       u"CreditCards"_qs,
                                   u"Vouchers"_qs,      u"Transfers"_qs,     u"TenderAmount1"_qs,
                                   u"TenderAmount2"_qs, u"TenderAmount3"_qs, u"TenderAmount4"_qs};
  return columns;
}

QStringList PickupDeleteStatements(const platform::Dialect& d, const PickupKeys& k,
                                   const platform::Row& pickup) {
  QStringList items;
  double total = 0;
  // Each amount is added back to the same till-master column and summed. For example, Cash 100,
  // Cheques 20 and the rest 0 give Cash = Cash + '100', Cheques = Cheques + '20', the zero columns
  // each still get a term, and PickUps = PickUps - '120'.
  for (const QString& column : PickupAmountColumns()) {
    const double amount = pickup.number(column);
    total += amount;
    items.append(u' ' + column + u" = "_qs + column + u" + "_qs + d.quote(core::FloatToText(amount)));
  }
  items.append(u" PickUps = PickUps - "_qs + d.quote(core::FloatToText(total)));
  // The delete comes first, then the master update. The master row is found by the pickup row's
  // company and branch and the trigger's till number.
  return {u"DELETE FROM POSTillPickups  WHERE "_qs + TermsText(HeadOfficeTerms(k), d),
          u"UPDATE POSTillMaster SET "_qs + items.join(u',') + u" WHERE "_qs +
              TermsText({{u"CO"_qs, pickup.text(u"CO"_qs)},
                         {u"Branch"_qs, pickup.text(u"Branch"_qs)},
                         {u"TillNo"_qs, k.tillNo}},
                        d)};
}

bool systs_LOCAL_Pickup() {
  core::Globals& g = core::G();
  g.LastError.clear();
  PickupKeys k;
  // A cash-up number that is not whole stops the upload before any read.
  if (!KeysOfTrigger(&k)) return false;
  platform::Rows pickups;
  if (!ReadLocal(LocalPickupRead(core::tData.KorvaneTILL.dialect(), k), &pickups,
                 u"SQL Error Reading: POSTillPickUps : "_qs))
    return false;
  if (pickups.empty()) {
    g.LastError = u"Pickup Record NOT FOUND : "_qs + k.date + u" ["_qs + k.time + u']';
    return false;
  }
  const platform::Row& pickup = pickups.front();
  const platform::Dialect& d = HQDialect();
  bool held = false;
  if (!HeldAtHeadOffice(PickupHeldQuery(d, pickup), u"POSTillPickUps"_qs, &held)) return false;
  // A pickup the head office already holds returns success with nothing written and no
  // notification row.
  if (held) return true;
  QStringList statements{PickupInsert(d, pickup)};
  SvrHQTrig_Clear();
  SvrHQTrigRecord& n = SvrHQTrigRec();
  // The notification carries the same fields that KeysOfTrigger reads from a trigger: Account
  // holds the till, StockCode the cash-up number, and Text1 and Text2 the date and time.
  n.TxTp = u"POSPUP"_qs;
  n.Account = k.tillNo;
  n.StockCode = QString::number(k.cashUpNo);
  n.Text1 = k.date;
  n.Text2 = k.time;
  (void)AddNotification(&statements);  // a row that does not build leaves its text, not the upload
  return RunAtHeadOffice(statements);
}

bool systs_LOCAL_Pickup_Delete() {
  core::Globals& g = core::G();
  g.LastError.clear();
  PickupKeys k;
  if (!KeysOfTrigger(&k)) return false;
  const platform::Dialect& d = HQDialect();
  platform::Rows pickups;
  // The head-office row is read, not the local one, so the amounts given back are those the head
  // office holds.
  if (!ReadHeadOffice(HeadOfficePickupRead(d, k), &pickups,
                      u"SQL Error reading: POSTillPickups: "_qs))
    return false;
  // A pickup the head office does not hold fails the trigger with this text.
  if (pickups.empty()) {
    g.LastError = u"Pickup Record NOT FOUND On Main Database"_qs;
    return false;
  }
  // When several rows match, only the first row's amounts are given back.
  return RunAtHeadOffice(PickupDeleteStatements(d, k, pickups.front()));
}

core::DispatchTable PickupDispatch() {
  using core::Exact;
  // Both entries use the same title; they differ only in type and handler.
  static const core::DispatchEntry entries[] = {
      Exact({u"POSPUP"_qs}, systs_LOCAL_Pickup, u"Processing Pickup: [{type}] - {stock}"_qs),
      Exact({u"POSPUD"_qs}, systs_LOCAL_Pickup_Delete, u"Processing Pickup: [{type}] - {stock}"_qs),
  };
  return entries;
}

}  // namespace upload
