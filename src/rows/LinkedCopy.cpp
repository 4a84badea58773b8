// Copies through the link, or through the program in a mixed pair. See
// LinkedCopy.h.
#include "rows/LinkedCopy.h"

#include "core/DataModules.h"
#include "rows/LocalBatch.h"
#include "rows/RowCopy.h"

namespace rows {

namespace {

TableRefresh Target(const LinkedTable& table) {
  return {.target = table.table, .excluded = table.excluded};
}

}  // namespace

platform::Dialect::LinkedCopy LinkedCopyStatements(const LinkedTable& table,
                                                   const platform::Dialect& dialect) {
  const QStringList columns = RowWriter(Target(table), dialect).columns();
  return dialect.linkedCopy(core::G().ServiceSettings.HQDBase, table.table,
                            ColumnListText(columns, dialect), KeyTermsText(table.filter, dialect));
}

QString LinkedTableRead(const LinkedTable& table, const platform::Dialect& dialect) {
  const QStringList columns = RowWriter(Target(table), dialect).columns();
  return u"SELECT "_qs + ColumnListText(columns, dialect) + u" FROM "_qs + table.table +
         dialect.nolock() + u" WHERE "_qs + KeyTermsText(table.filter, dialect);
}

LinkedCopies::LinkedCopies(std::vector<LinkedTable> tables)
    : tables_(std::move(tables)), linked_(core::HeadOfficeLinked()) {
  if (!linked_) return;
  const platform::Dialect& local = core::tData.KorvaneTILL.dialect();
  for (const LinkedTable& table : tables_) statements_.push_back(LinkedCopyStatements(table, local));
}

LinkedCopies::~LinkedCopies() {
  if (!staged_ || !linked_) return;
  core::tData.KorvaneTILL.releaseLink();
  const QString reason = core::G().LastError;  // a failed drop never hides why a reload failed
  for (const platform::Dialect::LinkedCopy& copy : statements_)
    for (const QString& statement : copy.drop)
      (void)core::tData.til_LinkSQL(statement);  // a failure shows its dialog; every drop is tried
  core::G().LastError = reason;
}

bool LinkedCopies::stage() {
  staged_ = true;
  if (!linked_) {
    const platform::Dialect& hq = core::gData.Korvane.dialect();
    for (const LinkedTable& table : tables_) {
      rows_.push_back(std::make_unique<RowSpool>());
      if (!ReadHeadOffice(LinkedTableRead(table, hq), *rows_.back(),
                          u"SQL Error on Table: "_qs + table.table + u" :-\r"_qs))
        return false;
    }
    return true;
  }
  for (const platform::Dialect::LinkedCopy& copy : statements_)
    for (const QString& statement : copy.stage)
      if (!core::tData.til_LinkSQL(statement)) return false;
  // Where the copy reads the head office inside the local transaction (the
  // attached file), the link is made now, before that transaction begins.
  QString error;
  if (core::tData.KorvaneTILL.holdLink(&error)) return true;
  core::G().LastError = u"Error Executing SQL Command : \r"_qs + error;
  return false;
}

bool LinkedCopies::copy(size_t i, LocalBatch& batch) const {
  if (linked_) return batch.add(statements_.at(i).copy);
  return AddRows(*rows_.at(i), Target(tables_.at(i)), batch);
}

}  // namespace rows
