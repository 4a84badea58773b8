// The full debtor reload: every debtor of the debtor share branch with its
// contacts, its deals that start today or later, its department and stock
// prices; the local balance cache is emptied (the balance requests fetch the
// balances again one debtor at a time).
//
// Invariants: the debtors and every debtor's child rows are read before the
// local transaction begins; the clear and the write of all debtors are that
// one transaction, so a failed reload leaves the debtor tables and the balance
// cache as they were. A head office without debtors for the branch changes
// nothing.
#include <array>

#include "core/DataModules.h"
#include "core/WindowLog.h"
#include "refresh/FullReloads.h"
#include "refresh/RefreshEngine.h"
#include "rows/LocalBatch.h"
#include "rows/RowCopy.h"

namespace refresh {

using namespace rows;

namespace {

using core::G;

constexpr int kProgressEvery = 500;

const QStringList kClearOrder{u"DEBMaster"_qs,    u"DEBBalance"_qs,   u"DEBContacts"_qs,
                              u"DEBDeals"_qs,     u"DEBDeptPrice"_qs, u"DEBStockPrice"_qs};

// The child tables of a debtor, in the order they are read and written.
const std::array<QString, 4> kChildren{u"DEBContacts"_qs, u"DEBDeals"_qs, u"DEBDeptPrice"_qs,
                                       u"DEBStockPrice"_qs};
constexpr size_t kDeals = 1;

QString Where(const std::vector<KeyTerm>& more, const platform::Dialect& d) {
  std::vector<KeyTerm> terms{{u"CO"_qs, FromContext(&core::TillContextRec::CO)},
                             {u"Branch"_qs, FromContext(&core::TillContextRec::DebtorShareBranch)}};
  terms.insert(terms.end(), more.begin(), more.end());
  return KeyTermsText(terms, d);
}

QString DebtorRead(const platform::Dialect& d) {
  return u"SELECT * FROM DEBMaster"_qs + d.nolock() + u" WHERE "_qs + Where({}, d);
}

// A debtor's rows of a child table; the deals only from today on.
QString ChildRead(size_t child, const QString& account, const platform::Dialect& d) {
  QString sql = u"SELECT * FROM "_qs + kChildren[child] + d.nolock() + u" WHERE "_qs +
                Where({{u"Account"_qs, Literal(account)}}, d);
  if (child == kDeals) sql += u" AND FromDate >= "_qs + d.quote(core::GetDateStr(0));
  return sql;
}

// Reads every debtor's child rows; false with LastError naming the table.
bool ReadChildren(const RowSpool& debtors, std::array<RowSpool, 4>& children) {
  platform::Database& hq = core::gData.Korvane;
  QString error;
  return debtors.forEach([&](const platform::Row& debtor) {
    const QString account = debtor.text(u"Account"_qs);
    for (size_t i = 0; i < kChildren.size(); ++i) {
      if (!children[i].append(hq, ChildRead(i, account, hq.dialect()), &error)) {
        G().LastError = u"SQL Error on Table: "_qs + kChildren[i] + u" :-\r"_qs + error;
        return false;
      }
    }
    return true;
  });
}

// The clear and the write into the open run. *cleared tells whether the clear
// went through.
bool ClearAndWrite(const RowSpool& debtors, const std::array<RowSpool, 4>& children,
                   LocalBatch& batch, bool* cleared) {
  core::WriteLog(u"Processing TILL Refresh: Debtors Master.. Deleting Old Debtor Data"_qs);
  *cleared = true;
  for (const QString& statement : Truncations(kClearOrder, core::tData.KorvaneTILL.dialect()))
    *cleared = *cleared && batch.add(statement);
  core::WriteLog(u"Processing TILL Refresh: Debtors Master.. Deleting Old Debtor Data...DONE"_qs);
  if (!*cleared) return false;

  core::WriteLog(u"Processing TILL Refresh: Debtors Master.. Writing Target Debtor Data"_qs);
  const QString total = QString::number(debtors.count());
  qint64 written = 0;
  bool ok = AddRows(debtors, {.target = u"DEBMaster"_qs, .excluded = {u"InterCO"_qs}}, batch, [&] {
    if (++written % kProgressEvery == 0)
      core::WriteLog(u"Processing TILL Refresh: Debtors Master....."_qs + QString::number(written) +
                     u"/"_qs + total);
  });
  for (size_t i = 0; ok && i < kChildren.size(); ++i)
    ok = AddRows(children[i], {.target = kChildren[i]}, batch);
  if (ok) core::WriteLog(u"Processing TILL Refresh: Debtors Master.. Writing Target Debtor Data... DONE"_qs);
  return ok;
}

}  // namespace

bool systs_HQ_DEBMaster_Full() {
  G().LastError.clear();
  core::WriteLog(u"Processing TILL Refresh: Debtors Master"_qs);
  StepLog(u"[systs_HQ_DEBMaster_Full] Debtors Master..."_qs);
  const QString failure = u"[systs_HQ_DEBMaster_Full] Debtors Master : "_qs;

  RowSpool debtors;
  std::array<RowSpool, 4> children;
  bool read = ReadHeadOffice(DebtorRead(core::gData.Korvane.dialect()), debtors,
                             u"SQL Error on Table: DEBMaster :-\r"_qs);
  if (read && debtors.isEmpty()) {
    const core::TillContextRec& tc = G().TillContext;
    G().LastError = u"NO Debtors Master Records found for Company/Branch: ["_qs + tc.CO + u"] - "_qs +
                    tc.DebtorShareBranch;
    read = false;
  }
  if (read) {
    core::WriteLog(u"Processing TILL Refresh: Debtors Master.. Records Read : "_qs +
                   QString::number(debtors.count()));
    read = ReadChildren(debtors, children);
  }
  if (!read) {
    StepLog(failure + G().LastError);
    return false;
  }

  LocalBatch batch;
  bool cleared = false;
  bool written = false;
  try {
    written = ClearAndWrite(debtors, children, batch, &cleared) && batch.commit();
  } catch (const platform::DbError& e) {
    G().LastError = e.message();  // a row that lacks a column the write names
  }
  if (!written) {
    batch.rollback();
    if (cleared) StepLog(failure + u"Error Writing Target Data"_qs);
    return false;
  }
  core::WriteLog(u"Processing NEW TILL System Refresh: Debtors Master...DONE"_qs);
  StepLog(u"[systs_HQ_DEBMaster_Full] Debtors Master...DONE"_qs);
  return true;
}

QStringList DebtorReloadStatements(const platform::Dialect& d) {
  QStringList statements{DebtorRead(d)};
  for (size_t i = 0; i < kChildren.size(); ++i) statements.append(ChildRead(i, u"O'B"_qs, d));
  return statements + Truncations(kClearOrder, d);
}

}  // namespace refresh
