// The full debtor reload: every debtor of the debtor share branch with its
// contacts, its deals that start today or later, its department and stock
// prices; the local balance cache is emptied (the balance requests fetch the
// balances again one debtor at a time).
//
// Each child table is read once for the whole branch, in account order, so
// that the number of head-office round trips does not grow with the number of
// debtors; each table is then written debtor by debtor, in the order the
// debtors were read, each debtor's rows in the order the head office gave
// them. Rows of an account that is not among the debtors are skipped. A row
// pairs with a debtor as the head office's `=` pairs them: without regard to
// trailing blanks, without regard to case unless the collation of an Account
// column compared (read at each reload, the column's own) compares it, and a
// NULL account with nothing.
//
// Invariants: the debtors and the child tables are read before the local
// transaction begins; the clear and the write of all debtors are that one
// transaction, so a failed reload leaves the debtor tables and the balance
// cache as they were. A head office without debtors for the branch changes
// nothing.
#include <QHash>
#include <array>
#include <optional>
#include <vector>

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

// The reads take committed rows only (no NOLOCK): the reload clears and
// refills, and a dirty scan can give a row twice or skip one.
QString DebtorRead(const platform::Dialect& d) {
  return u"SELECT * FROM DEBMaster WHERE "_qs + Where({}, d);
}

// A child table's rows of the branch, in account order; the deals only from
// today on.
QString ChildRead(size_t child, const platform::Dialect& d) {
  QString sql = u"SELECT * FROM "_qs + kChildren[child] + u" WHERE "_qs + Where({}, d);
  if (child == kDeals) sql += u" AND FromDate >= "_qs + d.quote(core::GetDateStr(0));
  return sql + u" ORDER BY Account"_qs;
}

// A child table's rows and where each account's rows lie among them: one run
// of rows an account, or several where the head office's order does not keep
// an account's rows together.
struct ChildRows {
  struct Run {
    RowSpool::Place from;
    qint64 count = 0;
  };
  RowSpool rows;
  QHash<QString, std::vector<Run>> runs;  // by AccountKey
};

// The key an account pairs by, as the head office compares with `=`: without
// trailing blanks, and case folded when `foldCase` (a case-insensitive
// collation); none for NULL, which equals nothing (not even the empty account).
std::optional<QString> AccountKey(const QVariant& account, bool foldCase) {
  if (account.isNull()) return std::nullopt;
  QString key = account.toString();
  qsizetype end = key.size();
  while (end > 0 && key[end - 1] == u' ') --end;
  key.truncate(end);
  return foldCase ? key.toCaseFolded() : key;
}

// The collation of each Account column that the pairing compares.
QString AccountCollationRead(const platform::Dialect& d) {
  QStringList tables{u"DEBMaster"_qs};
  for (const QString& child : kChildren) tables.append(child);
  return d.columnCollationQuery(tables, u"Account"_qs);
}

// Whether the head office's `=` compares the debtors' accounts with regard to
// case: true when the collation of any Account column compared does (the
// columns made before a change of the database's default keep theirs). False
// with LastError when the collations cannot be read; the reload then pairs
// nothing on a guess.
bool ReadAccountsCompareCase(bool* comparesCase) {
  *comparesCase = false;
  platform::Database& hq = core::gData.Korvane;
  const QString sql = AccountCollationRead(hq.dialect());
  if (sql.isEmpty()) return true;
  platform::Rows rows;
  QString error;
  if (!hq.query(sql, &rows, &error)) {
    G().LastError = u"SQL Error on the collation of DEBMaster.Account :-\r"_qs + error;
    return false;
  }
  for (const platform::Row& row : rows)
    *comparesCase =
        *comparesCase || platform::IsCaseSensitiveCollation(row.text(u"ColumnCollation"_qs));
  return true;
}

