// The document uploads. See DocumentUploads.h.
//
// The local rows are read first, then the head office is asked whether it holds
// the document, then the batch is built through the document records and run
// at the head office as one transaction; no local transaction is open at any
// point.
#include "upload/DocumentUploads.h"

#include <utility>
#include <vector>

#include "core/DataModules.h"
#include "core/Globals.h"
#include "upload/DocRecords.h"
#include "upload/Notification.h"

namespace upload {
namespace {

using Terms = DocumentKeys;

// The head and its terms; each value quoted, or a "?" where `marks` is set.
QString KeyedSelect(const QString& head, const Terms& terms, const platform::Dialect& d,
                    bool marks = false) {
  QString sql = head;
  bool first = true;
  for (const auto& [column, value] : terms) {
    sql += (first ? u"\n WHERE "_qs : u"\n   AND "_qs) + d.quoteName(column) + u" = "_qs +
           (marks ? u"?"_qs : d.quote(value));
    first = false;
  }
  return sql;
}

// A read in both the forms Database::query takes.
struct KeyedRead {
  QString sql, prepared;
  QStringList values;
};

QString ReadHead(const platform::Dialect& d, const QString& table, const QStringList& columns) {
  QStringList names;
  for (const QString& c : columns) names.append(d.quoteName(c));
  return u"SELECT "_qs + (columns.isEmpty() ? u"*"_qs : names.join(u", "_qs)) + u" FROM "_qs +
         table + d.nolock();
}

// ReadHead of the few reads of a run, each written once per backend (another
// dialect, a recording's, writes it each time).
QString KeptReadHead(const platform::Dialect& d, const QString& table, const QStringList& columns) {
  if (&d != &platform::DialectFor(d.backend())) return ReadHead(d, table, columns);
  struct Head {
    const platform::Dialect* dialect;
    QString table;
    QStringList columns;
    QString text;
  };
  static std::vector<Head> heads;
  for (const Head& h : heads)
    if (h.dialect == &d && h.table == table && h.columns == columns) return h.text;
  return heads.emplace_back(Head{&d, table, columns, ReadHead(d, table, columns)}).text;
}

KeyedRead KeyedForms(const QString& head, const Terms& keys, const platform::Dialect& d) {
  KeyedRead read{KeyedSelect(head, keys, d), KeyedSelect(head, keys, d, true), {}};
  for (const auto& key : keys) read.values.append(key.second);
  return read;
}

// The check whether the head office holds a document, in both its forms; every
// upload asks it through here. It reads committed rows only: a document seen
// there uncommitted may yet be rolled back, and the upload would then have
// written nothing.
KeyedRead DocumentCheckForms(const platform::Dialect& d, const Terms& keys) {
  return KeyedForms(u"SELECT [RecID] FROM DOCHeader"_qs, keys, d);
}

KeyedRead DocumentReadForms(const platform::Dialect& d, const QString& table, const Terms& keys,
                            const QStringList& columns = {}) {
  return KeyedForms(KeptReadHead(d, table, columns), keys, d);
}

// Reads rows; on failure LastError is the prefix and the database's text.
bool Read(platform::Database& db, const KeyedRead& read, platform::Rows* rows,
          const QString& failure) {
  QString error;
  if (db.query(read.sql, read.prepared, read.values, rows, &error)) return true;
  core::G().LastError = failure + error;
  return false;
}

// The record's result; false, with the result in LastError, unless it is "0".
bool Accepted(const QString& result) {
  core::G().LastError = result;
  return result == u"0"_qs;
}

// Appends a record's INSERT to batch 1, in both its forms.
void AddRecord(const DocRecord& record) {
  core::G().SQLMemo1.addInsert(record.ReturnSQL(), record.preparedSQL(), record.returnValues(),
                               record.shownSQL());
}

// Appends the header to batch 1; the record checks that the head office holds
// no document of the header's own company, branch, type and number.
bool POSDocs_Write_DOCHeader(const platform::Row& header) {
  TDocHeader record(core::gData.Korvane);
  record.Prepare();
  record.setDocTable(u"DOC"_qs);
  record.fillFrom(header);
  if (!Accepted(record.GenerateSQL())) return false;
  AddRecord(record);
  return true;
}

// Appends one statement per line; DispatchItem keeps "N" from Prepare.
bool POSDocs_Write_DOCDetails(const platform::Rows& lines) {
  TDocDetails record(core::gData.Korvane.dialect());
  for (const platform::Row& line : lines) {
    record.Prepare();
    record.setDocTable(u"DOC"_qs);
    record.fillFrom(line, {u"DispatchItem"_qs});
    if (!Accepted(record.GenerateSQL())) return false;
    AddRecord(record);
  }
  return true;
}

// Appends one statement per payment and gathers their card data.
bool POSDocs_Write_DOCPayments(const platform::Rows& payments, QStringList* cardData) {
  TDocPayments record(core::gData.Korvane.dialect());
  for (const platform::Row& payment : payments) {
    record.Prepare();
    record.setDocTable(u"DOC"_qs);
    record.fillFrom(payment);
    *cardData += record.cardData();
    if (!Accepted(record.GenerateSQL())) return false;
    AddRecord(record);
  }
  return true;
}

// Runs batch 1 at the head office with the card data masked in whatever the
// runner writes: the error file shows the records' shown forms; the dialog and
// LastError mask the card values wherever the server's message quotes them.
bool RunAtHeadOffice(const QStringList& cardData) {
  const core::ScopedSecretValues masked(cardData);
  return core::gData.kvn_ExecSQL();
}

// Asks the head office whether it holds the document; *found tells.
bool FindAtHeadOffice(const KeyedRead& read, const QString& failure, bool* found) {
  platform::Row row;
  QString error;
  if (core::gData.Korvane.queryFirst(read.sql, read.prepared, read.values, &row, found, &error))
    return true;
  core::G().LastError = failure + error;
  return false;
}

// One point-of-sale document as read from the local database.
struct POSDocument {
  QString co{}, sourceBranch{}, type{}, number{}, branch{};
  platform::Rows header{}, lines{}, payments{};

