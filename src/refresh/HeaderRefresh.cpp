// One header with its child rows. See HeaderRefresh.h.
#include "refresh/HeaderRefresh.h"

#include <memory>

#include "core/DataModules.h"
#include "core/Dialogs.h"
#include "core/WindowLog.h"
#include "platform/Database.h"
#include "refresh/RefreshEngine.h"
#include "rows/LocalBatch.h"
#include "rows/RowCopy.h"
#include "rows/RowSpool.h"

namespace refresh {

using namespace rows;

namespace {

using core::G;

// Builds the key as CO and Branch from the till context (the stock share branch, not the till's
// own branch), then the number. An empty `numberColumn` falls back to the family's own column, so
// for a family keyed by CPRNo and number "12" the terms are CO, Branch and CPRNo = 12.
std::vector<KeyTerm> KeyOf(const HeaderFamily& family, const QString& number,
                           const QString& numberColumn) {
  return {{u"CO"_qs, FromContext(&core::TillContextRec::CO)},
          {u"Branch"_qs, FromContext(&core::TillContextRec::StockShareBranch)},
          {numberColumn.isEmpty() ? family.numberColumn : numberColumn, Literal(number)}};
}

// The head-office dialect is the default; `dirtyRead` puts the dialect's nolock text straight
// after the table name, before WHERE.
QString SelectText(const QString& table, const std::vector<KeyTerm>& key, bool dirtyRead,
                   const platform::Dialect& hq = core::gData.Korvane.dialect()) {
  return u"SELECT * FROM "_qs + table + (dirtyRead ? hq.nolock() : QString()) + u" WHERE "_qs +
         KeyTermsText(key, hq);
}

// Shows a failed head-office read as the dialog the operators know (a log
// line when it met a passing fault); returns its text.
QString ShowReadError(const QString& table, const QString& routine, const QString& error) {
  // Callers decide whether the returned text becomes LastError: ReadChildren stores it, while
  // RefreshHeader drops it for the header read.
  const QString text = u"SQL Error on Table: "_qs + table + u" :-\r"_qs + error;
  core::ShowDatabaseError(core::gData.Korvane, u"999999"_qs, text, u"DataKVN"_qs, routine);
  return text;
}

// The number of a trigger as the key terms write it. An integer family's number
// is compared with an int column, so it must be a whole number and is written
// as one: false with LastError naming the column and the text otherwise.
bool KeyNumber(const HeaderFamily& family, const QString& number, QString* key) {
  *key = number;
  // A text-numbered family keeps the number exactly as given.
  if (!family.integerNumber) return true;
  int whole = 0;
  // When WholeNumber rejects the text, *key still holds the raw text and the caller stops before
  // any read.
  if (!core::WholeNumber(number, family.numberColumn, &whole)) return false;
  *key = QString::number(whole);
  return true;
}

// Reads the number back from a fetched header in the same form KeyNumber writes it, so each child
// read is keyed as the header was.
QString HeaderNumber(const HeaderFamily& family, const platform::Row& header) {
  return family.integerNumber ? QString::number(header.integer(family.numberColumn))
                              : header.text(family.numberColumn);
}

// One DELETE per table in deleteOrder, each with the same CO, Branch and number WHERE; an empty
// deleteOrder gives no statements.
QStringList DeleteStatements(const HeaderFamily& family, const QString& number,
                             const platform::Dialect& local = core::tData.KorvaneTILL.dialect()) {
  const QString where = KeyTermsText(KeyOf(family, number, {}), local);
  QStringList statements;
  for (const QString& table : family.deleteOrder)
    statements.append(u"DELETE FROM "_qs + table + u" WHERE "_qs + where);
  return statements;
}

}  // namespace

QString ChildRead(const HeaderFamily& family, const ChildTable& child, const QString& number,
                  const platform::Dialect& dialect, bool dirtyRead) {
  return SelectText(child.table, KeyOf(family, number, family.numberColumn), dirtyRead, dialect);
}

// One spool per child table, at the same index as family.children, so WriteFamily can pair them.
// Each spool gathers the rows of every header in header order. With no headers, every spool is
// empty and the result is true.
bool ReadChildren(const HeaderFamily& family, FamilyRows* rows, bool dirtyRead) {
  rows->children.clear();
  for (size_t i = 0; i < family.children.size(); ++i)
    rows->children.push_back(std::make_unique<RowSpool>());
  bool read = true;
  QString error;
  const bool walked = rows->headers.forEach(
      [&](const platform::Row& header) {
        const QString number = HeaderNumber(family, header);
        for (size_t i = 0; i < family.children.size(); ++i) {
          const ChildTable& child = family.children[i];
          if (!rows->children[i]->append(
                  core::gData.Korvane,
                  ChildRead(family, child, number, core::gData.Korvane.dialect(), dirtyRead),
                  &error)) {
            // Named in LastError too: the whole copy fails, where a copy without
            // this table's rows would lose them.
            G().LastError = ShowReadError(child.table, child.readRoutine, error);
            // The flag tells a stop caused by a failed child read apart from a failure of the walk
            // itself; both make the result false.
            read = false;
            return platform::Walk::Stop;
          }
        }
        return platform::Walk::Next;
      },
      &error);
  if (!walked) G().LastError = error;  // the headers' spool file could not be read back
  return walked && read;
}

// Headers are written first, without the headerExcluded columns, and then each child table in the
// family's order. The first failed write stops everything after it.
bool WriteFamily(const HeaderFamily& family, const FamilyRows& rows, LocalBatch& batch,
                 const QString& writingLine) {
  const TableRefresh headerTarget{.target = family.headerTable, .excluded = family.headerExcluded};
  RowWriter headerWriter(headerTarget, core::tData.KorvaneTILL.dialect());
  bool written = true;
  QString error;
  const bool walked = rows.headers.forEach(
      [&](const platform::Row& header) {
        if (!writingLine.isEmpty())
          core::WriteLog(writingLine + core::ShownEscaped(HeaderNumber(family, header)));
        written = headerWriter.write(header, batch);
        return written ? platform::Walk::Next : platform::Walk::Stop;
      },
      &error);
  if (!walked) G().LastError = error;
  written = walked && written;
  // A failed header walk or header write skips all child tables.
  for (size_t i = 0; written && i < family.children.size(); ++i)
    written = AddRows(*rows.children[i], {.target = family.children[i].table}, batch);
  return written;
}

// Always the dirty-read form, and the number is used as given, not normalised by KeyNumber.
QStringList HeaderStatements(const HeaderFamily& family, const QString& number,
                             const platform::Dialect& dialect) {
  QStringList statements{SelectText(family.headerTable, KeyOf(family, number, {}),
                                     /*dirtyRead=*/true, dialect)};
  for (const ChildTable& child : family.children)
    statements.append(ChildRead(family, child, number, dialect, /*dirtyRead=*/true));
  return statements + DeleteStatements(family, number, dialect);
}

// The order is key check, header read, empty check, child reads, then delete and write. Nothing
// local is touched until every read has succeeded.
bool RefreshHeader(const HeaderFamily& family, const QString& number) {
  G().LastError.clear();
  core::WriteLog(family.startLine);
  QString key;
  if (!KeyNumber(family, number, &key)) return false;

  FamilyRows rows;
  QString error;
  if (!rows.headers.read(core::gData.Korvane,
                         SelectText(family.headerTable, KeyOf(family, key, {}), /*dirtyRead=*/true),
                         &error)) {
    (void)ShowReadError(family.headerTable, family.readRoutine, error);  // LastError stays empty
    return false;
  }
  if (rows.headers.isEmpty()) {
    // The not-found texts show the number as the caller gave it, not the normalised key.
    core::WriteLog(family.notFoundLine + core::ShownEscaped(number));
    G().LastError = family.notFoundError + number;
    return false;
  }
  // Child reads use each fetched header's own number, not `key`.
  if (!ReadChildren(family, &rows, /*dirtyRead=*/true)) return false;

  // The write: the old copy deleted and the new one written, all at once.
  LocalBatch batch;
  bool written = true;
  for (const QString& statement : DeleteStatements(family, key))
    written = written && batch.add(statement);
  // Once a delete fails, the short-circuit stops further statements from being added.
  written = written && WriteFamily(family, rows, batch, family.writingLine);
  if (!written || !batch.commit()) {
    batch.rollback();
    return false;
  }
  // Set only after a successful commit.
  G().PromoUpdate = u"Y"_qs;
  core::WriteLog(family.doneLine);
  return true;
}

bool DeleteHeader(const HeaderFamily& family, const QString& number) {
  G().LastError.clear();
  QString key;
  if (!KeyNumber(family, number, &key)) return false;
  LocalBatch batch;
  for (const QString& statement : DeleteStatements(family, key))
    if (!batch.add(statement)) break;
  if (batch.commit()) return true;
  batch.rollback();
  return false;
}

}  // namespace refresh
