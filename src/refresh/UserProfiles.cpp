// The user refreshes, written by hand on the refresh building blocks: each
// reads every head-office row it needs first (a row spool per table), then
// changes the local tables in one short transaction. See UserProfiles.h.
//
// Invariants: a failed or refused read changes nothing; a failed write rolls
// back the whole change; the password and supervisor card number of every user
// written are hidden in whatever a failed write reports (secret columns).
#include "refresh/UserProfiles.h"

#include <functional>
#include <memory>

#include "core/DataModules.h"
#include "core/Dialogs.h"
#include "core/WindowLog.h"
#include "platform/Database.h"
#include "rows/LocalBatch.h"
#include "rows/RowCopy.h"
#include "rows/RowSpool.h"

namespace refresh {

using namespace rows;

namespace {

using core::G;
using core::TillContextRec;

// SYSUser columns that no user refresh writes: they keep their defaults.
const QStringList kUnwrittenUserColumns{
    u"AllowCCY"_qs,   u"CCYCode1"_qs,   u"CCYCode2"_qs,       u"CCYCode3"_qs,
    u"CCYCode4"_qs,   u"CCYCode5"_qs,   u"Tender1CCY"_qs,     u"Tender2CCY"_qs,
    u"Tender3CCY"_qs, u"Tender4CCY"_qs, u"ProfitCalcCost"_qs, u"AllowWallets"_qs,
    u"LimitWallets"_qs,
};
// What an existing user's row takes from the head office, password aside.
QStringList UpdatedUserColumns() {
  QStringList columns{u"UserName"_qs, u"UserID"_qs, u"Status"_qs, u"DefCO"_qs, u"PswdDate"_qs,
                      u"DefBranch"_qs, u"DefSalesrep"_qs, u"DefAccount"_qs, u"DefTillNo"_qs,
                      u"InUse"_qs, u"UserGroup"_qs, u"Supervisor"_qs, u"SuperCardNo"_qs,
                      u"AllowCash"_qs, u"AllowCheques"_qs, u"AllowCreditcards"_qs,
                      u"AllowVouchers"_qs, u"AllowTransfers"_qs};
  for (const char* group : {"AllowTenderType", "TenderType"})
    for (int i = 1; i <= 4; ++i) columns.append(QLatin1String(group) + QString::number(i));
  columns += {u"LimitCash"_qs, u"LimitCheques"_qs, u"LimitCreditcards"_qs, u"LimitVouchers"_qs,
              u"LimitTransfers"_qs};
  for (int i = 1; i <= 4; ++i) columns.append(u"LimitTenderType"_qs + QString::number(i));
  columns.append(u"DefWH"_qs);
  for (int i = 1; i <= 4; ++i) columns.append(u"TenderForm"_qs + QString::number(i));
  columns += {u"License"_qs,    u"DefaultPrinter"_qs, u"AllowViewCost"_qs, u"AllowViewProfit"_qs,
              u"UseSession"_qs, u"EMail"_qs,          u"CellNo"_qs,        u"LastLogDate"_qs,
              u"LastLogTime"_qs, u"LastLogEXE"_qs,    u"LastLogMacID"_qs};
  return columns;
}

// The one-user refresh's SYSUser upsert: a supervisor's password follows the
// head office; another user's local password is kept (a new user gets the
// head office's through the insert).
const TableRefresh kSupervisorUpsert{
    .target = u"SYSUser"_qs,
    .write = Write::Upsert,
    .upsertKeys = {u"UserCode"_qs},
    .updateColumns = QStringList{u"UserPswd"_qs} + UpdatedUserColumns(),
    .excluded = kUnwrittenUserColumns,
};
const TableRefresh kUserUpsert{
    .target = u"SYSUser"_qs,
    .write = Write::Upsert,
    .upsertKeys = {u"UserCode"_qs},
    .updateColumns = UpdatedUserColumns(),
    .excluded = kUnwrittenUserColumns,
};
// The full reload's user row: this till is every user's default till.
const TableRefresh kTillUserInsert{
    .target = u"SYSUser"_qs,
    .excluded = kUnwrittenUserColumns,
    .overrides = {{u"DefTillNo"_qs, FromContext(&TillContextRec::TillNo)}},
};

const TableRefresh kAccessInsert{.target = u"SYSUserAccess"_qs};
const TableRefresh kCompInsert{.target = u"SYSUserComp"_qs};
const TableRefresh kFormsInsert{.target = u"SYSUserForms"_qs};
const TableRefresh kParamInsert{.target = u"SYSUserParam"_qs};
const TableRefresh kSMSInsert{.target = u"SysUserSMS"_qs};
const TableRefresh kTillAccessInsert{.target = u"SYSUserAccess"_qs, .excluded = {u"AccessName"_qs}};

// A table of a user's rights and settings: its head-office name (also the name
// its local deletion uses) and its row write.
struct RightsTable {
  QString source;
  const TableRefresh* write;
};

const RightsTable kAccess{u"SysUserAccess"_qs, &kAccessInsert};
const RightsTable kForms{u"SysUserForms"_qs, &kFormsInsert};
const RightsTable kParam{u"SysUserParam"_qs, &kParamInsert};
// The one-user refresh's tables, in the order written.
const std::vector<RightsTable> kUserRights{
    kAccess, {u"SysUserComp"_qs, &kCompInsert}, kForms, kParam, {u"SysUserSMS"_qs, &kSMSInsert}};
// The full reload's tables (the message settings stay as they are).
const std::vector<RightsTable> kTillUserRights{{u"SysUserAccess"_qs, &kTillAccessInsert},
                                               {u"SysUserComp"_qs, &kCompInsert},
                                               {u"SysUserForms"_qs, &kFormsInsert},
                                               {u"SysUserParam"_qs, &kParamInsert}};
// The deletion of a user, in order.
const QStringList kProfileTables{u"SysUser"_qs,      u"SysUserSMS"_qs,  u"SysUserParam"_qs,
                                 u"SysUserForms"_qs, u"SysUserComp"_qs, u"SysUserAccess"_qs};

const QString kFullTitle = u"[systs_HQ_SysUser_FULL] User Profiles"_qs;

platform::Database& HeadOffice() { return core::gData.Korvane; }
platform::Database& Local() { return core::tData.KorvaneTILL; }

// A keyed read of one user's rows takes them WITH (NOLOCK); the till users'
// rows, which the full reload clears and refills, are read committed only (a
// dirty scan can give a row twice or skip one).
QString Read(const QString& table, const QString& where, const platform::Dialect& d,
             bool dirtyRead) {
  return u"SELECT * FROM "_qs + table + (dirtyRead ? d.nolock() : QString()) + u" WHERE "_qs + where;
}
QString OfUser(const QString& user, const platform::Dialect& d) {
  return u"UserCode = "_qs + d.quote(user);
}
QString TillUsers(const platform::Dialect& d) {
  return u"UserGroup = "_qs + d.quote(u"OTL"_qs);
}
// The rows of the till users, read as one query per table.
QString OfTillUsers(const platform::Dialect& d) {
  return u"UserCode IN (SELECT UserCode FROM SysUser WHERE "_qs + TillUsers(d) + u')';
}
QString DeleteOfUser(const QString& table, const QString& user, const platform::Dialect& d) {
  return u"DELETE FROM "_qs + d.quoteName(table) + u" WHERE "_qs + OfUser(user, d);
}

using Spools = std::vector<std::unique_ptr<RowSpool>>;

// Reads each table's rows that `where` selects (a condition in the head
// office's dialect), WITH (NOLOCK) when `dirtyRead`. A table that cannot be
// read is reported by the error dialog and in LastError, and ends the reading.
bool ReadRights(const std::vector<RightsTable>& tables, const QString& where, bool dirtyRead,
                Spools* spools) {
  platform::Database& hq = HeadOffice();
  for (const RightsTable& table : tables) {
    auto spool = std::make_unique<RowSpool>();
    QString error;
    if (!spool->read(hq, Read(table.source, where, hq.dialect(), dirtyRead), &error)) {
      const QString text = u"SQL Error on Table: "_qs + table.source + u" :-\r"_qs + error;
      core::ShowDatabaseError(hq, u"999999"_qs, text, u"DataKVN"_qs,
                              u"systs_HQ_SysUser_Read_SourceData"_qs);
      G().LastError = text;
      return false;
    }
    spools->push_back(std::move(spool));
  }
  return true;
}

// Runs a local write in one transaction; false (nothing written) when it fails.
bool InOneTransaction(const std::function<bool(LocalBatch&)>& write) {
  LocalBatch batch;
  try {
    if (!write(batch)) return false;
  } catch (const platform::DbError& e) {  // a column the head-office rows lack
    batch.rollback();
    G().LastError = e.message();
    return false;
  }
  return batch.commit();
}

bool RefreshUser(const QString& user) {
  core::WriteLog(u"Processing NEW TILL System Refresh: User Profiles "_qs);
  platform::Database& hq = HeadOffice();
  platform::Row userRow;
  bool found = false;
  QString error;
  if (!hq.queryFirst(Read(u"SysUser"_qs, OfUser(user, hq.dialect()), hq.dialect(), true), &userRow,
                     &found, &error)) {
    G().LastError = u"SQL Error on Table: SysUser :-\r"_qs + error;
    return false;
  }
  if (!found) {
    G().LastError = u"User Profile NOT FOUND for User : "_qs + user;
    return false;
  }
  Spools rights;
  if (!ReadRights(kUserRights, OfUser(user, hq.dialect()), true, &rights)) return false;

  const bool written = InOneTransaction([&](LocalBatch& batch) {
    const bool supervisor = userRow.text(u"Supervisor"_qs) == u"Y"_qs;
    if (!RowWriter(supervisor ? kSupervisorUpsert : kUserUpsert, Local().dialect())
             .write(userRow, batch))
      return false;
    for (size_t i = 0; i < kUserRights.size(); ++i) {
      if (!batch.add(DeleteOfUser(kUserRights[i].source, user, Local().dialect())) ||
          !AddRows(*rights[i], *kUserRights[i].write, batch))
        return false;
    }
    return true;
  });
  if (!written) return false;
  G().ParamUpdate = u"Y"_qs;
  core::WriteLog(u"Processing NEW TILL System Refresh: User Profiles...DONE"_qs);
  return true;
}

bool DeleteProfile(const QString& user) {
  core::WriteLog(u"User Profile : Delete Profile"_qs);
  const bool deleted = InOneTransaction([&](LocalBatch& batch) {
    for (const QString& table : kProfileTables)
      if (!batch.add(DeleteOfUser(table, user, Local().dialect()))) return false;
    return true;
  });
  if (deleted) core::WriteLog(u"User Profile : Delete Profile....DONE"_qs);
  return deleted;
}

// One table of the user's rights follows the head office. Reports no result:
// a failure is shown by the error dialog and logged.
void RefreshRightsTable(const RightsTable& table) {
  G().LastError.clear();
  const QString user = G().CurrentHQTrig.Account;
  Spools rows;
  if (!ReadRights({table}, OfUser(user, HeadOffice().dialect()), true, &rows)) return;
  InOneTransaction([&](LocalBatch& batch) {
    return batch.add(DeleteOfUser(table.source, user, Local().dialect())) &&
           AddRows(*rows.front(), *table.write, batch);
  });
}

}  // namespace

bool systs_HQ_SysUserProfile() {
  G().LastError.clear();
  const QString user = G().CurrentHQTrig.Account;
  if (G().CurrentHQTrig.TxTp == u"USRUSD"_qs) return DeleteProfile(user);
  return RefreshUser(user);
}

void systs_HQ_SysUserProfile_Write_SysUserAccess() { RefreshRightsTable(kAccess); }
void systs_HQ_SysUserProfile_Write_SysUserForms() { RefreshRightsTable(kForms); }
void systs_HQ_SysUserProfile_Write_SysUserParam() { RefreshRightsTable(kParam); }

bool systs_HQ_SysUser_FULL() {
  G().LastError.clear();
  core::WriteLog(u"Processing TILL Refresh: User Profiles "_qs);
  StepLog(kFullTitle + u"..."_qs);
  platform::Database& hq = HeadOffice();
  RowSpool users;
  QString error;
  if (!users.read(hq, Read(u"SysUser"_qs, TillUsers(hq.dialect()), hq.dialect(), false), &error))
    G().LastError = u"SQL Error reading Table: SysUser :-\r"_qs + error;
  else if (users.isEmpty())
    G().LastError = u"NO SysUsers Found that are marked as User Group : OTL"_qs;
  Spools rights;
  if (!G().LastError.isEmpty() ||
      !ReadRights(kTillUserRights, OfTillUsers(hq.dialect()), false, &rights)) {
    StepLog(kFullTitle + u" : "_qs + G().LastError);
    return false;
  }

  const platform::Dialect& local = Local().dialect();
  bool cleared = false;
  const bool written = InOneTransaction([&](LocalBatch& batch) {
    for (const QString& table : {u"SysUser"_qs, u"SysUserAccess"_qs, u"SysUserComp"_qs,
                                 u"SysUserForms"_qs, u"SysUserParam"_qs})
      if (!batch.add(local.truncateTable(table))) return false;
    cleared = true;
    if (!AddRows(users, kTillUserInsert, batch)) return false;
    for (size_t i = 0; i < kTillUserRights.size(); ++i)
      if (!AddRows(*rights[i], *kTillUserRights[i].write, batch)) return false;
    return true;
  });
  if (!written) {
    // A failed clear has been reported by the batch runner alone.
    if (cleared) StepLog(kFullTitle + u" : Error Writing Target Data"_qs);
    return false;
  }
  core::WriteLog(u"Processing TILL Refresh: User Profiles...DONE"_qs);
  StepLog(kFullTitle + u"...DONE"_qs);
  return true;
}

core::DispatchTable UserProfileDispatch() {
  using core::AlwaysSucceeds;
  using core::Exact;
  using core::TriedOnce;
  // A rights table's row ends processed whatever happens, so nothing tries it
  // again: a lock or a lost link that kept it from the till is its failure.
  static const core::DispatchEntry entries[] = {
      Exact({u"USRUSR"_qs, u"USRUSD"_qs}, systs_HQ_SysUserProfile),
      TriedOnce(Exact({u"USRUAC"_qs}, AlwaysSucceeds(systs_HQ_SysUserProfile_Write_SysUserAccess))),
      TriedOnce(Exact({u"USRUFM"_qs}, AlwaysSucceeds(systs_HQ_SysUserProfile_Write_SysUserForms))),
      TriedOnce(Exact({u"USRPRM"_qs}, AlwaysSucceeds(systs_HQ_SysUserProfile_Write_SysUserParam))),
  };
  return entries;
}

QStringList UserProfileReads(const platform::Dialect& d) {
  QStringList reads{Read(u"SysUser"_qs, OfUser(u"U'1"_qs, d), d, true),
                    Read(u"SysUser"_qs, TillUsers(d), d, false)};
  for (const RightsTable& table : kUserRights) {
    reads.append(Read(table.source, OfUser(u"U'1"_qs, d), d, true));
    reads.append(Read(table.source, OfTillUsers(d), d, false));
  }
  return reads;
}

QStringList UserProfileClears(const platform::Dialect& d) {
  QStringList clears;
  for (const QString& table : kProfileTables) {
    clears.append(DeleteOfUser(table, u"U'1"_qs, d));
    clears += d.truncateTable(table);
  }
  return clears;
}

const std::vector<const TableRefresh*>& UserProfileWrites() {
  static const std::vector<const TableRefresh*> writes{
      &kSupervisorUpsert, &kUserUpsert,  &kTillUserInsert, &kAccessInsert,    &kCompInsert,
      &kFormsInsert,      &kParamInsert, &kSMSInsert,      &kTillAccessInsert};
  return writes;
}

}  // namespace refresh
