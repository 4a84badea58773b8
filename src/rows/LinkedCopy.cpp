// Copies through the link. See LinkedCopy.h.
#include "rows/LinkedCopy.h"

#include "core/DataModules.h"
#include "rows/LocalBatch.h"
#include "rows/RowWriter.h"

namespace rows {

platform::Dialect::LinkedCopy LinkedCopyStatements(const LinkedTable& table,
                                                   const platform::Dialect& dialect) {
  const TableRefresh target{.target = table.table, .excluded = table.excluded};
  const QStringList columns = RowWriter(target, dialect).columns();
  return dialect.linkedCopy(core::G().ServiceSettings.HQDBase, table.table,
                            ColumnListText(columns, dialect), KeyTermsText(table.filter, dialect));
}

LinkedCopies::LinkedCopies(std::vector<LinkedTable> tables) : tables_(std::move(tables)) {
  const platform::Dialect& local = core::tData.KorvaneTILL.dialect();
  for (const LinkedTable& table : tables_) statements_.push_back(LinkedCopyStatements(table, local));
}

LinkedCopies::~LinkedCopies() {
  if (!staged_) return;
  core::tData.KorvaneTILL.releaseLink();
  const QString reason = core::G().LastError;  // a failed drop never hides why a reload failed
  for (const platform::Dialect::LinkedCopy& copy : statements_)
    for (const QString& statement : copy.drop)
      (void)core::tData.til_LinkSQL(statement);  // a failure shows its dialog; every drop is tried
  core::G().LastError = reason;
}

bool LinkedCopies::stage() {
  staged_ = true;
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
  return batch.add(statements_.at(i).copy);
}

}  // namespace rows