// Reads a child table and finds its accounts' runs; false with LastError
// naming the table.
bool ReadChild(size_t child, bool foldCase, ChildRows& into) {
  if (!ReadHeadOffice(ChildRead(child, core::gData.Korvane.dialect()), into.rows,
                      u"SQL Error on Table: "_qs + kChildren[child] + u" :-\r"_qs))
    return false;
  std::optional<QString> account;  // the open run's; a NULL account's rows are in no run
  ChildRows::Run run;
  const auto endRun = [&] {
    if (run.count > 0) into.runs[*account].push_back(run);
    run = {};
  };
  QString error;
  const bool walked = into.rows.forEachValue(
      u"Account"_qs,
      [&](const QVariant& value, const RowSpool::Place& place) {
        std::optional<QString> rowAccount = AccountKey(value, foldCase);
        if (run.count > 0 && rowAccount == account) {
          ++run.count;
          return platform::Walk::Next;
        }
        endRun();
        if (!rowAccount) return platform::Walk::Next;
        account = std::move(rowAccount);
        run = {place, 1};
        return platform::Walk::Next;
      },
      &error);
  endRun();
  if (!walked) G().LastError = error;
  return walked;
}

// The AccountKey of each debtor, in the order read; a debtor whose account
// is NULL has no child rows.
bool ReadAccounts(const RowSpool& debtors, bool foldCase, QStringList& accounts) {
  QString error;
  const bool walked = debtors.forEachValue(
      u"Account"_qs,
      [&](const QVariant& account, const RowSpool::Place&) {
        if (std::optional<QString> key = AccountKey(account, foldCase)) accounts.append(*key);
        return platform::Walk::Next;
      },
      &error);
  if (!walked) G().LastError = error;
  return walked;
}

// Adds a child table's rows to the open run, debtor by debtor. Runs that
// follow one another in the spool are walked as one.
bool AddChildRows(const QString& table, const ChildRows& child, const QStringList& accounts,
                  LocalBatch& batch) {
  const TableRefresh target{.target = table};
  RowWriter writer(target, core::tData.KorvaneTILL.dialect());
  bool written = true;
  const auto write = [&](const platform::Row& row) {
    written = writer.write(row, batch);
    return written ? platform::Walk::Next : platform::Walk::Stop;
  };
  QString error;
  ChildRows::Run walk;
  const auto walkRows = [&] {
    if (walk.count == 0) return true;
    if (!child.rows.forEachFrom(walk.from, walk.count, write, &error)) {
      G().LastError = error;
      return false;
    }
    return written;
  };
  for (const QString& account : accounts) {
    const auto runs = child.runs.find(account);
    if (runs == child.runs.end()) continue;
    for (const ChildRows::Run& run : *runs) {
      if (walk.count > 0 && run.from.row == walk.from.row + walk.count) {
        walk.count += run.count;
        continue;
      }
      if (!walkRows()) return false;
      walk = run;
    }
  }
  return walkRows();
}

// The clear and the write into the open run. *cleared tells whether the clear
// went through.
bool ClearAndWrite(const RowSpool& debtors, const QStringList& accounts,
                   const std::array<ChildRows, 4>& children, LocalBatch& batch, bool* cleared) {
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
    ok = AddChildRows(kChildren[i], children[i], accounts, batch);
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
  QStringList accounts;
  std::array<ChildRows, 4> children;
  bool comparesCase = false;
  bool read = ReadAccountsCompareCase(&comparesCase) &&
              ReadHeadOffice(DebtorRead(core::gData.Korvane.dialect()), debtors,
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
    const bool foldCase = !comparesCase;
    read = ReadAccounts(debtors, foldCase, accounts);
    for (size_t i = 0; read && i < kChildren.size(); ++i) read = ReadChild(i, foldCase, children[i]);
  }
  if (!read) {
    StepLog(failure + G().LastError);
    return false;
  }

  LocalBatch batch;
  bool cleared = false;
  bool written = false;
  try {
    written = ClearAndWrite(debtors, accounts, children, batch, &cleared) && batch.commit();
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
  QStringList statements{AccountCollationRead(d), DebtorRead(d)};
  for (size_t i = 0; i < kChildren.size(); ++i) statements.append(ChildRead(i, d));
  return statements + Truncations(kClearOrder, d);
}

}  // namespace refresh
