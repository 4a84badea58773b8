// Till master and vouchers. See TillMasterRefreshes.h.
//
// Invariants: the head-office rows are read before anything local changes; a
// reload's clear and its write run in one local transaction, so a failed
// reload leaves the tills' records and vouchers as they were; a failed or
// empty read clears nothing.
#include "refresh/TillMasterRefreshes.h"

#include "core/DataModules.h"
#include "core/WindowLog.h"
#include "rows/RowCopy.h"

namespace refresh {

using namespace rows;

namespace {

using core::G;

KeyTerm Company() { return {u"CO"_qs, FromContext(&core::TillContextRec::CO)}; }

// A till new to the local table starts closed, at cash-up number 0, with no
// totals or counts and no seal, unlock key, wallet or open and close times.
std::vector<std::pair<QString, Value>> NewTillValues() {
  std::vector<std::pair<QString, Value>> values{{u"Status"_qs, Literal(u"C"_qs)}};
  for (const char* zero :
       {"CashupNo", "CashierID", "OpenFloat", "CloseFloat", "Cash", "Cheques", "CreditCards",
        "Vouchers", "Transfers", "TenderAmount1", "TenderAmount2", "TenderAmount3",
        "TenderAmount4", "CashCount", "ChequesCount", "CreditCardsCount", "VouchersCount",
        "TransfersCount", "Tender1Count", "Tender2Count", "Tender3Count", "Tender4Count",
        "Pickups", "Payouts", "DefaultFloat", "VoidCount", "RoundingUP", "RoundingDown",
        "CashCountGross", "ManDiscount", "ManTotal", "UnderOver", "Wallets", "WalletsCount"})
    values.emplace_back(QString::fromLatin1(zero), Literal(u"0"_qs));
  for (const char* empty :
       {"LastCashUpdate", "LastCashUpTime", "LastTxTp", "LastDocNo", "TillMessage", "SealNo",
        "SealSecurity", "UnlockKey", "WalletKey", "WalletPIN", "DateOpen", "TimeOpen",
        "DateClose", "TimeClose"})
    values.emplace_back(QString::fromLatin1(empty), Literal(QString()));
  return values;
}

// The offline tills of the company, every branch.
TableRefresh OfflineTills() {
  return {.source = u"POSTillMaster"_qs,
          .target = u"POSTillMaster"_qs,
          .filter = {Company(), {u"OffLineTill"_qs, Literal(u"Y"_qs)}},
          .overrides = NewTillValues()};
}

const TableRefresh& TillMasterReload() {
  static const TableRefresh table = [] {
    TableRefresh t = OfflineTills();
    t.excluded = {u"ParkSalesMaxLimit"_qs};  // keeps its column default
    return t;
  }();
  return table;
}

const TableRefresh& TillMasterUpdate() {
  static const TableRefresh table = [] {
    TableRefresh t = OfflineTills();
    t.write = Write::Upsert;
    t.upsertKeys = {u"CO"_qs, u"Branch"_qs, u"TillNo"_qs};
    t.updateColumns = {u"Name"_qs, u"ParkSalesMaxLimit"_qs};
    return t;
  }();
  return table;
}

const TableRefresh& VoucherReload() {
  static const TableRefresh table{.source = u"POSVouchers"_qs,
                                  .target = u"POSVouchers"_qs,
                                  .filter = {Company(), {u"Status"_qs, Literal(u"U"_qs)}}};
  return table;
}

// One voucher, known by company and number: a voucher the till holds takes the
// head office's status and payment details; any other is inserted whole.
const TableRefresh& VoucherDownload() {
  static const TableRefresh table{
      .source = u"POSVouchers"_qs,
      .target = u"POSVouchers"_qs,
      .filter = {Company(), {u"VoucherNo"_qs, FromTrigger(&core::SvrTrigRec::DocNo)}},
      .dirtyRead = true,
      .write = Write::Upsert,
      .upsertKeys = {u"CO"_qs, u"VoucherNo"_qs},
      .updateColumns = {u"Status"_qs, u"PaidDate"_qs, u"PaidTillNo"_qs, u"PaidTxTp"_qs,
                        u"PaidDocNo"_qs, u"Cashed"_qs, u"DTODate"_qs, u"DTOTime"_qs,
                        u"DTOUser"_qs, u"DTOMacID"_qs},
      .excluded = {u"EMail"_qs},  // keeps its column default
  };
  return table;
}

// The offline tills start afresh: till history, audit, counts, pickups and
// vouchers go with the old till records.
const QStringList kTillTables{u"POSTillMaster"_qs, u"POSTillHistory"_qs, u"POSTillAudit"_qs,
                              u"POSTillCount"_qs,  u"POSTillPickUps"_qs, u"POSVouchers"_qs};

QStringList Truncations(const QStringList& tables) {
  return rows::Truncations(tables, core::tData.KorvaneTILL.dialect());
}

QString NoOfflineTills() {
  return u"POSTillMaster: NO Offline Tills Defined : "_qs + G().TillContext.CO;
}

}  // namespace

bool systs_HQ_POSTillMaster() {
  G().LastError.clear();
  core::WriteLog(u"Processing TILL Refresh: POSTillMaster"_qs);
  StepLog(u"[systs_HQ_POSTillMaster] Till Master..."_qs);
  RowSpool rows;
  const bool read = ReadHeadOffice(HeadOfficeRead(TillMasterReload()), rows,
                                   u"SQL Error on Table: POSTillMaster :-\r"_qs);
  if (read && rows.isEmpty()) G().LastError = NoOfflineTills();
  if (!read || rows.isEmpty()) {
    StepLog(u"[systs_HQ_POSTillMaster] Till Master : "_qs + G().LastError);
    return false;
  }
  bool cleared = false;
  if (!WriteLocal(Truncations(kTillTables), rows, TillMasterReload(), -1, &cleared)) {
    // A failed clear has been reported by the batch runner alone.
    if (cleared) StepLog(u"[systs_HQ_POSTillMaster] Till Master : Error Writing Target Data"_qs);
    return false;
  }
  core::WriteLog(u"Processing TILL Refresh: POSTillMaster...DONE"_qs);
  StepLog(u"[systs_HQ_POSTillMaster] Till Master...DONE"_qs);
  return true;
}

bool systs_HQ_POSVouchers() {
  G().LastError.clear();
  core::WriteLog(u"Processing TILL Refresh: POSVouchers"_qs);
  StepLog(u"[systs_HQ_POSVouchers] Vouchers..."_qs);
  RowSpool rows;
  if (!ReadHeadOffice(HeadOfficeRead(VoucherReload()), rows,
                      u"SQL Error on Table: POSVouchers :-\r"_qs))
    return false;
  // No unused voucher at the head office: the till keeps the vouchers it has.
  if (rows.isEmpty()) return true;
  if (!WriteLocal(Truncations({u"POSVouchers"_qs}), rows, VoucherReload())) return false;
  core::WriteLog(u"Processing TILL Refresh: POSVouchers...DONE"_qs);
  StepLog(u"[systs_HQ_POSVouchers] Vouchers...DONE"_qs);
  return true;
}

bool systs_HQ_POSVoucher_Download() {
  G().LastError.clear();
  const QString voucherNo = G().CurrentHQTrig.DocNo;
  core::WriteLog(u"Processing : POSVoucher Download"_qs);
  RowSpool rows(1);
  if (!ReadHeadOffice(HeadOfficeRead(VoucherDownload()), rows,
                      u"SQL Error on Table: POSVouchers :-"_qs))
    return false;
  if (rows.isEmpty()) {
    G().LastError = u"POSVouchers: Voucher NO FOUND : "_qs + voucherNo;
    return false;
  }
  if (!WriteLocal({}, rows, VoucherDownload(), 1)) return false;  // the first row only
  core::WriteLog(u"Processing : POSVoucher Download...DONE"_qs);
  return true;
}

bool systs_HQ_POSTillMst_Update() {
  G().LastError.clear();
  core::WriteLog(u"Processing TILL Refresh: POSTillMaster"_qs);
  RowSpool rows;
  if (!ReadHeadOffice(HeadOfficeRead(TillMasterUpdate()), rows,
                      u"SQL Error on Table: POSTillMaster :-\r"_qs))
    return false;
  if (rows.isEmpty()) {
    G().LastError = NoOfflineTills();
    return false;
  }
  if (!WriteLocal({}, rows, TillMasterUpdate())) return false;
  core::WriteLog(u"Processing TILL Refresh: POSTillMaster...DONE"_qs);
  return true;
}

core::DispatchTable TillMasterRefreshDispatch() {
  using core::Exact;
  static const core::DispatchEntry entries[] = {
      Exact({u"POSTIL"_qs}, systs_HQ_POSTillMst_Update),
      Exact({u"POSVCA"_qs, u"POSVCU"_qs}, systs_HQ_POSVoucher_Download),
  };
  return entries;
}

std::vector<TableRefresh> TillMasterTables() {
  return {TillMasterReload(), TillMasterUpdate(), VoucherReload(), VoucherDownload()};
}

}  // namespace refresh
