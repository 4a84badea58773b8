// The debtor requests. See DebtorRequests.h.
#include "upload/DebtorRequests.h"

#include <QSqlField>
#include <algorithm>

#include "core/DataModules.h"
#include "core/Globals.h"
#include "platform/Database.h"
#include "rows/LocalBatch.h"
#include "rows/SqlBuilders.h"
#include "schema/Catalogue.h"
#include "upload/LocalRequests.h"

namespace upload {
namespace {

using rows::ConvertValue;
using rows::ValueKind;

const core::SvrTrigRec& Trigger() { return core::G().CurrentLocalTrig; }
platform::Database& HeadOffice() { return core::gData.Korvane; }
const platform::Dialect& LocalDialect() { return core::tData.KorvaneTILL.dialect(); }

QString Latin1(std::string_view s) { return QString::fromLatin1(s.data(), qsizetype(s.size())); }

// Reads the rows of a request; false with LastError when the read fails or
// finds nothing.
bool ReadRows(const QString& sql, const QString& table, const QString& notFound,
              platform::Rows* rows) {
  QString error;
  if (!HeadOffice().query(sql, rows, &error)) {
    core::G().LastError = u"SQL Error reading : "_qs + table + u" :-\r"_qs + error;
    return false;
  }
  if (rows->empty()) core::G().LastError = notFound;
  return !rows->empty();
}

// The statements that write one row, the values among them that stand in
// secret columns, and the statements as a report shows them (each secret
// value masked where it stands; none when the row holds no secret).
struct RowWrite {
  QStringList statements;
  QStringList secrets{};
  QStringList shown{};
};

// Runs the statements of every row in one local transaction; the secret values
// are hidden in whatever a failure reports.
bool WriteRows(const platform::Rows& rows,
               const std::function<RowWrite(const platform::Row&)>& write) {
  rows::LocalBatch batch;
  for (const platform::Row& row : rows) {
    const RowWrite w = write(row);
    for (const QString& secret : w.secrets) batch.hide(secret);
    if (!batch.add(w.statements, w.shown.isEmpty() ? w.statements : w.shown)) return false;
  }
  return batch.commit();
}

QString Float(const platform::Row& row, const QString& column) {
  return ConvertValue(row.value(column), ValueKind::Float);
}

// Credit limit --------------------------------------------------------------

// The debtor's key: the trigger's company and account under the debtor share
// branch, where every debtor table of the till lives. The head office is read
// by it, the local row matched by it and a new debtor written with it.
Terms DebtorKey(const core::SvrTrigRec& t) {
  return {{u"CO"_qs, t.CO},
          {u"Branch"_qs, core::G().TillContext.DebtorShareBranch},
          {u"Account"_qs, t.Account}};
}

RowWrite CreditLimitUpsert(const platform::Dialect& d, const core::SvrTrigRec& t,
                           const platform::Row& row) {
  const QString setItems = u"[CreditLimit] = "_qs + d.quote(Float(row, u"CreditLimit"_qs)) +
                           u", [TempCRLimit] = "_qs + d.quote(Float(row, u"TempCRLimit"_qs)) +
                           u", [TempCRLimitDate] = "_qs + d.quote(row.text(u"TempCRLimitDate"_qs));
  const schema::TableDef& table = *schema::FindTable("DEBMaster");
  const Terms key = DebtorKey(t);
  const QStringList columns = DebtorInsertColumns();
  QStringList values;
  for (const QString& column : columns) {
    if (column == u"CO"_qs) values.append(key[0].second);
    else if (column == u"Branch"_qs) values.append(key[1].second);
    else if (column == u"Account"_qs) values.append(key[2].second);
    else if (column == u"Notepad"_qs) values.append(QString());
    else {
      const auto def = std::find_if(table.columns.begin(), table.columns.end(), [&](const auto& c) {
        return Latin1(c.name) == column;
      });
      values.append(ConvertValue(row.value(column), rows::KindOfDeclaration(def->kind)));
    }
  }
  const rows::InsertBuilder insert(u"DEBMaster"_qs, columns, d);
  const QString where = TermsText(key, d);
  return {UpsertRow(d, u"DEBMaster"_qs, where, setItems, columns, values),
          insert.secretValues(values),
          UpsertRow(d, u"DEBMaster"_qs, where, setItems, columns, insert.shownValues(values))};
}

QString CreditLimitRead(const platform::Dialect& d, const core::SvrTrigRec& t) {
  return HeadOfficeRead(d, u"DEBMaster"_qs, DebtorKey(t));
}

// Balance -------------------------------------------------------------------

// The balance's key: the trigger's company and account, the debtor share
// branch and the current period. The head office is read by it, the local row
// matched by it and a new row written with it, so a second request of the
// same period finds the row the first one wrote.
Terms BalanceKey(const core::SvrTrigRec& t) {
  const core::TillContextRec& tc = core::G().TillContext;
  return {{u"CO"_qs, t.CO},
          {u"Branch"_qs, tc.DebtorShareBranch},
          {u"Account"_qs, t.Account},
          {u"AP"_qs, QString::number(tc.AP)}};
}

const QStringList kBuckets{u"DCurr"_qs, u"D030"_qs, u"D060"_qs, u"D090"_qs, u"D120"_qs,
                           u"D150"_qs,  u"D180"_qs, u"Dover"_qs, u"PDC"_qs};

RowWrite BalanceUpsert(const platform::Dialect& d, const core::SvrTrigRec& t,
                       const platform::Row& row) {
  const Terms key = BalanceKey(t);
  QStringList setItems, bucketValues;
  for (const QString& bucket : kBuckets) {
    bucketValues.append(Float(row, bucket));
    setItems.append(u'[' + bucket + u"] = "_qs + d.quote(bucketValues.back()));
  }
  const QStringList columns = QStringList{u"CO"_qs, u"Branch"_qs, u"DebtorType"_qs, u"Account"_qs,
                                          u"AP"_qs} + kBuckets + kAuditColumns;
  const QStringList values = QStringList{key[0].second, key[1].second, row.text(u"DebtorType"_qs),
                                         key[2].second, key[3].second} +
                             bucketValues + AuditFields();
  return {UpsertRow(d, u"DEBBalance"_qs, TermsText(key, d),
                    setItems.join(u',') + u',' + core::AuditSetClause(d), columns, values)};
}

QString BalanceRead(const platform::Dialect& d, const core::SvrTrigRec& t) {
  return HeadOfficeRead(d, u"DEBBalance"_qs, BalanceKey(t));
}

}  // namespace

QStringList DebtorInsertColumns() {
  QStringList columns;
  for (const schema::ColumnDef& c : schema::FindTable("DEBMaster")->columns) {
    const QString name = Latin1(c.name);
    if (name == u"CityCode"_qs || name == u"CostPlusCode"_qs) continue;
    if (name == u"LicenseExpAction"_qs) columns.append(u"CostPlusCode"_qs);
    columns.append(name);
  }
  return columns;
}

bool systs_LOCAL_DEBCreditLimit() {
  const core::SvrTrigRec t = Trigger();
  platform::Rows rows;
  const QString notFound = u"Debtors Master Record NOT FOUND : ["_qs + t.CO + u"] - "_qs +
                           DebtorKey(t)[1].second + u" : "_qs + t.Account;
  return RunLocalRequest(
      u"Debtors : Account Credit Limit Request..."_qs,
      u"Debtors : Account Credit Limit Request...DONE"_qs,
      [&] {
        return ReadRows(CreditLimitRead(HeadOffice().dialect(), t), u"DEBMaster"_qs, notFound,
                        &rows);
      },
      [&] {
        return WriteRows(rows, [&](const platform::Row& row) {
          return CreditLimitUpsert(LocalDialect(), t, row);
        });
      });
}

bool systs_LOCAL_DEBBalance() {
  const core::SvrTrigRec t = Trigger();
  const Terms key = BalanceKey(t);
  platform::Rows rows;
  const QString notFound = u"Debtors Balance Record NOT FOUND : ["_qs + t.CO + u"] - "_qs +
                           key[1].second + u" : "_qs + t.Account + u" ["_qs + key[3].second +
                           u"]"_qs;
  return RunLocalRequest(
      u"Debtors : Account Balance Request..."_qs, u"Debtors : Account Balance Request...DONE"_qs,
      [&] {
        return ReadRows(BalanceRead(HeadOffice().dialect(), t), u"DEBBalance"_qs, notFound,
                        &rows);
      },
      [&] {
        return WriteRows(
            rows, [&](const platform::Row& row) { return BalanceUpsert(LocalDialect(), t, row); });
      });
}

core::DispatchTable DebtorRequestDispatch() {
  using core::Exact;
  static const core::DispatchEntry entries[] = {
      Exact({u"DEBBAL"_qs}, systs_LOCAL_DEBBalance),
      Exact({u"DEBCRL"_qs}, systs_LOCAL_DEBCreditLimit),
  };
  return entries;
}

QStringList DebtorRequestStatementShapes(const platform::Dialect& d) {
  QSqlRecord columns;
  for (const schema::TableDef* table : {schema::FindTable("DEBMaster"), schema::FindTable("DEBBalance")})
    for (const schema::ColumnDef& c : table->columns)
      if (columns.indexOf(Latin1(c.name)) < 0)
        columns.append(QSqlField(Latin1(c.name), QMetaType(QMetaType::QString)));
  QVariantList values(columns.count(), u"O'Brien"_qs);
  for (int i = 0; i < columns.count(); ++i)
    if (kBuckets.contains(columns.fieldName(i)) || columns.fieldName(i).contains(u"Limit"_qs))
      values[i] = 1500.5;
  const platform::Row row(columns, values);
  const core::SvrTrigRec& t = Trigger();
  QStringList shapes{CreditLimitRead(d, t), BalanceRead(d, t)};
  shapes += CreditLimitUpsert(d, t, row).statements;
  shapes += BalanceUpsert(d, t, row).statements;
  return shapes;
}

}  // namespace upload