  // The header is found by its source branch, its lines and payments by the
  // header's own branch.
  Terms headerKeys() const {
    return {{u"CO"_qs, co},
            {u"SourceBranch"_qs, sourceBranch},
            {u"TxTp"_qs, type},
            {u"DocNo"_qs, number}};
  }
  Terms rowKeys() const {
    return {{u"CO"_qs, co}, {u"Branch"_qs, branch}, {u"TxTp"_qs, type}, {u"DocNo"_qs, number}};
  }
};

bool POSDocs_Read_LocalDoc(POSDocument& doc) {
  platform::Database& local = core::tData.KorvaneTILL;
  const platform::Dialect& d = local.dialect();
  // A till's own documents stand under its own branch: looked up there first
  // through the branch's index, the header is found without reading every
  // header of the company; only a document of another branch needs that.
  Terms ownBranch = doc.headerKeys();
  ownBranch.insert(ownBranch.begin() + 1, {u"Branch"_qs, doc.sourceBranch});
  for (const Terms& keys : {ownBranch, doc.headerKeys()}) {
    if (!Read(local, DocumentReadForms(d, u"DOCHeader"_qs, keys, DocHeaderLayout().names()),
              &doc.header, u"SQL Error Reading: DOCHeader:"_qs))
      return false;
    if (!doc.header.empty()) break;
  }
  if (doc.header.empty()) {
    core::G().LastError = u"Local DocHeader NOT FOUND: ["_qs + doc.type + u"] - "_qs + doc.number;
    return false;
  }
  doc.branch = doc.header.front().text(u"Branch"_qs);
  return Read(local,
              DocumentReadForms(d, u"DOCDetails"_qs, doc.rowKeys(), DocDetailsLayout().names()),
              &doc.lines, u"SQL Error Reading: DOCDetails :"_qs) &&
         Read(local,
              DocumentReadForms(d, u"DOCPayments"_qs, doc.rowKeys(), DocPaymentsLayout().names()),
              &doc.payments, u"SQL Error Reading: DOCPayments :"_qs);
}

bool POSDocs_FindTarget_Doc(const POSDocument& doc, bool* uploaded) {
  *uploaded = false;
  return FindAtHeadOffice(DocumentCheckForms(core::gData.Korvane.dialect(), doc.headerKeys()),
                          u"[POSDocs_FindTarget_Doc] SQL Error on Table: DOCHeader :-\r"_qs,
                          uploaded);
}

// The no-lines rule for sale documents, then the head-office check.
bool POSDocs_Check_Lines(const POSDocument& doc, bool* uploaded) {
  static const QStringList saleTypes{u"POSCSH"_qs, u"POSASL"_qs, u"POSCSR"_qs, u"POSART"_qs};
  if (saleTypes.contains(doc.type.toUpper()) && doc.lines.empty()) {
    core::G().LastError =
        u"NO Detail lines found for document ["_qs + doc.type + u"] - "_qs + doc.number;
    return false;
  }
  return POSDocs_FindTarget_Doc(doc, uploaded);
}

// The notification row joins the batch when it builds; a row that does not
// build does not stop the upload.
void POSDocs_Write_SVRHQTrig(const POSDocument& doc) {
  SvrHQTrig_Clear();
  SvrHQTrigRec().TxTp = doc.type;
  SvrHQTrigRec().DocNo = doc.number;
  if (SvrHQTrig_Build()) core::AddSQL(SvrHQTrigRec().ResultSQL);
}

bool POSDocs_Write_TargetDoc(const POSDocument& doc) {
  core::ClearSQL();
  QStringList cardData;
  const bool built = POSDocs_Write_DOCHeader(doc.header.front()) &&
                     POSDocs_Write_DOCDetails(doc.lines) &&
                     POSDocs_Write_DOCPayments(doc.payments, &cardData);
  if (!built) {
    core::ClearSQL();  // nothing of a refused document is left for another batch to run
    return false;
  }
  POSDocs_Write_SVRHQTrig(doc);
  return RunAtHeadOffice(cardData);
}

}  // namespace

QString DocumentRead(const platform::Dialect& d, const QString& table, const DocumentKeys& keys,
                     const QStringList& columns) {
  return KeyedSelect(ReadHead(d, table, columns), keys, d);
}

QString DocumentCheck(const platform::Dialect& d, const DocumentKeys& keys, bool marks) {
  const KeyedRead read = DocumentCheckForms(d, keys);
  return marks ? read.prepared : read.sql;
}

bool POSDocs_Upload() {
  core::Globals& g = core::G();
  g.LastError.clear();
  POSDocument doc{.co = g.CurrentLocalTrig.CO,
                  .sourceBranch = g.CurrentLocalTrig.Branch,
                  .type = g.CurrentLocalTrig.TxTp,
                  .number = g.CurrentLocalTrig.DocNo};
  bool uploaded = false;
  if (!POSDocs_Read_LocalDoc(doc) || !POSDocs_Check_Lines(doc, &uploaded)) return false;
  if (uploaded) {
    g.CurrentLocalTrig.ReturnMsg =
        u"Document Already Uploaded to Server : ["_qs + doc.type + u"] - "_qs + doc.number;
    return true;
  }
  return POSDocs_Write_TargetDoc(doc);
}

namespace {

// One debtor payment document: its keys and its local rows.
struct PaymentDocument {
  QString co{}, branch{}, type{}, account{}, number{};
  platform::Rows header{}, payments{};

