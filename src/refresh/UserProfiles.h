// The refreshes of the till users: one user's record with the tables of the
// user's rights and settings (access rights, companies, forms, parameters and
// message settings), one of those tables alone, the deletion of a user, and
// the full reload of every till user (user group 'OTL') with their rights.
//
// Every head-office row that a refresh needs is read before anything local
// changes, so a failed read deletes nothing; what a refresh changes locally it
// changes in one transaction, so a user is never left without rights or with
// the old and new rights mixed. A user's password and supervisor card number
// never reach a log line, a dialog or an error file.
#pragma once

#include <QString>
#include <QStringList>
#include <vector>

#include "core/TriggerEngine.h"
#include "refresh/RefreshEngine.h"

namespace refresh {

// USRUSR: the user named by CurrentHQTrig.Account follows the head office (a
// supervisor's password too; another user's local password is kept); false
// with "User Profile NOT FOUND for User : " when the head office has no such
// user. USRUSD (CurrentHQTrig.TxTp): the user's rows go from all six tables.
// Sets ParamUpdate after a refresh. A blank user code is a code like any other.
[[nodiscard]] bool systs_HQ_SysUserProfile();
// USRUAC, USRUFM, USRPRM: one table of the user's rows follows the head office.
// They report no result: a failure is shown by the error dialog.
void systs_HQ_SysUserProfile_Write_SysUserAccess();
void systs_HQ_SysUserProfile_Write_SysUserForms();
void systs_HQ_SysUserProfile_Write_SysUserParam();

// Every till user with access rights, companies, forms and parameters, with
// this till's number as each user's default till. The users' message settings
// stay as they are.
[[nodiscard]] bool systs_HQ_SysUser_FULL();

// The head-office dispatch entries of this family.
core::DispatchTable UserProfileDispatch();

// The statements of the family in a dialect, for the T-SQL check: the reads,
// the deletions and clears, and the row writes' descriptors.
QStringList UserProfileReads(const platform::Dialect& dialect);
QStringList UserProfileClears(const platform::Dialect& dialect);
const std::vector<const rows::TableRefresh*>& UserProfileWrites();

}  // namespace refresh
