// The document import requests. See DocumentImports.h.
#include "upload/DocumentImports.h"

#include <QSqlField>
#include <map>

#include "core/DataModules.h"
#include "core/Dialogs.h"
#include "core/TillContext.h"
#include "platform/Database.h"
#include "rows/LocalBatch.h"
#include "upload/LocalRequests.h"

namespace upload {
namespace {

using Kind = ImportSource::Kind;

const QString kHeaderTable = u"ImportHeader"_qs;
const QString kLinesTable = u"ImportDetails"_qs;

enum class Family { OrderOrQuote, JobCard, Invoice };

// One kind of document: where it is read, how it is written, what a miss says.
struct DocumentKind {
  Family family;
  QString routine;                   // the reader, named in the error dialog
  QString headerSource, linesSource;  // head-office tables, as the dialog names them
  QString notFound, noLines;         // followed by the document number
  const ImportMapping ImportMappings::*header;
  const ImportMapping ImportMappings::*lines;
  bool linesFirst;                   // job cards: the header carries the lines' sums
  bool priceCode;                    // job cards: the lines carry the branch price code
};

const DocumentKind kQuote{Family::OrderOrQuote,
                          u"sysid_Local_Import_Quote"_qs,
                          u"ORDHeader"_qs,
                          u"ORDDetails"_qs,
                          u"Quote NOT FOUND : "_qs,
                          u"No Detail Lines for Quote : "_qs,
                          &ImportMappings::orderHeader,
                          &ImportMappings::orderLines,
                          false,
                          false};
const DocumentKind kJobCard{Family::JobCard,
                            u"sysid_Local_Import_JobCard"_qs,
                            u"WKSOrdHdr"_qs,
                            u"WKSOrdDetl"_qs,
                            u"Job Card NOT FOUND : "_qs,
                            u"No Detail Lines for JobCard : "_qs,
                            &ImportMappings::jobCardHeader,
                            &ImportMappings::jobCardLines,
                            true,
                            true};
const DocumentKind kInvoice{Family::Invoice,
                            u"sysid_Local_Import_Invoice"_qs,
                            u"DOCHeader"_qs,
                            u"DOCDetails"_qs,
                            u"Invoice NOT FOUND : "_qs,
                            u"No Detail Lines for Invoice : "_qs,
                            &ImportMappings::invoiceHeader,
                            &ImportMappings::invoiceLines,
                            false,
                            false};

const core::SvrTrigRec& Trigger() { return core::G().CurrentLocalTrig; }
const core::TillContextRec& Context() { return core::G().TillContext; }
platform::Database& HeadOffice() { return core::gData.Korvane; }

// The head-office type an order or quote import asks for.
QString OrderType() {
  return Trigger().TxTp.trimmed() == u"IMPQOT"_qs ? u"DEBQOT"_qs : u"DEBSOR"_qs;
}

// The types that a local copy of the document can carry.
QStringList CopyTypes(const DocumentKind& kind) {
  switch (kind.family) {
    case Family::JobCard:
      return {u"WKSJOB"_qs};
    case Family::Invoice:
      return {u"POSCSH"_qs, u"POSASL"_qs};
    case Family::OrderOrQuote:
      break;
  }
  return {OrderType()};
}

QString Lines(const QStringList& lines) { return lines.join(u"\r\n"_qs); }

// The read of a header, or of the lines of an order, quote or invoice (the
// same terms on the lines table).
QString DocumentRead(const DocumentKind& kind, const QString& table, const platform::Dialect& d) {
  const core::TillContextRec& tc = Context();
  const QString docNo = Trigger().DocNo;
  switch (kind.family) {
    case Family::JobCard:
      return HeadOfficeRead(d, table,
                            {{u"CO"_qs, tc.CO}, {u"Branch"_qs, tc.Branch}, {u"WKSNo"_qs, docNo}});
    case Family::Invoice:
      return Lines({u"SELECT * FROM "_qs + table + d.nolock(),
                    u"WHERE [CO] = "_qs + d.quote(tc.CO),
                    u"AND [SourceBranch] = "_qs + d.quote(tc.Branch),
                    u"AND [TxTp] IN ( "_qs + d.quote(u"POSCSH"_qs) + u", "_qs +
                        d.quote(u"POSASL"_qs) + u')',
                    u"AND [DocNo] = "_qs + d.quote(docNo)});
    case Family::OrderOrQuote:
      break;
  }
  return HeadOfficeRead(d, table,
                        {{u"CO"_qs, tc.CO},
                         {u"SourceBranch"_qs, tc.Branch},
                         {u"TxTp"_qs, OrderType()},
                         {u"DocNo"_qs, docNo}});
}

QString HeaderRead(const DocumentKind& kind, const platform::Dialect& d) {
  return DocumentRead(kind, kind.headerSource, d);
}

// A job card's lines come with the columns of their stock item in the stock
// share branch; a line without one is not read.
QString LinesRead(const DocumentKind& kind, const platform::Dialect& d) {
  if (kind.family != Family::JobCard) return DocumentRead(kind, kind.linesSource, d);
  const core::TillContextRec& tc = Context();
  return Lines({u"SELECT T0.*, T1.DeptCode, T1.SubDept, T1.Units, T1.Weight, T1.StockType, "
                "T1.PackSize, T1.SerialTrack, T1.Barcode, T1.AvgCostExcl, T1.AvgCostIncl, "
                "T1.Variant, T1.RebateAvgExcl, T1.RebateLastExcl"_qs,
                u"FROM WKSOrdDetl T0"_qs + d.nolock(),
                u"INNER JOIN STKMaster T1"_qs + d.nolock() +
                    u" ON T1.CO = T0.CO AND T1.Branch = "_qs + d.quote(tc.StockShareBranch) +
                    u" AND T1.StockCode = T0.StockCode AND T1.LinkCode = T0.LinkCode"_qs,
                u"WHERE T0.CO = "_qs + d.quote(tc.CO) + u" AND T0.Branch = "_qs +
                    d.quote(tc.Branch) + u" AND T0.WKSNo = "_qs + d.quote(Trigger().DocNo),
                u"ORDER BY T0.[LineNo]"_qs});
}

// The rows a writer works on: the header, the lines, and what the lines give.
struct Document {
  platform::Row header;
  platform::Rows lines;
  std::map<QString, double> sums;  // LineSum columns over the lines read
  QString priceCode;
};

// Reports a failed read as the readers always have: "SQL Error" in LastError
// and the error dialog with the table and the server's text (a log line when
// the read met a passing fault).
bool ReadFailed(const DocumentKind& kind, const QString& table, const QString& error) {
  core::ShowDatabaseError(HeadOffice(), u"999999"_qs,
                          u"SQL Error on Table: "_qs + table + u" :-\r"_qs + error, u"DataKVN"_qs,
                          kind.routine);
  core::G().LastError = u"SQL Error"_qs;
  return false;
}

bool ReadDocument(const DocumentKind& kind, Document* doc) {
  const platform::Dialect& d = HeadOffice().dialect();
  const QString docNo = Trigger().DocNo;
  QString error;
  bool found = false;
  if (!HeadOffice().queryFirst(HeaderRead(kind, d), &doc->header, &found, &error))
    return ReadFailed(kind, kind.headerSource, error);
  if (!found) {
    core::G().LastError = kind.notFound + docNo;
    return false;
  }
  if (!HeadOffice().query(LinesRead(kind, d), &doc->lines, &error))
    return ReadFailed(kind, kind.linesSource, error);
  if (doc->lines.empty()) {
    core::G().LastError = kind.noLines + docNo;
    return false;
  }
  return true;
}

// The value of a field from its source row.
QVariant FieldValue(const ImportField& field, const platform::Row& row, const Document& doc) {
  const ImportSource& s = field.source;
  const QString& name = s.name.isEmpty() ? field.column : s.name;
  switch (s.kind) {
    case Kind::Column:
      if (s.prefix.isEmpty()) return row.value(name);
      return s.prefix + row.text(name);
    case Kind::Stock: {
      // The stock columns follow the line's own, which may share a name.
      const QSqlRecord& columns = row.columns();
      for (int i = columns.count() - 1; i >= 0; --i)
        if (columns.fieldName(i).compare(name, Qt::CaseInsensitive) == 0) return row.at(i);
      return row.value(name);  // throws: the read lacks the column
    }
    case Kind::Context:
      return Context().*s.context;
    case Kind::Period:
      return Context().AP;
    case Kind::Text:
      return s.name;
    case Kind::Today:
      return core::GetDateStr(0);
    case Kind::Now:
      return core::GetTimeStr();
    case Kind::LineSum: {
      const auto sum = doc.sums.find(name);
      return sum == doc.sums.end() ? 0.0 : sum->second;
    }
    case Kind::PriceCode:
      return doc.priceCode;
  }
  return {};
}

// The converted values of one row, in the order of `fields`.
QStringList RowValues(const std::vector<ImportField>& fields, const platform::Row& row,
                      const Document& doc) {
  QStringList values;
  values.reserve(qsizetype(fields.size()));
  for (const ImportField& field : fields)
    values.append(rows::ConvertValue(FieldValue(field, row, doc), field.kind));
  return values;
}

QStringList ColumnsOf(const std::vector<ImportField>& fields) {
  QStringList columns;
  for (const ImportField& f : fields) columns.append(f.column);
  return columns;
}

// The removal of every earlier local copy of the document: under the own
// company and branch, and under each company and branch that the new copy is
// written with, so that importing a document again never leaves two copies.
QStringList RemoveEarlierCopy(const DocumentKind& kind, const platform::Dialect& d,
                              const std::vector<std::pair<QString, QString>>& owners) {
  const QStringList types = CopyTypes(kind);
  QString typeTerm;
  if (types.size() == 1) {
    typeTerm = u"[TxTp] = "_qs + d.quote(types.first());
  } else {
    QStringList quoted;
    for (const QString& t : types) quoted.append(d.quote(t));
    typeTerm = u"[TxTp] IN( "_qs + quoted.join(u',') + u')';
  }
  const QString docTerm = u" AND [DocNo] = "_qs + d.quote(Trigger().DocNo);
  QStringList statements;
  for (const auto& [co, branch] : owners) {
    const QString owner = u"WHERE [CO] = "_qs + d.quote(co) + u" AND [Branch] ="_qs + d.quote(branch);
    statements += u"DELETE FROM ImportHeader "_qs + owner + u" AND [TxTp] = "_qs +
                  d.quote(Trigger().TxTp) + docTerm;
    statements += u"DELETE FROM ImportHeader "_qs + owner + u" AND "_qs + typeTerm + docTerm;
    statements += u"DELETE FROM ImportDetails "_qs + owner + u" AND "_qs + typeTerm + docTerm;
  }
  return statements;
}

// The company and branch pairs a copy is written under, the own one first.
std::vector<std::pair<QString, QString>> Owners(const std::vector<ImportField>& headerFields,
                                                const QStringList& headerValues,
                                                const std::vector<ImportField>& lineFields,
                                                const std::vector<QStringList>& lineValues) {
  std::vector<std::pair<QString, QString>> owners{{Context().CO, Context().Branch}};
  const auto add = [&](const std::vector<ImportField>& fields, const QStringList& values) {
    qsizetype co = -1, branch = -1;
    for (size_t i = 0; i < fields.size(); ++i) {
      if (fields[i].column == u"CO"_qs) co = qsizetype(i);
      if (fields[i].column == u"Branch"_qs) branch = qsizetype(i);
    }
    const std::pair<QString, QString> owner{values.value(co), values.value(branch)};
    if (std::find(owners.begin(), owners.end(), owner) == owners.end()) owners.push_back(owner);
  };
  add(headerFields, headerValues);
  for (const QStringList& values : lineValues) add(lineFields, values);
  return owners;
}

// The statements of one import: the removal, then the inserts, as text; or run
// in `batch` (prepared where the local connection prepares) when given.
bool WriteDocument(const DocumentKind& kind, const Document& doc, const platform::Dialect& d,
                   rows::LocalBatch* batch, QStringList* texts) {
  const ImportMappings& mappings = DocumentImportMappings();
  const std::vector<ImportField> headerFields = ResolveMapping(mappings.*kind.header);
  const std::vector<ImportField> lineFields = ResolveMapping(mappings.*kind.lines);
  const QStringList headerValues = RowValues(headerFields, doc.header, doc);
  std::vector<QStringList> lineValues;
  for (const platform::Row& line : doc.lines) lineValues.push_back(RowValues(lineFields, line, doc));

  const rows::InsertBuilder headerInsert(kHeaderTable, ColumnsOf(headerFields), d);
  const rows::InsertBuilder lineInsert(kLinesTable, ColumnsOf(lineFields), d);
  const auto run = [&](const QString& statement) {
    if (texts) texts->append(statement);
    return !batch || batch->add(statement);
  };
  const auto insert = [&](const rows::InsertBuilder& builder, const QStringList& values) {
    if (texts) texts->append(builder.text(values));
    return !batch || batch->addInsert(builder, values);
  };
  for (const QString& statement :
       RemoveEarlierCopy(kind, d, Owners(headerFields, headerValues, lineFields, lineValues)))
    if (!run(statement)) return false;
  if (!kind.linesFirst && !insert(headerInsert, headerValues)) return false;
  for (const QStringList& values : lineValues)
    if (!insert(lineInsert, values)) return false;
  if (kind.linesFirst && !insert(headerInsert, headerValues)) return false;
  return !batch || batch->commit();
}

void PrepareDocument(const DocumentKind& kind, Document* doc) {
  if (kind.priceCode) doc->priceCode = core::sfkvn_GetParamValue(u"BRANCH"_qs, 6);
  for (const ImportField& field : ResolveMapping(DocumentImportMappings().*kind.header)) {
    if (field.source.kind != Kind::LineSum) continue;
    const QString name = field.source.name.isEmpty() ? field.column : field.source.name;
    double sum = 0;
    for (const platform::Row& line : doc->lines) sum += line.number(name);
    doc->sums[name] = sum;
  }
}

bool Import(const DocumentKind& kind) {
  Document doc;
  if (!ReadDocument(kind, &doc)) return false;
  PrepareDocument(kind, &doc);
  rows::LocalBatch batch;
  return WriteDocument(kind, doc, core::tData.KorvaneTILL.dialect(), &batch, nullptr);
}

// A reader's fault in the program or the head-office tables (a column the
// mapping names is missing) ends the request like a failed read.
bool Guarded(const DocumentKind& kind) {
  try {
    return Import(kind);
  } catch (const platform::DbError& e) {
    core::G().LastError = e.message();
    return false;
  }
}

}  // namespace

bool sysid_Local_Import_Quote() { return Guarded(kQuote); }
bool sysid_Local_Import_JobCard() { return Guarded(kJobCard); }
bool sysid_Local_Import_Invoice() { return Guarded(kInvoice); }

bool sysid_Local_Import() {
  core::G().LastError.clear();
  const QString type = Trigger().TxTp.trimmed();
  if (type == u"IMPQOT"_qs || type == u"IMPORD"_qs) return sysid_Local_Import_Quote();
  if (type == u"IMPJOB"_qs) return sysid_Local_Import_JobCard();
  if (type == u"IMPINV"_qs) return sysid_Local_Import_Invoice();
  return true;
}

core::DispatchTable DocumentImportDispatch() {
  using core::Exact;
  static const core::DispatchEntry entries[] = {
      Exact({u"IMPORD"_qs, u"IMPQOT"_qs, u"IMPJOB"_qs, u"IMPINV"_qs}, sysid_Local_Import, {},
            u"5"_qs),
  };
  return entries;
}

QStringList DocumentImportStatementShapes(const platform::Dialect& d) {
  QStringList shapes;
  for (const DocumentKind* kind : {&kQuote, &kJobCard, &kInvoice}) {
    // A document whose every source column holds a value that needs quoting.
    const ImportMappings& mappings = DocumentImportMappings();
    QSqlRecord columns;
    for (const ImportMapping* m : {&(mappings.*kind->header), &(mappings.*kind->lines)})
      for (const ImportField& f : ResolveMapping(*m)) {
        const QString name = f.source.name.isEmpty() ? f.column : f.source.name;
        if ((f.source.kind == Kind::Column || f.source.kind == Kind::Stock) &&
            columns.indexOf(name) < 0)
          columns.append(QSqlField(name, QMetaType(QMetaType::QString)));
      }
    Document doc{platform::Row(columns, QVariantList(columns.count(), u"O'Brien"_qs)), {}, {}, {}};
    doc.lines.push_back(doc.header);
    PrepareDocument(*kind, &doc);
    shapes += HeaderRead(*kind, d);
    shapes += LinesRead(*kind, d);
    WriteDocument(*kind, doc, d, nullptr, &shapes);
  }
  return shapes;
}

}  // namespace upload
