// Copies through the link, or through the program in a mixed pair. See
// LinkedCopy.h.
#include "rows/LinkedCopy.h"

#include <QTemporaryFile>

#include "core/DataModules.h"
#include "rows/LocalBatch.h"
#include "rows/RowCopy.h"

namespace rows {

namespace {

TableRefresh Target(const LinkedTable& table) {
  return {.target = table.table, .excluded = table.excluded};
}

platform::Database& Local() { return core::tData.KorvaneTILL; }

// The name the spool file goes by on the till's connection.
const QString kSpoolName = u"ReloadSpool"_qs;

QString ReadError(const LinkedTable& table) {
  return u"SQL Error on Table: "_qs + table.table + u" :-\r"_qs;
}

}  // namespace

// The spool file of a SQLite till in a mixed pair: made owner-only under the
// name of the program's spool files, attached to the till's connection while
// it is held, removed when it goes.
class SpoolFile {
 public:
  SpoolFile() : file_(core::SpoolFileTemplate()) {}
  ~SpoolFile() {
    if (!attached_) return;
    Local().releaseLink();
    Local().setLink({}, {});  // a mixed pair links nothing else
  }
  SpoolFile(const SpoolFile&) = delete;
  SpoolFile& operator=(const SpoolFile&) = delete;

  // False with the reason in *error when the file cannot be made.
  [[nodiscard]] bool create(QString* error) {
    if (!file_.open()) {
      *error = u"Cannot create a spool file: "_qs + file_.errorString();
      return false;
    }
    // Asking the name gives the file one where the system made it without;
    // SQLite opens it by that name. close() leaves the file's handle open
    // until this object goes, which is after the till's connection has let
    // the file go (see the destructor): a handle of the file closed while
    // SQLite holds it would drop SQLite's locks with it.
    name_ = file_.fileName();
    file_.close();
    return true;
  }
  const QString& fileName() const { return name_; }
  // Attaches the file, read-only, to the till's connection until it goes.
  [[nodiscard]] bool attach(QString* error) {
    Local().setLink(kSpoolName, name_);
    attached_ = true;
    return Local().holdLink(error);
  }

 private:
  QTemporaryFile file_;  // created 0600; removed with this object
  QString name_;
  bool attached_ = false;
};

platform::Dialect::LinkedCopy LinkedCopyStatements(const LinkedTable& table,
                                                   const platform::Dialect& dialect) {
  const QStringList columns = RowWriter(Target(table), dialect).columns();
  return dialect.linkedCopy(core::G().ServiceSettings.HQDBase, table.table,
                            ColumnListText(columns, dialect), KeyTermsText(table.filter, dialect));
}

QString LinkedTableRead(const LinkedTable& table, const platform::Dialect& dialect) {
  const QStringList columns = RowWriter(Target(table), dialect).columns();
  return u"SELECT "_qs + ColumnListText(columns, dialect) + u" FROM "_qs + table.table +
         u" WHERE "_qs + KeyTermsText(table.filter, dialect);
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
  if (!linked_ && Local().backend() == platform::Backend::SQLite) return stageInSpoolFile();
  if (!linked_) {
    const platform::Dialect& hq = core::gData.Korvane.dialect();
    for (const LinkedTable& table : tables_) {
      rows_.push_back(std::make_unique<RowSpool>());
      if (!ReadHeadOffice(LinkedTableRead(table, hq), *rows_.back(), ReadError(table))) return false;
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

// Each table's rows go into a table of the same name and the copied columns,
// which declares no types: each value is kept as the text that a row-by-row
// write would bind, so the till's columns convert it alike. A write to the
// spool that fails ends the staging at once: a spool that missed a row is
// never committed or attached.
bool LinkedCopies::stageInSpoolFile() {
  spool_ = std::make_unique<SpoolFile>();
  QString error;
  if (!spool_->create(&error)) {
    core::G().LastError = error;
    return false;
  }
  platform::Database spool;
  // The spool's own failure, a full disk say, is the till machine's: it is
  // judged as the till connection's, and names the file.
  const auto spoolFailed = [&] {
    core::G().LastError = Local().takeFailureOf(
        spool, u"Cannot write the spool file "_qs + spool_->fileName() + u": "_qs + error);
    return false;
  };
  // Nothing of it need outlast a crash: a file left behind is thrown away.
  platform::ConnectionConfig config;
  config.mustExist = true;
  config.writeAheadLog = false;
  config.sqliteFile = spool_->fileName();
  if (!spool.open(config, &error) || !spool.exec(u"PRAGMA journal_mode=OFF"_qs, &error) ||
      !spool.exec(u"PRAGMA synchronous=OFF"_qs, &error))
    return spoolFailed();
  platform::Database& hq = core::gData.Korvane;
  try {
    platform::Transaction transaction(spool);
    if (!transaction.begin(&error)) return spoolFailed();
    for (const LinkedTable& table : tables_) {
      RowWriter writer(Target(table), spool.dialect());
      const InsertBuilder& insert = writer.insert();
      if (!spool.exec(u"CREATE TABLE "_qs + spool.dialect().quoteName(table.table) + u" ( "_qs +
                          ColumnListText(writer.columns(), spool.dialect()) + u" )"_qs,
                      &error))
        return spoolFailed();
      bool written = true;
      QString readError;
      const bool read = hq.forEachRow(
          LinkedTableRead(table, hq.dialect()),
          [&](const platform::Row& row) {
            const QStringList values = writer.values(row);
            written = spool.preparesNatively()
                          ? spool.execPrepared(insert.prepared(), values, &error)
                          : spool.exec(insert.text(values), &error);
            return written ? platform::Walk::Next : platform::Walk::Stop;
          },
          &readError);
      if (!written) return spoolFailed();
      if (!read) {
        core::G().LastError = ReadError(table) + readError;
        return false;
      }
    }
    if (!transaction.commit(&error)) return spoolFailed();
  } catch (const platform::DbError& e) {
    core::G().LastError = e.message();  // a row that lacks a column the copy names
    return false;
  }
  spool.close();
  if (spool_->attach(&error)) return true;
  core::G().LastError = u"Error Executing SQL Command : \r"_qs + error;
  return false;
}

// Into the till from the attached spool file, or the rows read, or through the link.
bool LinkedCopies::copy(size_t i, LocalBatch& batch) const {
  if (linked_) return batch.add(statements_.at(i).copy);
  if (!spool_) return AddRows(*rows_.at(i), Target(tables_.at(i)), batch);
  const platform::Dialect& local = Local().dialect();
  const QString columns =
      ColumnListText(RowWriter(Target(tables_.at(i)), local).columns(), local);
  return batch.add(u"INSERT INTO %1 ( %2 ) SELECT %2 FROM %3"_qs.arg(
      tables_.at(i).table, columns, local.linkedTable(kSpoolName, tables_.at(i).table)));
}

}  // namespace rows
