// The building blocks of every statement that moves rows between the two
// databases: where a value comes from, how a copied value becomes SQL text,
// and the INSERT, key-term and upsert builders. The refresh engine, the
// hand-written refreshes and the uploads are all made of these.
//
// Invariants: every value ends up quoted by the dialect of the connection that
// runs the statement (numbers too, after conversion), or bound as that same
// text to a prepared INSERT, so both forms store the same value; a NULL becomes
// "" in a text column and 0 in a numeric one; floats go through the one float
// converter (core::FloatToText); column and table names come from the program,
// never from data.
#pragma once

#include <QString>
#include <QStringList>
#include <QVariant>
#include <functional>
#include <string_view>
#include <vector>

#include "core/Globals.h"
#include "platform/Dialect.h"

namespace rows {

// How a local column's value is written.
enum class ValueKind { Text, Int, Float };

// The kind of a catalogue column declaration ("int", "float DEFAULT 0",
// "nvarchar(10)", ...): int and float columns are numeric, everything else text.
ValueKind KindOfDeclaration(std::string_view declaration);

// A copied value as unquoted text: text unchanged and untrimmed, an int as its
// decimal digits, a float as general decimal text; NULL gives "" or "0"; a
// date or time in the program's formats (platform::ValueAsText), or DbError.
QString ConvertValue(const QVariant& value, ValueKind kind);

// Where a key term or a column takes its value from.
struct Value {
  enum class From { Context, Trigger, TriggerNumber, Literal, Row };
  From from = From::Literal;
  QString core::TillContextRec::*context = nullptr;
  QString core::SvrTrigRec::*trigger = nullptr;
  QString text;  // the literal, or the head-office column for From::Row
};

inline Value FromContext(QString core::TillContextRec::*field) {
  return {Value::From::Context, field, nullptr, {}};
}
inline Value FromTrigger(QString core::SvrTrigRec::*field) {
  return {Value::From::Trigger, nullptr, field, {}};
}
// A field of the trigger row that a numeric column is compared with: written as
// the whole number it holds, so no other text reaches the column.
// CheckTriggerNumbers tells first whether it holds one.
inline Value FromTriggerNumber(QString core::SvrTrigRec::*field) {
  return {Value::From::TriggerNumber, nullptr, field, {}};
}
inline Value Literal(const QString& text) { return {Value::From::Literal, nullptr, nullptr, text}; }
inline Value FromRow(const QString& column) { return {Value::From::Row, nullptr, nullptr, column}; }

// The text of a Context, Trigger, TriggerNumber or Literal value. A Row value
// is read from the row being written (RowWriter); here it throws
// platform::DbError, as does a TriggerNumber field that holds no whole number.
QString ValueText(const Value& value);

// One "column = value" condition.
struct KeyTerm {
  QString column;
  Value value;
};

// Whether every term that takes a whole number from the trigger row holds one.
// False at the first that does not, with LastError "Invalid {column} (not a
// whole number): [text]": a handler checks its terms before it reads or
// deletes anything, so such a row fails alike on every backend.
bool CheckTriggerNumbers(const std::vector<KeyTerm>& terms);

// "CO = N'01' AND Branch = N'001'": the terms joined with AND, values quoted.
QString KeyTermsText(const std::vector<KeyTerm>& terms, const platform::Dialect& dialect);

// "[ModCode], [TxTp], ..." from bare column names, each quoted by the dialect.
QString ColumnListText(const QStringList& columns, const platform::Dialect& dialect);

// "INSERT INTO {table} ( {column list} ) VALUES ( ": the part of an INSERT that
// every row of one table shares.
QString InsertHead(const QString& table, const QStringList& columns,
                   const platform::Dialect& dialect);

// The INSERT of one row: the head followed by the quoted values, separated by
// "," without blanks, and ")".
QString InsertStatement(const QString& insertHead, const QStringList& quotedValues);

// The INSERT of one table and column list in the two forms a batch runs: the
// text of one row (or of several) with its values quoted by the dialect, and
// the prepared form with a "?" for each column, to which the same converted
// values of one row are bound. Both are built from one head, so they name the
// same columns in one order.
//
// Everywhere below `values` holds the converted, unquoted values of one row,
// or of several rows one after another (a multiple of the column count).
class InsertBuilder {
 public:
  // What one INSERT of several rows carries at most: SQL Server takes at most
  // 1,000 rows in one VALUES list (the values go as literals, so its limit of
  // 2,100 parameters is never met), and the text stops growing at about 256k
  // characters, so a statement of wide rows stays a modest request.
  static constexpr int kMaxRows = 1000;
  static constexpr qsizetype kMaxTextChars = 256 * 1024;

