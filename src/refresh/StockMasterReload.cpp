// The full stock master reload: STKMaster (active items), STKPrice and
// STKSerialMst copied through the link (in a mixed pair, which has none, read
// first and copied through the program: see LinkedCopy.h), and the six child
// tables read from the head office and written row by row, all nine replaced
// in one local transaction.
// Bin locations are not part of it: the bin-location refresh keeps them.
//
// Invariants: the child tables are read and the linked copies staged before
// the local transaction begins; the clear, the three copies and the six child
// tables commit together, so a reload that fails at any step leaves the
// previous stock master whole. The progress line of a step is written whether
// the step went through or not. TEMP/STKAltBCode.TXT holds the statements of
// the alternate barcodes as they are sent, written before they run.
#include <QFile>
#include <array>

#include "core/DataModules.h"
#include "core/WindowLog.h"
#include "platform/PrivateFile.h"
#include "refresh/FullReloads.h"
#include "refresh/RefreshEngine.h"
#include "rows/LinkedCopy.h"
#include "rows/LocalBatch.h"
#include "rows/RowCopy.h"

namespace refresh {

using namespace rows;

namespace {

using core::G;

KeyTerm Company(const QString& column = u"CO"_qs) {
  return {column, FromContext(&core::TillContextRec::CO)};
}
KeyTerm StockBranch(const QString& column = u"Branch"_qs) {
  return {column, FromContext(&core::TillContextRec::StockShareBranch)};
}

// The local tables in the order they are cleared.
const QStringList kClearOrder{u"STKMaster"_qs,        u"STKPrice"_qs,         u"STKAltBarcodes"_qs,
                              u"STKAltSuppliers"_qs,  u"STKKitMaster"_qs,     u"STKMstSplitCodes"_qs,
                              u"STKAltStockCodes"_qs, u"STKMstAssItems"_qs,   u"STKSerialMst"_qs};

// The three tables copied through the link, in the order they are written.
enum LinkedStep { kMaster, kPrice, kSerial };
std::vector<LinkedTable> LinkedTables() {
  return {
      {.table = u"STKMaster"_qs,
       .excluded = {u"AutoPurOrder"_qs,    u"BOMItem"_qs,       u"IntegrationFlags"_qs,
                    u"BeverageItem"_qs,    u"AlcoholVolume"_qs, u"BrandID"_qs,
                    u"CasingTemplate"_qs,  u"ContainerID"_qs,   u"CountryOfOrigin"_qs,
                    u"DefaultLanguage"_qs, u"BriefDescription"_qs, u"IsEnabled"_qs,
                    u"IsHidden"_qs,        u"IsAlcoholic"_qs,   u"IsNarcotic"_qs,
                    u"FriendlyName"_qs,    u"PackageID"_qs,     u"PalletQuantity"_qs,
                    u"SubBrandID"_qs,      u"VariableWeight"_qs, u"IsVariant"_qs},
       .filter = {Company(), StockBranch(), {u"Status"_qs, Literal(u"A"_qs)}}},
      {.table = u"STKPrice"_qs, .filter = {Company(u"[CO]"_qs), StockBranch(u"[Branch]"_qs)}},
      {.table = u"STKSerialMst"_qs,
       .excluded = {u"GRVTime"_qs, u"DEBTxTp"_qs},
       .filter = {Company(), StockBranch()}},
  };
}

// A child table read from the head office and written row by row.
struct ChildCopy {
  QString table;
  bool activeItemsOnly;  // only the rows of active stock items
  QString readError;     // LastError when the read fails, + the reason
  QString progress;      // window log: + count + " Records)", then + "...DONE"
  QStringList excluded{};
};

// In the order they are read.
const std::array<ChildCopy, 6> kChildren{{
    {u"STKAltBarcodes"_qs, true, u"SQL Error on Table: STKAltBarcodes :-\r"_qs,
     u"Processing NEW TILL System Refresh: Writing STKAltBarCodes ("_qs},
    {u"STKKitMaster"_qs, false, u"SQL Error on Table: STKKitMaster :-\r"_qs,
     u"Processing NEW TILL System Refresh: Writing STKKITMaster ("_qs},
    {u"STKAltSuppliers"_qs, false, u"SQL Error reading Table: STKAltSuppliers :-\r"_qs,
     u"Processing NEW TILL System Refresh: Writing STKAltSuppliers ("_qs},
    {u"STKMstSplitCodes"_qs, true, u"SQL Error reading Table: STKMstSplitCodes :-\r"_qs,
     u"Processing TILL Refresh: Writing STKMstSplitCodes ("_qs},
    {u"STKAltStockCodes"_qs, true, u"SQL Error reading Table: STKAltStockCodes :-\r"_qs,
     u"Processing NEW TILL System Refresh: Writing STKAltStockCodes ("_qs},
    {u"STKMstAssItems"_qs, true, u"SQL Error reading Table: STKMstAssItems :-\r"_qs,
     u"Processing NEW TILL System Refresh: Writing STKMstAssItems ("_qs, {u"AssQty"_qs}},
}};
// The child tables in the order they are written (indexes into kChildren).
constexpr std::array<size_t, 6> kChildWriteOrder{0, 2, 1, 3, 4, 5};
constexpr size_t kAltBarcodes = 0;

// Committed rows only (no NOLOCK): a reload clears and refills, and a dirty
// scan that meets page movement can give a row twice or skip one.
QString ChildReadStatement(const ChildCopy& child, const platform::Dialect& d) {
  if (!child.activeItemsOnly)
    return u"SELECT * FROM "_qs + child.table + u" WHERE "_qs +
           KeyTermsText({Company(u"[CO]"_qs), StockBranch(u"[Branch]"_qs)}, d);
  return u"SELECT T0.* FROM "_qs + child.table + u" T0"_qs +
         u" INNER JOIN STKMaster T1"_qs +
         u" ON T1.[CO] = T0.[CO] AND T1.[Branch] = T0.[Branch] AND T1.StockCode = T0.[StockCode]"
         " AND T1.[LinkCode] = T0.[LinkCode] AND T1.[Status] = "_qs +
         d.quote(u"A"_qs) + u" WHERE "_qs +
         KeyTermsText({Company(u"T0.[CO]"_qs), StockBranch(u"T0.[Branch]"_qs)}, d);
}

// The statements of the alternate barcodes as one text, a diagnostic copy of
// what the reload sends (several rows to a statement where it sends them so),
// written before they run: the rows are walked once for the file, then again
// for the batch.
void SaveAltBarcodes(const RowSpool& rows, const TableRefresh& target, RowWriter& writer) {
  QFile file;
  if (!platform::CreatePrivate(file, G().TillContext.AppPath + u"TEMP/STKAltBCode.TXT"_qs)) return;
  QString text;  // statements not yet written, in blocks of about 64k characters
  const auto save = [&](const QString& statement) {
    if (file.pos() > 0 || !text.isEmpty()) text += u"\r\n";
    text += core::HideSecrets(statement);
    text += u" ;";
    if (text.size() < 64 * 1024) return true;
    file.write(text.toUtf8());
    text.resize(0);  // keeps the allocation
    return true;
  };
  InsertGroups groups(
      [&](const QStringList& values) { return save(writer.insert().text(values)); });
  const bool grouped = InsertsInGroups(target);
  // A diagnostic copy: a spool that cannot be read fails the reload's own walk.
  bool added = true;
  QString error;
  const bool walked = rows.forEach(
      [&](const platform::Row& row) {
        if (grouped) {
          added = groups.add(writer.values(row));
          return added ? platform::Walk::Next : platform::Walk::Stop;
        }
        for (const QString& statement : writer.statements(row)) save(statement);
        return platform::Walk::Next;
      },
      &error);
  if (walked && added) (void)groups.finish();
  file.write(text.toUtf8());
}

bool WriteChild(const ChildCopy& child, const RowSpool& rows, LocalBatch& batch) {
  const QString count = QString::number(rows.count());
  core::WriteLog(child.progress + count + u" Records)"_qs);
  const TableRefresh target{.target = child.table, .excluded = child.excluded};
  RowWriter writer(target, core::tData.KorvaneTILL.dialect());
  if (&child == &kChildren[kAltBarcodes]) SaveAltBarcodes(rows, target, writer);
  const bool written = AddRows(rows, target, batch);
  core::WriteLog(child.progress + count + u" Records)...DONE"_qs);
  return written;
}

// The STKMaster step's progress line, written whatever the step's outcome.
void LogMasterStep() {
  const core::TillContextRec& tc = G().TillContext;
  const QString hq = G().ServiceSettings.HQDBase;
  core::WriteLog(u"Processing NEW TILL System Refresh: Writing STKMaster FROM ["_qs + hq + u"].["_qs +
                 hq + u"]"_qs + tc.CO + u" - "_qs + tc.StockShareBranch);
}

// The clear and the nine write steps into the open run; stops at the first
// step that fails. *cleared tells whether the clear went through.
bool WriteAll(const LinkedCopies& copies, const std::array<RowSpool, 6>& children,
              LocalBatch& batch, bool* cleared) {
  for (const QString& statement : Truncations(kClearOrder, core::tData.KorvaneTILL.dialect()))
    if (!batch.add(statement)) return *cleared = false;
  *cleared = true;
  const bool master = copies.copy(kMaster, batch);
  LogMasterStep();
  if (!master) return false;
  const bool prices = copies.copy(kPrice, batch);
  core::WriteLog(u"Processing NEW TILL System Refresh: Writing STKPrice records...DONE"_qs);
  if (!prices) return false;
  for (size_t i : kChildWriteOrder)
    if (!WriteChild(kChildren[i], children[i], batch)) return false;
  const bool serials = copies.copy(kSerial, batch);
  core::WriteLog(u"Processing NEW TILL System Refresh: Writing STKSerialMst Records...DONE"_qs);
  return serials;
}

}  // namespace

bool systs_HQ_STKMastFull() {
  G().LastError.clear();
  core::WriteLog(u"Processing TILL Refresh: Full Stock Master Data"_qs);
  StepLog(u"[systs_HQ_STKMastFull] Stock Master..."_qs);
  const QString writeFailure = u"[systs_HQ_STKMastFull] Stock Master : Error Writing Target Data"_qs;

  std::array<RowSpool, 6> children;
  const platform::Dialect& hq = core::gData.Korvane.dialect();
  for (size_t i = 0; i < kChildren.size(); ++i)
    if (!ReadHeadOffice(ChildReadStatement(kChildren[i], hq), children[i], kChildren[i].readError))
      return false;

  // A link, or a read in its place, that fails shows as a failed STKMaster step.
  LinkedCopies copies(LinkedTables());
  if (!copies.stage()) {
    LogMasterStep();
    StepLog(writeFailure);
    return false;
  }
  LocalBatch batch;
  bool cleared = false;
  bool written = false;
  try {
    written = WriteAll(copies, children, batch, &cleared) && batch.commit();
  } catch (const platform::DbError& e) {
    G().LastError = e.message();  // a row that lacks a column the write names
  }
  if (!written) {
    batch.rollback();
    if (cleared) StepLog(writeFailure);
    return false;
  }
  core::WriteLog(u"Processing TILL Refresh: Full Stock Master Data...DONE"_qs);
  StepLog(u"[systs_HQ_STKMastFull] Stock Master...DONE"_qs);
  return true;
}

QStringList StockMasterReloadStatements(const platform::Dialect& d) {
  QStringList statements;
  for (const ChildCopy& child : kChildren) statements.append(ChildReadStatement(child, d));
  statements += Truncations(kClearOrder, d);
  for (const LinkedTable& table : LinkedTables()) {
    const platform::Dialect::LinkedCopy copy = LinkedCopyStatements(table, d);
    statements += copy.stage + copy.copy + copy.drop;
    statements.append(LinkedTableRead(table, d));
  }
  return statements;
}

}  // namespace refresh