  Terms keys() const {
    return {{u"CO"_qs, co},
            {u"Branch"_qs, branch},
            {u"TxTp"_qs, type},
            {u"Account"_qs, account},
            {u"DocNo"_qs, number}};
  }
};

bool systs_LOCAL_Payments_Read_SourceData(PaymentDocument& doc) {
  platform::Database& local = core::tData.KorvaneTILL;
  const platform::Dialect& d = local.dialect();
  if (!Read(local, DocumentReadForms(d, u"DOCHeader"_qs, doc.keys(), DocHeaderLayout().names()),
            &doc.header, u"SQL Error reading Table: DOCHeader :-\r"_qs))
    return false;
  if (doc.header.empty()) {
    core::G().LastError =
        u"Payment DOCHeader NOT FOUND: "_qs + doc.account + u" - ["_qs + doc.number + u"]"_qs;
    return false;
  }
  return Read(local,
              DocumentReadForms(d, u"DOCPayments"_qs, doc.keys(), DocPaymentsLayout().names()),
              &doc.payments, u"SQL Error on Table: DOCPayments :-\r"_qs);
}

bool systs_LOCAL_Payments_FindTarget_Doc(const PaymentDocument& doc, bool* uploaded) {
  *uploaded = false;
  const platform::Dialect& d = core::gData.Korvane.dialect();
  return FindAtHeadOffice(DocumentCheckForms(d, doc.keys()),
                          u"SQL Error reading Server Table: DOCHeader :-\r"_qs, uploaded);
}

// The notification row; one that does not build fails the upload.
bool systs_LOCAL_Payments_Write_SVRHQTrig(const PaymentDocument& doc) {
  SvrHQTrig_Clear();
  SvrHQTrigRecord& r = SvrHQTrigRec();
  r.TxTp = doc.type;
  r.Account = doc.account;
  r.DocNo = doc.number;
  if (!SvrHQTrig_Build()) {
    core::G().LastError = r.ErrorText;
    return false;
  }
  core::AddSQL(r.ResultSQL);
  return true;
}

bool systs_LOCAL_Payments_Write_TargetData(const PaymentDocument& doc) {
  core::ClearSQL();
  QStringList cardData;
  const bool built = POSDocs_Write_DOCHeader(doc.header.front()) &&
                     POSDocs_Write_DOCPayments(doc.payments, &cardData) &&
                     systs_LOCAL_Payments_Write_SVRHQTrig(doc);
  if (!built) {
    core::ClearSQL();  // nothing of a refused document is left for another batch to run
    return false;
  }
  return RunAtHeadOffice(cardData);
}

}  // namespace

bool systs_LOCAL_Payments() {
  core::Globals& g = core::G();
  g.LastError.clear();
  PaymentDocument doc{.co = g.TillContext.CO,
                      .branch = g.TillContext.DebtorShareBranch,
                      .type = g.CurrentLocalTrig.TxTp,
                      .account = g.CurrentLocalTrig.Account,
                      .number = g.CurrentLocalTrig.DocNo};
  bool uploaded = false;
  if (!systs_LOCAL_Payments_Read_SourceData(doc) ||
      !systs_LOCAL_Payments_FindTarget_Doc(doc, &uploaded))
    return false;
  if (uploaded) {
    g.CurrentLocalTrig.ReturnMsg = u"Debtor Payment Already Exist on Main System: "_qs +
                                   doc.account + u" - ["_qs + doc.number + u"]"_qs;
    return true;
  }
  return systs_LOCAL_Payments_Write_TargetData(doc);
}

core::DispatchTable DocumentUploadDispatch() {
  using core::Exact;
  static const core::DispatchEntry entries[] = {
      Exact(PosDocumentTypes(), POSDocs_Upload, u"Processing Document: [{type}] - {doc}"_qs),
      Exact(DebtorPaymentTypes(), systs_LOCAL_Payments,
            u"Processing Payment: [{type}] - {account}"_qs),
  };
  return entries;
}

const QStringList& PosDocumentTypes() {
  static const QStringList types{u"POSCSH"_qs, u"POSCSR"_qs, u"POSASL"_qs, u"POSART"_qs};
  return types;
}

const QStringList& DebtorPaymentTypes() {
  static const QStringList types{u"DEBPMT"_qs, u"DEBPMR"_qs};
  return types;
}

}  // namespace upload
