// The record classes of a document: TDocHeader (one header), TDocDetails (one
// line) and TDocPayments (one payment). An upload fills a record from a local
// row, asks it for its INSERT statement and appends that to its head-office
// batch; a record never writes anything itself (the header's duplicate check
// is its only read).
//
// Invariants: a record's columns are the columns of its table in the schema
// catalogue (the details add the two columns the column changes give that
// family); naming a column the record does not have is a program fault and
// throws std::logic_error, never a silent gap. Every value is quoted by the
// dialect the record was made with; text is written untrimmed, cut only where
// the record's layout says; numbers go through the one value conversion.
// GenerateSQL answers "0" or "{code} - {message}" and, on failure, leaves
// ReturnSQL as it was.
#pragma once

#include <QHash>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <vector>

#include "platform/Database.h"
#include "platform/Dialect.h"
#include "rows/SqlBuilders.h"

namespace upload {

// One column of a record: its name as the table spells it, how its value is
// written, and the characters a text is cut to (0: written whole).
struct DocColumn {
  QString name;
  rows::ValueKind kind;
  int cut = 0;
};

// The columns of one kind of record, in the order its statement names them.
class DocLayout {
 public:
  explicit DocLayout(std::vector<DocColumn> columns);
  const std::vector<DocColumn>& columns() const { return columns_; }
  const QStringList& names() const { return names_; }
  // The position of a column (exact spelling), -1 when the layout has none.
  int indexOf(const QString& name) const { return positions_.value(name, -1); }

 private:
  std::vector<DocColumn> columns_;
  QStringList names_;
  QHash<QString, int> positions_;
};

const DocLayout& DocHeaderLayout();
const DocLayout& DocDetailsLayout();
const DocLayout& DocPaymentsLayout();

// The payment columns that hold card data (the secret columns of DOCPayments),
// which no log line, dialog or error file may show in the clear.
const QStringList& CardDataColumns();

// What the three records share: the column values, the family code, the last
// result and the statement builder.
class DocRecord {
 public:
  virtual ~DocRecord() = default;
  DocRecord(const DocRecord&) = delete;
  DocRecord& operator=(const DocRecord&) = delete;

  // A column's value, converted to the column's kind (text as given, NULL as
  // "" or 0; integers kept to 32 bits). Throws std::logic_error for a column
  // the record does not have.
  void set(const QString& column, const QVariant& value);
  QString text(const QString& column) const;
  double number(const QString& column) const;

  // Every column but those skipped from a row that holds the record's columns
  // in the layout's order (a query that selects layout().names()). Throws
  // platform::DbError for a row of other columns.
  void fillFrom(const platform::Row& row, const QStringList& skipped = {});

  const DocLayout& layout() const { return layout_; }
  QString DocTable() const { return docTable_; }
  void setDocTable(const QString& code) { docTable_ = code; }
  // The statement of the last successful GenerateSQL.
  const QString& ReturnSQL() const { return returnSQL_; }
  // The same INSERT with a "?" for each value, and its values (unquoted), for
  // a batch that runs it prepared.
  const QString& preparedSQL() const { return preparedSQL_; }
  const QStringList& returnValues() const { return returnValues_; }
  // ReturnSQL as a report shows it, each card value masked where it stands;
  // empty for a record without secret columns.
  const QString& shownSQL() const { return shownSQL_; }

 protected:
  DocRecord(const DocLayout& layout, const platform::Dialect& dialect);

  // Every text empty, every number 0, the family "DOC", ReturnSQL empty.
  void resetColumns();
  bool blank(const QString& column) const { return text(column).trimmed().isEmpty(); }
  QString fail(const QString& code, const QString& message);
  void setAt(std::size_t column, const QVariant& value);
  // Builds the INSERT into the table into ReturnSQL and answers "0".
  QString build(const QString& table);

  const DocLayout& layout_;
  const platform::Dialect& dialect_;
  std::vector<QVariant> values_;
  QString docTable_;
  QString errorCode_, errorMessage_;
  QString returnSQL_;
  QString preparedSQL_;
  QStringList returnValues_;
  QString shownSQL_;

 private:
  int column(const QString& name) const;
};

class TDocHeader : public DocRecord {
 public:
  // Keeps the connection (not owned) for the duplicate check; its dialect
  // quotes the statement. Call Prepare next.
  explicit TDocHeader(platform::Database& database);
  // The same with the statement quoted by another dialect than the
  // connection's (to see the SQL Server form without a SQL Server).
  TDocHeader(platform::Database& database, const platform::Dialect& dialect);

  // Every column to its default: Version "0.0.0.0", ExportDoc "N", other texts
  // empty, numbers 0; DocTable "DOC"; CheckDuplicate "Y"; ReturnSQL empty.
  void Prepare();
  // Validates, runs the duplicate check when CheckDuplicate is "Y" (for the
  // family "DOC": is the document already in DOCHeader on the connection?),
  // and builds the statement. "0", or the code, " - " and the message.
  QString GenerateSQL();

  QString CheckDuplicate() const { return checkDups_; }
  void setCheckDuplicate(const QString& value) { checkDups_ = value; }

 private:
  platform::Database& database_;
  QString checkDups_;
};

// The header's duplicate check: a DOCHeader row of that company, branch, type
// and number. It reads committed rows only: an uncommitted row that may yet be
// rolled back must not refuse the document.
QString DocHeaderDuplicateQuery(const platform::Dialect& d, const QString& co,
                                const QString& branch, const QString& type, const QString& docNo);

class TDocDetails : public DocRecord {
 public:
  explicit TDocDetails(const platform::Dialect& dialect);
  // Every column to its default: DispatchItem "N", other texts empty, numbers
  // 0; DocTable "DOC"; ReturnSQL empty. One record may serve every line.
  void Prepare();
  QString GenerateSQL();
};

class TDocPayments : public DocRecord {
 public:
  explicit TDocPayments(const platform::Dialect& dialect);
  // Every text empty, every number 0; DocTable "DOC"; ReturnSQL empty.
  void Prepare();
  // Runs every check and reports the last that fails; a blank TranDate
  // becomes today's date either way.
  QString GenerateSQL();
  // The non-blank card data of the payment.
  QStringList cardData() const;
};

}  // namespace upload
