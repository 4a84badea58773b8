// The new-till set-up fixture. See TillSetupFixture.h.
#include "refresh/TillSetupFixture.h"

#include "core/TriggerEngine.h"
#include "dispatch/DispatchTables.h"

namespace testsupport {

// The base fixture's set-up runs first, and the head office is filled only after it.
void TillSetupTest::SetUp() {
  RefreshTest::SetUp();
  fillHeadOffice();
}

void TillSetupTest::fillHeadOffice() {
  platform::Database& db = hq();
  const Values co{{u"CO"_qs, u"01"_qs}};
  // Copies the company key and appends the given columns, so each row built this way starts with
  // CO = 01.
  const auto with = [&](Values more) {
    Values values = co;
    values.insert(values.end(), more.begin(), more.end());
    return values;
  };
  AddCompany(db, u"01"_qs, u"Trading"_qs);
  AddBranch(db, u"01"_qs, u"001"_qs, u"Main Street"_qs);
  // Branch 001 shares stock "000" and debtors "D00", the same codes under which the stock item and
  // the debtor are added below.
  InsertRow(db, u"SysBRShare"_qs, with({{u"Branch"_qs, u"001"_qs}, {u"SHSTK"_qs, u"000"_qs}, {u"SHDEB"_qs, u"D00"_qs}}));
  for (const char* table : {"SYSCodeMaster", "SysPrices", "SYSCoinMaster", "SysParameter", "SysTender"})
    InsertRow(db, QString::fromLatin1(table), co);
  InsertRow(db, u"SYSAP"_qs, with({{u"AP"_qs, u"7"_qs}, {u"FromDate"_qs, u"2025/07/01"_qs},
                                  {u"ToDate"_qs, u"2025/07/31"_qs}, {u"APOpen"_qs, u"Y"_qs},
                                  {u"APActive"_qs, u"Y"_qs}}));
  InsertRow(db, u"SysSalesReps"_qs, with({{u"Branch"_qs, u"001"_qs}}));
  InsertRow(db, u"SYSTax"_qs, {{u"TaxCode"_qs, u"S"_qs}});
  // ModCode is the type's first three letters, e.g. "POSCSH" gives "POS". DefSeqNo is raised
  // before use, so the four rows get 2000, 3000, 4000 and 5000.
  const std::pair<const char*, const char*> types[] = {{"POSCSH", "N"}, {"DEBPMT", "X"}, {"POSVNO", "N"}, {"POSXXX", "S"}};
  int number = 1000;
  for (const auto& [type, kind] : types)
    InsertRow(db, u"SysTxTp"_qs, {{u"ModCode"_qs, QString::fromLatin1(type).left(3)},
                                  {u"TxTp"_qs, QString::fromLatin1(type)},
                                  {u"TxTpType"_qs, QString::fromLatin1(kind)},
                                  {u"DefSeqNo"_qs, QString::number(number += 1000)}});
  for (const char* table : {"SysUserGroup", "SYSGrpAccess", "SYSGrpParam"})
    InsertRow(db, QString::fromLatin1(table), with({{u"UserGroup"_qs, u"OTL"_qs}}));
  InsertRow(db, u"SysUser"_qs, {{u"UserCode"_qs, u"U1"_qs}, {u"UserGroup"_qs, u"OTL"_qs}});
  // The only till, marked offline.
  AddTill(db, u"01"_qs, u"001"_qs, u"1"_qs, {{u"OffLineTill"_qs, u"Y"_qs}});
  InsertRow(db, u"POSCashiers"_qs, with({{u"Branch"_qs, u"001"_qs}, {u"DefUserGroup"_qs, u"OTL"_qs}}));
  InsertRow(db, u"STKProperty"_qs, with({{u"PropCode"_qs, u"P1"_qs}}));
  AddStockItem(db, u"01"_qs, u"000"_qs, u"A1"_qs, u"Tea"_qs, {{u"Status"_qs, u"A"_qs}});
  AddDebtor(db, u"01"_qs, u"D00"_qs, u"D1"_qs, u"Corner Cafe"_qs);
}

// Queues the request with the optional stock code, lets the local trigger engine handle the queue,
// then reads the same row back by its id.
platform::Row TillSetupTest::request(const QString& type, const QString& stockCode) {
  const int id = QueueLocalTrigger(local(), type, {.StockCode = stockCode});
  core::ctl_LOCAL_ReadTriggers();
  return ReadTrigger(local(), id);
}

// Splits the file on CRLF, drops empty lines and keeps the text after the first "] - ". For
// example, "x] - [r] go" becomes "[r] go".
QStringList TillSetupTest::stepLines(const QString& file) {
  QStringList lines;
  for (const QString& line : readFile(file).split(u"\r\n"_qs, Qt::SkipEmptyParts))
    lines.append(line.mid(line.indexOf(u"] - "_qs) + 4));
  return lines;
}

// Lines not starting with '[' are skipped. A routine is added only when it differs from the
// previous one, so only back-to-back repeats merge. For example, A, A, B, A gives A, B, A.
QStringList TillSetupTest::stepRoutines(const QString& file) {
  QStringList routines;
  for (const QString& line : stepLines(file)) {
    if (!line.startsWith(u'[')) continue;
    const QString routine = line.mid(1, line.indexOf(u']') - 1);
    if (routines.isEmpty() || routines.last() != routine) routines.append(routine);
  }
  return routines;
}

}  // namespace testsupport
