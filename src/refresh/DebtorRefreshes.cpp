// Debtor master and deals, one key at a time. See DebtorRefreshes.h.
//
// Invariants: the head-office row is read before anything local changes; a
// key's delete and its write run in one local transaction, so a failed write
// leaves the old rows and a trigger handled twice leaves one copy.
//
// A deal row added or changed (DEBDLA, DEBDLU) is found by one key at the head
// office and at the till: company, debtor share branch, the deal number in the
// trigger's DocNo, the debtor account in its Account, the stock and link
// codes. These are the fields that the deletion of one deal row (DEBDLD) reads,
// so the three single-row types name a deal row alike.
#include "refresh/DebtorRefreshes.h"

#include "core/DataModules.h"
#include "core/WindowLog.h"
#include "rows/RowCopy.h"

namespace refresh {

using namespace rows;

namespace {

using core::G;
using core::SvrTrigRec;

KeyTerm Company() { return {u"CO"_qs, FromContext(&core::TillContextRec::CO)}; }
KeyTerm ShareBranch() {
  return {u"Branch"_qs, FromContext(&core::TillContextRec::DebtorShareBranch)};
}
KeyTerm FromRow(const char* column, QString SvrTrigRec::*field) {
  return {QString::fromLatin1(column), FromTrigger(field)};
}
// The deal number: an int column, so the trigger's text must hold a whole number.
KeyTerm DealNumber(QString SvrTrigRec::*field) {
  return {u"DealNo"_qs, FromTriggerNumber(field)};
}

// A keyed read of one account's or deal's rows.
TableRefresh Copy(const QString& table, std::vector<KeyTerm> key) {
  return {.source = table, .target = table, .filter = std::move(key), .dirtyRead = true};
}

const TableRefresh& Debtor() {
  static const TableRefresh table = [] {
    TableRefresh t = Copy(u"DEBMaster"_qs,
                          {Company(), ShareBranch(), FromRow("Account", &SvrTrigRec::Account)});
    t.excluded = {u"InterCO"_qs};  // keeps its column default
    return t;
  }();
  return table;
}

// DEBDLB names the deal number in the trigger's Account.
const TableRefresh& BulkDeal() {
  static const TableRefresh table =
      Copy(u"DEBDeals"_qs, {Company(), ShareBranch(), DealNumber(&SvrTrigRec::Account)});
  return table;
}

const TableRefresh& OneDeal() {
  static const TableRefresh table = [] {
    TableRefresh t = Copy(u"DEBDeals"_qs, {Company(), ShareBranch(),
                                           DealNumber(&SvrTrigRec::DocNo),
                                           FromRow("Account", &SvrTrigRec::Account),
                                           FromRow("StockCode", &SvrTrigRec::StockCode),
                                           FromRow("LinkCode", &SvrTrigRec::LinkCode)});
    t.write = Write::Upsert;
    t.upsertKeys = {u"CO"_qs, u"Branch"_qs, u"DealNo"_qs, u"Account"_qs, u"StockCode"_qs,
                    u"LinkCode"_qs};
    t.updateColumns = {u"PriceExcl"_qs,    u"PriceIncl"_qs,    u"FromDate"_qs,     u"ToDate"_qs,
                       u"MinimumBuy"_qs,   u"LastCostExcl"_qs, u"LastCostIncl"_qs, u"AvgCostExcl"_qs,
                       u"AvgCostIncl"_qs,  u"CreatedDate"_qs,  u"CreatedTime"_qs,  u"CreatedUser"_qs,
                       u"CreatedMacID"_qs, u"DTODate"_qs,      u"DTOTime"_qs,      u"DTOUser"_qs,
                       u"DTOMacID"_qs,     u"RebAmnt"_qs,      u"RebAvgAmnt"_qs,   u"ReasonCode"_qs,
                       u"ProductionDate"_qs, u"DealRangeDays"_qs};
    return t;
  }();
  return table;
}

QString DeleteOf(const QString& table, const std::vector<KeyTerm>& key,
                 const platform::Dialect& local = core::tData.KorvaneTILL.dialect()) {
  return u"DELETE FROM "_qs + table + u" WHERE "_qs + KeyTermsText(key, local);
}

// "[01] - 002 : ACC1": the key of a not-found text, unquoted.
QString KeyText() {
  const core::TillContextRec& tc = G().TillContext;
  return u"["_qs + tc.CO + u"] - "_qs + tc.DebtorShareBranch + u" : "_qs + G().CurrentHQTrig.Account;
}

// Reads the rows of `table`, then replaces the key's local rows with them (or,
// for an upsert, updates or adds the row) in one local transaction.
bool Replace(const TableRefresh& table, const QString& notFound, bool deleteFirst,
             qint64 maxRows = -1) {
  if (!CheckTriggerNumbers(table.filter)) return false;
  RowSpool rows;
  if (!ReadHeadOffice(HeadOfficeRead(table), rows,
                      u"SQL Error on Table: "_qs + table.source + u" :-\r"_qs))
    return false;
  if (rows.isEmpty()) {
    G().LastError = notFound;
    return false;
  }
  const QStringList clear = deleteFirst ? QStringList{DeleteOf(table.target, table.filter)}
                                        : QStringList{};
  return WriteLocal(clear, rows, table, maxRows);
}

}  // namespace

bool systs_HQ_DEBMaster() {
  G().LastError.clear();
  const QString account = G().CurrentHQTrig.Account;
  core::WriteLog(u"Processing : Debtor Master : %1"_qs, {account});
  if (!Replace(Debtor(), u"Debtors Master Record NOT FOUND : "_qs + KeyText(), true, 1))
    return false;
  core::WriteLog(u"Processing : Debtor Master : %1 ...DONE"_qs, {account});
  return true;
}

bool systs_HQ_DEBDeal_Bulk() {
  G().LastError.clear();
  const QString deal = G().CurrentHQTrig.Account;
  core::WriteLog(u"Processing : Bulk Debtor Deals: %1"_qs, {deal});
  if (!Replace(BulkDeal(), u"Debtors Deal Record NOT FOUND : "_qs + KeyText(), true)) return false;
  core::WriteLog(u"Processing : Bulk Debtor Deals: %1 ....DONE"_qs, {deal});
  return true;
}

bool systs_HQ_DEBDeals() {
  G().LastError.clear();
  const SvrTrigRec& trig = G().CurrentHQTrig;
  const QString account = trig.Account, stockCode = trig.StockCode;
  const QStringList keys{account, stockCode};
  core::WriteLog(u"Processing : Debtor Deals: (%1) - %2"_qs, keys);

  // The deletions: by stock code, by account, or one deal row.
  std::vector<KeyTerm> deleteKey;
  QString deletedLine = u"Processing : Deleted ALL Debtor Deals: (%1"_qs;
  if (trig.TxTp == u"DEBDLZ"_qs) {
    deleteKey = {Company(), ShareBranch(), FromRow("StockCode", &SvrTrigRec::StockCode)};
  } else if (trig.TxTp == u"DEBDLY"_qs) {
    deleteKey = {Company(), ShareBranch(), FromRow("Account", &SvrTrigRec::Account)};
  } else if (trig.TxTp == u"DEBDLD"_qs) {
    deleteKey = OneDeal().filter;
    deletedLine = u"Processing : Deleted Debtor Deals: (%1) - %2"_qs;
  }
  if (!deleteKey.empty()) {
    if (!CheckTriggerNumbers(deleteKey)) return false;
    const bool deleted = RunLocal({DeleteOf(u"DEBDeals"_qs, deleteKey)});
    core::WriteLog(deletedLine, keys);
    return deleted;
  }

  if (!Replace(OneDeal(), u"Debtors Deal Record NOT FOUND : "_qs + KeyText() + u" - "_qs + stockCode,
               false))
    return false;
  core::WriteLog(u"Processing : Debtor Deals: (%1) - %2....DONE"_qs, keys);
  return true;
}

core::DispatchTable DebtorRefreshDispatch() {
  using core::Exact;
  static const core::DispatchEntry entries[] = {
      Exact({u"DEBMST"_qs}, systs_HQ_DEBMaster),
      Exact({u"DEBDLB"_qs}, systs_HQ_DEBDeal_Bulk),
      Exact({u"DEBDLA"_qs, u"DEBDLU"_qs, u"DEBDLD"_qs, u"DEBDLZ"_qs, u"DEBDLY"_qs},
            systs_HQ_DEBDeals),
  };
  return entries;
}

std::vector<TableRefresh> DebtorTables() { return {Debtor(), BulkDeal(), OneDeal()}; }

QStringList DebtorDeletes(const platform::Dialect& dialect) {
  return {DeleteOf(u"DEBMaster"_qs, Debtor().filter, dialect),
          DeleteOf(u"DEBDeals"_qs, BulkDeal().filter, dialect),
          DeleteOf(u"DEBDeals"_qs, OneDeal().filter, dialect)};
}

}  // namespace refresh