  InsertBuilder(const QString& table, const QStringList& columns,
                const platform::Dialect& dialect);

  // The INSERT of the rows of `values` in one statement, "VALUES ( ...),(
  // ...)". The column at `binaryColumn` (when >= 0) gets the empty value of a
  // binary column, '' without the N prefix: SQL Server converts a varchar
  // literal to image, never an nvarchar one. Throws platform::DbError when
  // `values` are not one or more whole rows.
  QString text(const QStringList& values, int binaryColumn = -1) const;
  // About how many characters one row of `values` adds to text().
  static qsizetype RowTextChars(const QStringList& values);
  // The INSERT of one row with placeholders.
  const QString& prepared() const { return prepared_; }

  // Whether any of the columns is secret (schema::IsSecretColumn).
  bool hasSecrets() const { return !secret_.empty(); }
  // The values of the secret columns (schema::IsSecretColumn) among `values`,
  // blanks left out: what no report of the write may show.
  QStringList secretValues(const QStringList& values) const;
  // The values as a report shows them: each secret value masked where it
  // stands, every other value as it is.
  QStringList shownValues(const QStringList& values) const;
  // The INSERT as a report shows it: text() of shownValues().
  QString shownText(const QStringList& values) const;

 private:
  bool isSecret(qsizetype value) const;

  const platform::Dialect* dialect_;
  qsizetype columns_;
  QString head_;  // up to "VALUES "
  QString prepared_;
  std::vector<qsizetype> secret_;  // positions of the secret columns
};

// Gathers the rows of one table into the groups of a multi-row INSERT, each
// within InsertBuilder::kMaxRows rows and about InsertBuilder::kMaxTextChars
// characters of text (a row wider than that goes alone), and hands each group
// on, its values one row after another, as it fills.
class InsertGroups {
 public:
  // `send` takes the values of one group; false when it failed.
  explicit InsertGroups(std::function<bool(const QStringList& values)> send);
  // Adds the values of one row, sending the rows gathered first when the row
  // would take them past either limit. False when a send failed.
  [[nodiscard]] bool add(const QStringList& values);
  // Sends the rows gathered, if any: the last group. False when the send failed.
  [[nodiscard]] bool finish();

 private:
  std::function<bool(const QStringList& values)> send_;
  QStringList values_;
  qsizetype rows_ = 0, chars_ = 0;
};

// The upsert of one row through the dialect: update the row that `where` finds,
// insert it when there is none. A found row takes the columns of `updateColumns`
// in their order, or every column when it is empty. One statement on SQL
// Server, whose existence check reads WITH (NOLOCK); two on SQLite, which the
// caller runs in one transaction.
QStringList UpsertStatements(const platform::Dialect& dialect, const QString& table,
                             const QString& where, const QStringList& columns,
                             const QStringList& quotedValues,
                             const QStringList& updateColumns = {});

// Fills the {name} placeholders of a text from name/value pairs in one pass, so
// a filled-in value is never scanned again. Unknown placeholders stay as they are.
QString FillText(const QString& text, const std::vector<std::pair<QString, QString>>& values);

}  // namespace rows
