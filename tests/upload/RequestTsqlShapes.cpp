// The SQL Server form of every statement the till requests build: the
// head-office reads, the local clears, inserts and upserts, the import copies
// and the head-office status updates.
#include "tsql/TsqlShapes.h"
#include "upload/DebtorRequests.h"
#include "upload/DocumentImports.h"
#include "upload/ImportStatusUpdates.h"
#include "upload/StockBalanceRequests.h"

namespace {

// A trigger and context whose every key needs quoting.
void QuotedKeys() {
  core::SvrTrigRec& t = core::G().CurrentLocalTrig;
  t.CO = u"0'1"_qs;
  t.Branch = u"0'01"_qs;
  t.TxTp = u"IMPJOB"_qs;
  t.StockCode = u"PO'S"_qs;
  t.LinkCode = u"L'1"_qs;
  t.Account = u"O'Brien"_qs;
  t.DocNo = u"D'1"_qs;
  core::G().TillContext.StockShareBranch = u"S'1"_qs;
  core::G().TillContext.DebtorShareBranch = u"D'1"_qs;
}

}  // namespace

TSQL_SHAPES(TillRequests) {
  QuotedKeys();
  const platform::Dialect& d = platform::SqlServerDialect();
  return upload::StockBalanceStatementShapes(d) + upload::DebtorRequestStatementShapes(d) +
         upload::DocumentImportStatementShapes(d) + upload::ImportStatusStatementShapes(d);
}
