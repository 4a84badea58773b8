// One header with its child rows. See HeaderRefresh.h.
#include "refresh/HeaderRefresh.h"

#include <deque>
#include <memory>

#include "core/DataModules.h"
#include "core/Dialogs.h"
#include "core/WindowLog.h"
#include "platform/Database.h"
#include "refresh/LocalBatch.h"
#include "refresh/RefreshEngine.h"
#include "refresh/RowSpool.h"

namespace refresh {
namespace {

using core::G;

std::vector<KeyTerm> KeyOf(const HeaderFamily& family, const QString& number,
                           const QString& numberColumn) {
  return {{u"CO"_qs, FromContext(&core::TillContextRec::CO)},
          {u"Branch"_qs, FromContext(&core::TillContextRec::StockShareBranch)},
          {numberColumn.isEmpty() ? family.numberColumn : numberColumn, Literal(number)}};
}

QString SelectText(const QString& table, const std::vector<KeyTerm>& key,
                   const platform::Dialect& hq = core::gData.Korvane.dialect()) {
  return u"SELECT * FROM "_qs + table + hq.nolock() + u" WHERE "_qs + KeyTermsText(key, hq);
}

// Reports a failed read as the dialog the operators know, and names the table
// in LastError so that the trigger row says why it failed.
void ReportReadError(const QString& table, const QString& routine, const QString& error) {
  const QString text = u"SQL Error on Table: "_qs + table + u" :-\r"_qs + error;
  core::ShowSystemError(u"999999"_qs, text, u"DataKVN"_qs, routine);
  G().LastError = text;
}

// A header row with its child rows, read before anything is written.
struct Promotion {
  platform::Row header;
  QString number;
  std::vector<std::unique_ptr<RowSpool>> children;  // in the family's child order
};

bool WriteRows(const RowSpool& rows, const QString& table, LocalBatch& batch) {
  const TableRefresh target{.target = table};
  RowWriter writer(target, core::tData.KorvaneTILL.dialect());
  QString error;
  const bool walked = rows.forEach([&](const platform::Row& row) { return writer.write(row, batch); },
                                   &error);
  if (!walked && !error.isEmpty()) G().LastError = error;
  return walked;
}

QStringList DeleteStatements(const HeaderFamily& family, const QString& number,
                             const platform::Dialect& local = core::tData.KorvaneTILL.dialect()) {
  const QString where = KeyTermsText(KeyOf(family, number, {}), local);
  QStringList statements;
  for (const QString& table : family.deleteOrder)
    statements.append(u"DELETE FROM "_qs + table + u" WHERE "_qs + where);
  return statements;
}

}  // namespace

QStringList HeaderStatements(const HeaderFamily& family, const QString& number,
                             const platform::Dialect& dialect) {
  QStringList statements{SelectText(family.headerTable, KeyOf(family, number, {}), dialect)};
  for (const ChildTable& child : family.children)
    statements.append(SelectText(child.table, KeyOf(family, number, family.numberColumn), dialect));
  return statements + DeleteStatements(family, number, dialect);
}

bool RefreshHeader(const HeaderFamily& family, const QString& number) {
  G().LastError.clear();
  core::WriteLog(family.startLine);

  RowSpool headers;
  QString error;
  if (!headers.read(core::gData.Korvane, SelectText(family.headerTable, KeyOf(family, number, {})),
                    &error)) {
    ReportReadError(family.headerTable, family.readRoutine, error);
    return false;
  }
  if (headers.isEmpty()) {
    core::WriteLog(family.notFoundLine + number);
    G().LastError = family.notFoundError + number;
    return false;
  }

  std::deque<Promotion> promotions;  // never relocated: a promotion owns its spools
  const bool allRead = headers.forEach([&](const platform::Row& header) {
    Promotion p{header, header.text(family.numberColumn), {}};
    if (family.integerNumber) p.number = QString::number(header.integer(family.numberColumn));
    for (const ChildTable& child : family.children) {
      auto rows = std::make_unique<RowSpool>();
      const std::vector<KeyTerm> key = KeyOf(family, p.number, family.numberColumn);
      if (!rows->read(core::gData.Korvane, SelectText(child.table, key), &error)) {
        ReportReadError(child.table, child.readRoutine, error);
        return false;
      }
      p.children.push_back(std::move(rows));
    }
    promotions.push_back(std::move(p));
    return true;
  });
  if (!allRead) return false;

  // The write: the old copy deleted and every promotion written, all at once.
  const platform::Dialect& local = core::tData.KorvaneTILL.dialect();
  const TableRefresh headerTarget{.target = family.headerTable, .excluded = family.headerExcluded};
  RowWriter headerWriter(headerTarget, local);
  LocalBatch batch;
  bool written = true;
  for (const QString& statement : DeleteStatements(family, number))
    written = written && batch.add(statement);
  for (const Promotion& p : promotions) {
    if (!written) break;
    core::WriteLog(family.writingLine + p.number);
    written = headerWriter.write(p.header, batch);
    for (size_t i = 0; written && i < family.children.size(); ++i)
      written = WriteRows(*p.children[i], family.children[i].table, batch);
  }
  if (!written || !batch.commit()) {
    batch.rollback();
    return false;
  }
  G().PromoUpdate = u"Y"_qs;
  core::WriteLog(family.doneLine);
  return true;
}

bool DeleteHeader(const HeaderFamily& family, const QString& number) {
  G().LastError.clear();
  LocalBatch batch;
  for (const QString& statement : DeleteStatements(family, number))
    if (!batch.add(statement)) break;
  if (batch.commit()) return true;
  batch.rollback();
  return false;
}

}  // namespace refresh
