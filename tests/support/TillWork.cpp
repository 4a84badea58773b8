// A till's own work. See TillWork.h.
#include "support/TillWork.h"

#include "rows/SqlBuilders.h"
#include "schema/Catalogue.h"

namespace testsupport {
namespace {

// Catalogue names arrive as string views, which need not end in a null, so the length is passed
// explicitly.
QString Latin1(std::string_view s) { return QString::fromLatin1(s.data(), qsizetype(s.size())); }

}  // namespace

Values Plus(Values values, const Values& more) {
  values.insert(values.end(), more.begin(), more.end());
  return values;
}

// Builds the filler first and appends `given` after it. An unknown table name dereferences the
// null that FindTable may return, so callers pass catalogue tables only.
Values Filled(const QString& table, const Values& given) {
  Values values;
  // Position counted from 1, so the third column gets "3" if int and "3.5" if float.
  int n = 0;
  for (const schema::ColumnDef& c : schema::FindTable(table.toStdString())->columns) {
    ++n;
    const QString name = Latin1(c.name);
    switch (rows::KindOfDeclaration(c.kind)) {
      case rows::ValueKind::Text: {
        // A non-positive width leaves the whole name; a width of 5 turns "Description" into
        // "Descr".
        const int width = schema::DeclaredWidth(c.kind);
        values.emplace_back(name, width > 0 ? name.left(width) : name);
        break;
      }
      case rows::ValueKind::Int:
        values.emplace_back(name, QString::number(n));
        break;
      case rows::ValueKind::Float:
        values.emplace_back(name, QString::number(n) + u".5"_qs);
        break;
    }
  }
  return Plus(values, given);
}

// Header, lines and payments share the same six key values, so every row belongs to the one
// document. Unlike the other helpers, these rows are not Filled: only the listed columns get
// values.
void AddDocument(platform::Database& db, const Doc& doc) {
  const Values keys{{u"CO"_qs, u"01"_qs},         {u"Branch"_qs, doc.branch},
                    {u"TxTp"_qs, doc.type},       {u"DocNo"_qs, doc.number},
                    {u"Account"_qs, doc.account}, {u"TillNo"_qs, u"T1"_qs}};
  InsertRow(db, u"DOCHeader"_qs,
            Plus(keys, Plus({{u"SourceBranch"_qs, doc.sourceBranch}, {u"TotalIncl"_qs, u"115.5"_qs}},
                            doc.header)));
  // Lines are numbered from 1 with stock codes S1, S2, …; a count of 0 writes no rows of that
  // kind. For example, the defaults write one payment, and two payments of 57.75 add up to the
  // header's 115.5.
  for (int i = 1; i <= doc.lines; ++i)
    InsertRow(db, u"DOCDetails"_qs,
              Plus(keys, Plus({{u"LineNo"_qs, QString::number(i)},
                               {u"StockCode"_qs, u"S%1"_qs.arg(i)},
                               {u"Quantity"_qs, u"1.5"_qs},
                               {u"DispatchItem"_qs, u"Y"_qs}},
                              doc.line)));
  for (int i = 1; i <= doc.payments; ++i)
    InsertRow(db, u"DOCPayments"_qs,
              Plus(keys, Plus({{u"LineNo"_qs, QString::number(i)},
                               {u"PayCode"_qs, u"0%1"_qs.arg(i)},
                               {u"Amount"_qs, u"57.75"_qs}},
                              doc.payment)));
}

void AddHistory(platform::Database& db, const QString& cashUpNo, const Values& more) {
  // The caller's `more` follows the fixed keys, and both follow the filler.
  InsertRow(db, u"POSTillHistory"_qs,
            Filled(u"POSTillHistory"_qs,
                   Plus({{u"CO"_qs, u"01"_qs}, {u"Branch"_qs, u"001"_qs}, {u"TillNo"_qs, u"3"_qs},
                         {u"CashUpNo"_qs, cashUpNo}, {u"CashUpDate"_qs, u"2025/07/04"_qs}},
                        more)));
}

void AddPickup(platform::Database& db, const Values& values) {
  InsertRow(db, u"POSTillPickUps"_qs,
            Filled(u"POSTillPickUps"_qs,
                   Plus({{u"CO"_qs, u"01"_qs}, {u"Branch"_qs, u"001"_qs}}, values)));
}

void AddPayout(platform::Database& db, const QString& type, const QString& docNo,
               const Values& more) {
  const Values v{{u"CO"_qs, u"01"_qs},       {u"Branch"_qs, u"001"_qs},
                 {u"TillNo"_qs, u"3"_qs},    {u"TxTp"_qs, type},
                 {u"DocNo"_qs, docNo},       {u"PayDate"_qs, u"2025/07/05"_qs},
                 {u"DTODate"_qs, u"2025/07/05"_qs}, {u"DTOTime"_qs, u"09:15:00"_qs}};
  InsertRow(db, u"POSPayOuts"_qs, Filled(u"POSPayOuts"_qs, Plus(v, more)));
}

void AddVoids(platform::Database& db, const QString& type, const QString& docNo, int lines,
              const QString& tag) {
  const Values keys{{u"CO"_qs, u"01"_qs}, {u"Branch"_qs, u"001"_qs}, {u"TxTp"_qs, type},
                    {u"DocNo"_qs, docNo}, {u"TillNo"_qs, u"3"_qs}};
  InsertRow(db, u"POSVoidsHdr"_qs,
            Filled(u"POSVoidsHdr"_qs,
                   Plus(keys, {{u"Account"_qs, tag}, {u"TotalIncl"_qs, u"34.5"_qs}})));
  for (int i = 1; i <= lines; ++i)
    InsertRow(db, u"POSVoidsDet"_qs,
              Filled(u"POSVoidsDet"_qs,
                     Plus(keys, {{u"StockCode"_qs, tag + QString::number(i)},
                                 {u"Quantity"_qs, QString::number(i) + u".25"_qs}})));
}

void AddVoucher(platform::Database& db, const QString& voucherNo, const Values& more) {
  // The voucher carries company 01 and an amount of 250.25 before `more`.
  InsertRow(db, u"POSVouchers"_qs,
            Filled(u"POSVouchers"_qs, Plus({{u"CO"_qs, u"01"_qs}, {u"VoucherNo"_qs, voucherNo},
                                            {u"Amount"_qs, u"250.25"_qs}},
                                           more)));
}

}  // namespace testsupport
