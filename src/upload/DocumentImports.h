// The document import requests of the tills: a head-office sales order
// ("IMPORD"), quote ("IMPQOT"), workshop job card ("IMPJOB") or earlier cash or
// account sale ("IMPINV") copied into the local ImportHeader and ImportDetails,
// where the till picks it up. Nothing is written at the head office.
//
// How each local column is filled is data: a mapping per table and document
// kind, target column to source column or rule. Orders, quotes and invoices
// copy the head-office row column for column (Status becomes '5'); job cards
// are built column by column.
//
// Invariants: the header and the lines are read at the head office first;
// the removal of the earlier local copy and the insert of the new one are one
// local transaction, so a failed insert leaves the earlier copy and a copy is
// never doubled; a head-office header without lines writes nothing. The
// removal matches every company and branch the copy is written under, so the
// same request handled twice leaves one copy.
#pragma once

#include <QString>
#include <QStringList>
#include <vector>

#include "core/Globals.h"
#include "core/TriggerEngine.h"
#include "platform/Dialect.h"
#include "rows/SqlBuilders.h"

namespace upload {

// Where a local import column takes its value from.
struct ImportSource {
  enum class Kind {
    Column,     // the source row's column `name` ("" = the target column's own name), after `prefix`
    Stock,      // the stock column `name` that the job-card lines query adds ("" = own name)
    Context,    // a TillContext value
    Period,     // TillContext.AP
    Text,       // the constant `name`
    Today,      // today's date, YYYY/MM/DD
    Now,        // the current time, HH:MM:SS
    LineSum,    // the sum of the lines' column `name` ("" = own name)
    PriceCode,  // the branch parameter 6
  };
  Kind kind = Kind::Column;
  QString name{};
  QString prefix{};
  QString core::TillContextRec::*context = nullptr;
};

// One line of a mapping: the target columns that all take the same source.
struct ImportRule {
  QStringList columns;
  ImportSource source;
};

// How one local table is filled from one head-office row.
struct ImportMapping {
  QString target;               // ImportHeader or ImportDetails
  QString lastColumn;           // the last catalogue column written; "" = through the last
  bool copyOthers;              // a column without a rule copies the same-named source column
  std::vector<ImportRule> rules;
};

// One written column, in catalogue order.
struct ImportField {
  QString column;
  rows::ValueKind kind;
  ImportSource source;
};

// The columns a mapping writes, from RecID's successor to lastColumn in
// catalogue order, each with its source. Throws platform::DbError when the
// catalogue lacks the table or lastColumn, a rule names a column outside
// them or twice, or a column has no rule in a mapping that copies nothing.
std::vector<ImportField> ResolveMapping(const ImportMapping& mapping);

struct ImportMappings {
  ImportMapping orderHeader, orderLines;      // orders and quotes (ORDHeader, ORDDetails)
  ImportMapping jobCardHeader, jobCardLines;  // job cards (WKSOrdHdr, WKSOrdDetl with STKMaster)
  ImportMapping invoiceHeader, invoiceLines;  // invoices (DOCHeader, DOCDetails)
};
const ImportMappings& DocumentImportMappings();

// Entry of the four import types; the trimmed trigger type chooses the
// reader, a type none of them takes does nothing. Keys: the trigger's DocNo
// with TillContext's company, branch and stock share branch.
[[nodiscard]] bool sysid_Local_Import();
[[nodiscard]] bool sysid_Local_Import_Quote();
[[nodiscard]] bool sysid_Local_Import_JobCard();
[[nodiscard]] bool sysid_Local_Import_Invoice();

// The local dispatch entries of this family.
core::DispatchTable DocumentImportDispatch();

// One of each statement of the imports for the current local trigger, in the
// dialect given (for the T-SQL check).
QStringList DocumentImportStatementShapes(const platform::Dialect& dialect);

}  // namespace upload
