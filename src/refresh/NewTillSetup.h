// The set-up of a new till server: a local OTLNEW request fills an empty till
// database from the head office, table family by table family in a fixed
// order (settings, users, document numbering, the till context, report images
// and template, till master, cashiers, vouchers, airtime, the whole stock
// master with properties, contract prices and promotions, all debtors), and
// writes its progress to a step log of its own, NEW-TILL-{code}.TXT in the
// work folder, to which every later refresh of the run appends.
//
// Invariants: the set-up stops at the first step that fails and returns
// false with that step's reason; it is reported complete only when every step
// went through, the document numbering included. The till code of the
// request names a file in the work folder and nothing else: a code that could
// reach another folder, or that a file name cannot hold, fails the request
// before anything runs.
#pragma once

#include <QString>
#include <QStringList>

#include "core/TriggerEngine.h"
#include "platform/Dialect.h"

namespace refresh {

// The handler of OTLNEW; the till code is CurrentLocalTrig.StockCode.
[[nodiscard]] bool systs_LOCAL_Setup_NewTill();

// Fills SYSNumbers with one row per numbered transaction type of SYSTxTp
// (TxTpType 'N' or 'X', numbered from DefSeqNo), or with the default set when
// there is none; the old rows go in the same transaction. False with LastError
// when SYSTxTp cannot be read or the rows cannot be written.
[[nodiscard]] bool systs_LOCAL_Setup_Write_SysNumbers();
// The default set of 21 numbering rows, replacing the old ones.
[[nodiscard]] bool systs_LOCAL_Setup_Write_DefaultNumbers();
// The INSERT of one numbering row for this till's company and branch.
QString systs_LOCAL_Setup_SysNumbers_SQL(const QString& module, const QString& type,
                                         qint64 number, const platform::Dialect& dialect);

// The read of the numbered transaction types, in a dialect.
QString NumberedTypesQuery(const platform::Dialect& dialect);

// The step-log file of a till code: the work folder's NEW-TILL-{code}.TXT,
// each character of the code other than a letter, a digit, "-" and "_" written
// as "_" (so no code names another folder or quotes anything), and
// NEW-TILL-NOCODE.TXT for an empty code.
QString NewTillStepLogFile(const QString& code);

// The local dispatch entry of OTLNEW.
core::DispatchTable NewTillDispatch();

}  // namespace refresh
