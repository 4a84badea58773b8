// The document uploads end to end: local trigger rows handled by the trigger
// engine against a till database and a head office, what reaches the head
// office, what a failure leaves (nothing there, the row failed, card data
// masked) and that a trigger handled twice never doubles a document.
#include "core/TriggerEngine.h"
#include "core/WindowLog.h"
#include "dispatch/DispatchTables.h"
#include "support/HeadOfficeDb.h"
#include "support/RowBuilders.h"
#include "support/TillWork.h"
#include "tsql/TsqlShapes.h"
#include "upload/DocRecords.h"
#include "upload/DocumentUploads.h"

namespace testsupport {
namespace {

const QString kCard = u"4111111111111111"_qs;

class DocumentUploads : public HeadOfficeTest {
 protected:
  void SetUp() override {
    HeadOfficeTest::SetUp();
    core::G().TillContext.DebtorShareBranch = u"001"_qs;
  }

  // Queues a local trigger row for the document and lets the engine handle the
  // local queue; returns the row's RecID.
  int handle(const Doc& doc) {
    const int id =
        QueueLocalTrigger(local(), doc.type, {.Account = doc.account, .DocNo = doc.number});
    core::ctl_LOCAL_ReadTriggers();
    return id;
  }
  QString status(int id) { return ReadTrigger(local(), id).text(u"Status"_qs); }
  QString message(int id) { return ReadTrigger(local(), id).text(u"ReturnMsg"_qs); }

  int countHQ(const QString& table, const QString& docNo = QString()) {
    return scalarHQ(u"SELECT COUNT(*) FROM "_qs + table +
                    (docNo.isEmpty() ? QString() : u" WHERE DocNo = '"_qs + docNo + u"'"_qs))
        .toInt();
  }
  // Nothing of any document at the head office but what `kept` rows stood there before.
  void expectNothingWritten(int keptHeaders = 0) {
    EXPECT_EQ(countHQ(u"DOCHeader"_qs), keptHeaders);
    EXPECT_EQ(countHQ(u"DOCDetails"_qs), 0);
    EXPECT_EQ(countHQ(u"DOCPayments"_qs), 0);
    EXPECT_EQ(countHQ(u"SVRHQTrig"_qs), 0);
  }
  bool logged(const QString& text) const {
    for (const QString& line : core::LogLines())
      if (line.endsWith(text)) return true;
    return false;
  }
};

// Every type is uploaded whole with its notification row; handled a second
// time (its write-back lost), it writes nothing more.
TEST_F(DocumentUploads, EachTypeUploadsOnceEvenWhenHandledTwice) {
  struct Case {
    Doc doc;
    const char* logLine;
  };
  const Case cases[] = {
      {{.type = u"POSCSH"_qs, .number = u"C1"_qs, .lines = 3, .payments = 2},
       "Processing Document: [POSCSH] - C1"},
      {{.type = u"POSCSR"_qs, .number = u"R1"_qs}, "Processing Document: [POSCSR] - R1"},
      {{.type = u"POSASL"_qs, .number = u"A1"_qs, .account = u"D100"_qs},
       "Processing Document: [POSASL] - A1"},
      {{.type = u"POSART"_qs, .number = u"T1"_qs, .account = u"D100"_qs, .payments = 0},
       "Processing Document: [POSART] - T1"},
      {{.type = u"DEBPMT"_qs, .number = u"P1"_qs, .account = u"D100"_qs, .lines = 0, .payments = 2},
       "Processing Payment: [DEBPMT] - D100"},
      {{.type = u"DEBPMR"_qs, .number = u"P2"_qs, .account = u"D100"_qs, .lines = 0, .payments = 0},
       "Processing Payment: [DEBPMR] - D100"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.logLine);
    AddDocument(local(), c.doc);
    const int id = handle(c.doc);
    for (int run = 0; run < 2; ++run) {
      EXPECT_EQ(status(id), u"9"_qs) << message(id).toStdString();
      EXPECT_EQ(message(id), u"Processed Successfully"_qs);
      EXPECT_EQ(countHQ(u"DOCHeader"_qs, c.doc.number), 1);
      EXPECT_EQ(countHQ(u"DOCDetails"_qs, c.doc.number), c.doc.lines);
      EXPECT_EQ(countHQ(u"DOCPayments"_qs, c.doc.number), c.doc.payments);
      EXPECT_EQ(
          scalarHQ(
              u"SELECT group_concat(Status || '|' || CO || '|' || Branch || '|' || TxTp || '|' || "
              "Account || '|' || TillNo, ';') FROM SVRHQTrig WHERE DocNo = '"_qs +
              c.doc.number + u"'"_qs),
          u"0|01|001|"_qs + c.doc.type + u'|' +
              (c.doc.type.startsWith(u"DEB"_qs) ? c.doc.account : QString()) + u"|T1"_qs);
      // The write-back is lost: the row is read and handled again.
      execLocal(u"UPDATE SvrTrig SET Status = '0' WHERE RecID = %1"_qs.arg(id));
      core::ctl_LOCAL_ReadTriggers();
    }
    EXPECT_TRUE(logged(QString::fromLatin1(c.logLine)));
    // Handled again, the document was found at the head office.
    EXPECT_EQ(core::G().CurrentLocalTrig.ReturnMsg,
              c.doc.type.startsWith(u"DEB"_qs)
                  ? u"Debtor Payment Already Exist on Main System: D100 - ["_qs + c.doc.number + u']'
                  : u"Document Already Uploaded to Server : ["_qs + c.doc.type + u"] - "_qs +
                        c.doc.number);
  }
  // The local rows stay as they were.
  EXPECT_EQ(scalarLocal(u"SELECT COUNT(*) FROM DOCHeader"_qs), u"6"_qs);
  EXPECT_EQ(scalarLocal(u"SELECT COUNT(*) FROM DOCDetails WHERE DispatchItem = 'Y'"_qs), u"9"_qs);
  // A line's dispatch flag is never taken from the till.
  EXPECT_EQ(countHQ(u"DOCDetails WHERE DispatchItem = 'N'"_qs), 9);
}

TEST_F(DocumentUploads, DocumentAlreadyAtTheHeadOfficeIsNotWrittenAgain) {
  struct Case {
    Doc doc;
    Values atHeadOffice;
    const char* returnMsg;
  };
  const Case cases[] = {
      {{.type = u"POSCSH"_qs, .number = u"C1"_qs, .branch = u"002"_qs},
       {{u"SourceBranch"_qs, u"001"_qs}, {u"Branch"_qs, u"002"_qs}},
       "Document Already Uploaded to Server : [POSCSH] - C1"},
      {{.type = u"DEBPMT"_qs, .number = u"P1"_qs, .account = u"D100"_qs, .lines = 0},
       {{u"Branch"_qs, u"001"_qs}, {u"Account"_qs, u"D100"_qs}},
       "Debtor Payment Already Exist on Main System: D100 - [P1]"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.returnMsg);
    execHQ(u"DELETE FROM DOCHeader"_qs);
    AddDocument(local(), c.doc);
    InsertRow(hq(), u"DOCHeader"_qs,
              Plus({{u"CO"_qs, u"01"_qs}, {u"TxTp"_qs, c.doc.type}, {u"DocNo"_qs, c.doc.number}},
                   c.atHeadOffice));
    const int id = handle(c.doc);
    EXPECT_EQ(status(id), u"9"_qs);
    EXPECT_EQ(message(id), u"Processed Successfully"_qs);
    EXPECT_EQ(core::G().CurrentLocalTrig.ReturnMsg, QString::fromLatin1(c.returnMsg));
    expectNothingWritten(1);
  }
}

// Another writer holds the head office's write lock longer than the busy wait:
// the sale is not at fault, so its row waits and counts its attempts; once the
// lock is gone, the next cycle delivers the sale, once.
TEST_F(DocumentUploads, HeadOfficeLockOutlastingTheBusyWaitLeavesTheSaleWaitingNotFailed) {
  const Doc sale;
  AddDocument(local(), sale);
  WriteLock writer(path(u"headoffice.db"_qs));
  const int id = handle(sale);
  for (int attempt = 1; attempt <= 2; ++attempt) {
    SCOPED_TRACE(attempt);
    EXPECT_EQ(status(id), u"0"_qs);
    EXPECT_TRUE(message(id).startsWith(u"Waiting to retry (attempt %1 since "_qs.arg(attempt)))
        << message(id).toStdString();
    EXPECT_TRUE(message(id).contains(u"): SQL Error Writing Data: "_qs))
        << message(id).toStdString();
    EXPECT_TRUE(message(id).contains(u"database is locked"_qs)) << message(id).toStdString();
    EXPECT_EQ(clock.lockWaitMs, attempt * 10000);  // the whole busy wait, on the program's clock
    expectNothingWritten();
    if (attempt == 1) core::ctl_LOCAL_ReadTriggers();  // the next cycle: still locked
  }

  writer.release();
  core::ctl_LOCAL_ReadTriggers();
  EXPECT_EQ(status(id), u"9"_qs);
  EXPECT_EQ(message(id), u"Processed Successfully"_qs);
  core::ctl_LOCAL_ReadTriggers();  // nothing more waits
  EXPECT_EQ(countHQ(u"DOCHeader"_qs), 1);
  EXPECT_EQ(countHQ(u"DOCDetails"_qs), sale.lines);
  EXPECT_EQ(countHQ(u"DOCPayments"_qs), sale.payments);
  EXPECT_EQ(countHQ(u"SVRHQTrig"_qs), 1);
}

// The sale reaches the head office but a lock on the till file refuses its
// write-back: the row stays waiting, and the next cycle handles it again, finds
// the sale there and writes nothing twice.
TEST_F(DocumentUploads, ASaleWhoseWriteBackFailedIsHandledAgainAndDoublesNothing) {
  const Doc sale;
  AddDocument(local(), sale);
  const int id =
      QueueLocalTrigger(local(), sale.type, {.Account = sale.account, .DocNo = sale.number});
  {
    WriteLock otherTill(path(u"till.db"_qs));
    core::ctl_LOCAL_ReadTriggers();
  }
  EXPECT_EQ(status(id), u"0"_qs);
  EXPECT_FALSE(core::LogLines().filter(u"SQL Error Writing to LOCAL SVRTRIG : database is locked"_qs).isEmpty())
      << core::LogLines().join(u'\n').toStdString();
  EXPECT_EQ(countHQ(u"DOCHeader"_qs), 1);

  core::ctl_LOCAL_ReadTriggers();
  EXPECT_EQ(status(id), u"9"_qs);
  EXPECT_EQ(core::G().CurrentLocalTrig.ReturnMsg,
            u"Document Already Uploaded to Server : [POSCSH] - "_qs + sale.number);
  EXPECT_EQ(countHQ(u"DOCHeader"_qs), 1);
  EXPECT_EQ(countHQ(u"DOCDetails"_qs), sale.lines);
  EXPECT_EQ(countHQ(u"DOCPayments"_qs), sale.payments);
  EXPECT_EQ(countHQ(u"SVRHQTrig"_qs), 1);
}

TEST_F(DocumentUploads, RefusedDocumentsFailTheirRowAndWriteNothing) {
  struct Case {
    const char* name;
    Doc doc;
    Doc trigger;            // the trigger's keys, when they differ from the document's
    Values atHeadOffice;    // a header already there, when given
    const char* hideLocal;  // a local table that cannot be read
    const char* hideHQ;     // a head-office table that cannot be read
    const char* message;
    bool prefix = false;  // the message is followed by the database's text
  };
  const Doc pos{};
  const Doc debtor{.type = u"DEBPMT"_qs, .number = u"P1"_qs, .account = u"D100"_qs, .lines = 0};
  const Case cases[] = {
      {"no header",
       pos,
       {.number = u"C9"_qs},
       {},
       nullptr,
       nullptr,
       "Local DocHeader NOT FOUND: [POSCSH] - C9"},
      // A sale of any type without lines would reach the head office as a bare header.
      {"no lines",
       {.lines = 0},
       pos,
       {},
       nullptr,
       nullptr,
       "NO Detail lines found for document [POSCSH] - C1"},
      {"return without lines",
       {.type = u"POSCSR"_qs, .lines = 0},
       {.type = u"POSCSR"_qs},
       {},
       nullptr,
       nullptr,
       "NO Detail lines found for document [POSCSR] - C1"},
      {"account sale without lines",
       {.type = u"POSASL"_qs, .lines = 0},
       {.type = u"POSASL"_qs},
       {},
       nullptr,
       nullptr,
       "NO Detail lines found for document [POSASL] - C1"},
      {"account return without lines",
       {.type = u"POSART"_qs, .lines = 0},
       {.type = u"POSART"_qs},
       {},
       nullptr,
       nullptr,
       "NO Detail lines found for document [POSART] - C1"},
      {"another source branch",
       pos,
       pos,
       {{u"CO"_qs, u"01"_qs},
        {u"Branch"_qs, u"001"_qs},
        {u"SourceBranch"_qs, u"002"_qs},
        {u"TxTp"_qs, u"POSCSH"_qs},
        {u"DocNo"_qs, u"C1"_qs}},
       nullptr,
       nullptr,
       "98 - Duplicate Document Found. Doc.No : C1  [POSCSH]"},
      {"zero payment",
       {.payments = 2, .payment = {{u"Amount"_qs, u"0"_qs}}},
       pos,
       {},
       nullptr,
       nullptr,
       "7 - The Transaction Amount is Zero"},
      {"line without account",
       {.line = {{u"Account"_qs, u" "_qs}}},
       pos,
       {},
       nullptr,
       nullptr,
       "5 - [rcDocDetails]-Account is Blank"},
      {"unreadable lines",
       pos,
       pos,
       {},
       "DOCDetails",
       nullptr,
       "SQL Error Reading: DOCDetails :",
       true},
      {"unreadable head office",
       pos,
       pos,
       {},
       nullptr,
       "DOCHeader",
       "[POSDocs_FindTarget_Doc] SQL Error on Table: DOCHeader :-\r",
       true},
      {"payment of another branch",
       {.type = u"DEBPMT"_qs,
        .number = u"P1"_qs,
        .branch = u"002"_qs,
        .account = u"D100"_qs,
        .lines = 0},
       debtor,
       {},
       nullptr,
       nullptr,
       "Payment DOCHeader NOT FOUND: D100 - [P1]"},
      // The head office's payment of another account under the number is not
      // this one: the check passes it by and the header's own check refuses.
      {"another account's payment at the head office",
       debtor,
       debtor,
       {{u"CO"_qs, u"01"_qs},
        {u"Branch"_qs, u"001"_qs},
        {u"TxTp"_qs, u"DEBPMT"_qs},
        {u"Account"_qs, u"D200"_qs},
        {u"DocNo"_qs, u"P1"_qs}},
       nullptr,
       nullptr,
       "98 - Duplicate Document Found. Doc.No : P1  [DEBPMT]"},
      {"zero debtor payment",
       {.type = u"DEBPMT"_qs,
        .number = u"P1"_qs,
        .account = u"D100"_qs,
        .lines = 0,
        .payment = {{u"Amount"_qs, u"0"_qs}}},
       debtor,
       {},
       nullptr,
       nullptr,
       "7 - The Transaction Amount is Zero"},
      {"unreadable debtor payments",
       debtor,
       debtor,
       {},
       "DOCPayments",
       nullptr,
       "SQL Error on Table: DOCPayments :-\r",
       true},
      {"unreadable head office for a payment",
       debtor,
       debtor,
       {},
       nullptr,
       "DOCHeader",
       "SQL Error reading Server Table: DOCHeader :-\r",
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (const char* table : {"DOCHeader", "DOCDetails", "DOCPayments"}) {
      execLocal(u"DELETE FROM "_qs + QString::fromLatin1(table));
      execHQ(u"DELETE FROM "_qs + QString::fromLatin1(table));
    }
    execHQ(u"DELETE FROM SVRHQTrig"_qs);
    AddDocument(local(), c.doc);
    if (!c.atHeadOffice.empty()) InsertRow(hq(), u"DOCHeader"_qs, c.atHeadOffice);
    // A table that cannot be read: a view in its place over a table that is gone.
    const QString hide =
        u"ALTER TABLE %1 RENAME TO Hidden; CREATE VIEW %1 AS SELECT * FROM Gone"_qs;
    const QString show = u"DROP VIEW %1; ALTER TABLE Hidden RENAME TO %1"_qs;
    auto run = [](platform::Database& db, const QString& statements) {
      for (const QString& sql : statements.split(u"; "_qs)) Exec(db, sql);
    };
    if (c.hideLocal) run(local(), hide.arg(QString::fromLatin1(c.hideLocal)));
    if (c.hideHQ) run(hq(), hide.arg(QString::fromLatin1(c.hideHQ)));
    core::AddSQL(u"left over"_qs);  // the batch is emptied whatever happens
    const int id = handle(c.trigger);
    if (c.hideLocal) run(local(), show.arg(QString::fromLatin1(c.hideLocal)));
    if (c.hideHQ) run(hq(), show.arg(QString::fromLatin1(c.hideHQ)));

    EXPECT_EQ(status(id), u"2"_qs);
    if (c.prefix)
      EXPECT_TRUE(message(id).startsWith(QString::fromLatin1(c.message)))
          << message(id).toStdString();
    else
      EXPECT_EQ(message(id), QString::fromLatin1(c.message));
    expectNothingWritten(c.atHeadOffice.empty() ? 0 : 1);
    EXPECT_TRUE(core::G().SQLMemo1.isEmpty());
  }
}

// A batch that the head office rejects part way leaves no part of the
// document there; its text is kept for diagnosis with the card data masked in
// their own columns (a short CVC too, and no other value equal to it), and no
// log line or dialog shows the card data either.
TEST_F(DocumentUploads, RejectedBatchLeavesNothingAndMasksCardData) {
  execHQ(
      u"CREATE TRIGGER refuse BEFORE INSERT ON DOCPayments WHEN NEW.LineNo = 2 "
      "BEGIN SELECT RAISE(ABORT, 'payment refused'); END"_qs);
  AddDocument(local(), {.payments = 2,
            .payment = {{u"CardNo"_qs, kCard},
                        {u"CardCVC"_qs, u"123"_qs},
                        {u"CardExpDate"_qs, u"12/27"_qs},
                        {u"CardName"_qs, u"J O'SMITH"_qs},
                        {u"AuthCode"_qs, u"AUTH77"_qs},
                        {u"BatchNo"_qs, u"123"_qs}}});
  const int id = handle({});
  EXPECT_EQ(status(id), u"2"_qs);
  EXPECT_TRUE(message(id).startsWith(u"SQL Error Writing Data: "_qs)) << message(id).toStdString();
  EXPECT_TRUE(message(id).contains(u"payment refused"_qs));
  expectNothingWritten();

  const QString saved = readFile(u"SQL/SQLError.TXT"_qs);
  EXPECT_TRUE(saved.contains(u"INSERT INTO DOCHeader"_qs));
  EXPECT_TRUE(saved.contains(u"INSERT INTO SVRHQTrig"_qs));
  // The rest of the batch stays readable; each payment shows its four card values masked.
  EXPECT_TRUE(saved.contains(u"'AUTH77','123'"_qs)) << saved.toStdString();
  for (const QString& statement : saved.split(u"\r\n"_qs)) {
    if (!statement.startsWith(u"INSERT INTO DOCPayments"_qs)) continue;
    EXPECT_EQ(statement.count(u"'*****'"_qs), 4) << statement.toStdString();
  }
  QStringList shown = core::LogLines();
  for (const core::SystemError& e : dialogs.errors) shown.append(e.message);
  shown.append(message(id));
  for (const QString& secret : {kCard, u"'123'"_qs, u"12/27"_qs, u"O''SMITH"_qs, u"O'SMITH"_qs})
    EXPECT_FALSE(shown.join(u'\n').contains(secret)) << secret.toStdString();
  for (const QString& secret : {kCard, u"12/27"_qs, u"O''SMITH"_qs})
    EXPECT_FALSE(saved.contains(secret)) << secret.toStdString();
  EXPECT_TRUE(core::G().SecretValues.isEmpty());
}

TEST_F(DocumentUploads, LinesAndPaymentsAreThoseOfTheHeadersOwnBranch) {
  AddDocument(local(), {.branch = u"002"_qs, .lines = 2, .payments = 1});
  // Rows of the same number under the source branch belong to another document.
  InsertRow(local(), u"DOCDetails"_qs,
            {{u"CO"_qs, u"01"_qs},
             {u"Branch"_qs, u"001"_qs},
             {u"TxTp"_qs, u"POSCSH"_qs},
             {u"DocNo"_qs, u"C1"_qs},
             {u"Account"_qs, u"CASH"_qs}});
  const int id = handle({});
  EXPECT_EQ(status(id), u"9"_qs) << message(id).toStdString();
  EXPECT_EQ(scalarHQ(u"SELECT Branch || SourceBranch FROM DOCHeader"_qs), u"002001"_qs);
  EXPECT_EQ(scalarHQ(u"SELECT group_concat(Branch) FROM DOCDetails"_qs), u"002,002"_qs);
  EXPECT_EQ(countHQ(u"DOCPayments WHERE Branch = '002'"_qs), 1);
  // The notification names this till server's own branch.
  EXPECT_EQ(scalarHQ(u"SELECT Branch FROM SVRHQTrig"_qs), u"001"_qs);
}

// Every column of the header, the lines and the payments arrives as the till
// wrote it: quotes, Unicode, NULL texts, floats and integers (numbers are
// never NULL in a till table; a NULL number is the records' own test).
TEST_F(DocumentUploads, EveryColumnArrivesAsTheTillWroteIt) {
  const QStringList keys{u"CO"_qs,           u"Branch"_qs,  u"TxTp"_qs,
                         u"DocNo"_qs,        u"Account"_qs, u"TillNo"_qs,
                         u"SourceBranch"_qs, u"LineNo"_qs,  u"PayCode"_qs};
  auto distinct = [&](const upload::DocLayout& layout) {
    Values values;
    int n = 0;
    for (const upload::DocColumn& c : layout.columns()) {
      ++n;
      if (keys.contains(c.name)) continue;
      values.push_back({c.name, c.kind == rows::ValueKind::Text ? u"É'"_qs + c.name + u" ü"_qs
                                : c.kind == rows::ValueKind::Int
                                    ? QString::number(2147483000 + n)
                                    : QString::number(n) + u".000123456789"_qs});
    }
    return values;
  };
  AddDocument(local(), {.lines = 1,
            .payments = 1,
            .header = distinct(upload::DocHeaderLayout()),
            .line = distinct(upload::DocDetailsLayout()),
            .payment = distinct(upload::DocPaymentsLayout())});
  execLocal(u"UPDATE DOCHeader SET Name = NULL, Notes = NULL"_qs);
  const int id = handle({});
  ASSERT_EQ(status(id), u"9"_qs) << message(id).toStdString();

  struct Table {
    const char* name;
    const upload::DocLayout& layout;
  };
  for (const Table& t : {Table{"DOCHeader", upload::DocHeaderLayout()},
                         Table{"DOCDetails", upload::DocDetailsLayout()},
                         Table{"DOCPayments", upload::DocPaymentsLayout()}}) {
    platform::Row till, there;
    bool found = false;
    QString error;
    const QString sql = u"SELECT * FROM "_qs + QString::fromLatin1(t.name);
    ASSERT_TRUE(local().queryFirst(sql, &till, &found, &error) && found) << error.toStdString();
    ASSERT_TRUE(hq().queryFirst(sql, &there, &found, &error) && found) << error.toStdString();
    for (const upload::DocColumn& c : t.layout.columns()) {
      SCOPED_TRACE(std::string(t.name) + "." + c.name.toStdString());
      if (c.name == u"DispatchItem"_qs) {
        EXPECT_EQ(there.text(c.name), u"N"_qs);
      } else if (c.kind == rows::ValueKind::Text) {
        EXPECT_EQ(there.value(c.name).toString(), till.text(c.name).left(c.cut > 0 ? c.cut : -1));
      } else {
        EXPECT_EQ(there.value(c.name).toDouble(), till.number(c.name));
      }
      EXPECT_FALSE(there.value(c.name).isNull());
    }
  }
  EXPECT_EQ(scalarHQ(u"SELECT Name || '|' || Notes FROM DOCHeader"_qs), u"|"_qs);
}

}  // namespace
}  // namespace testsupport

TSQL_SHAPES(DocumentUploads) {
  const platform::Dialect& d = platform::SqlServerDialect();
  const upload::DocumentKeys keys{
      {u"CO"_qs, u"0'1"_qs}, {u"SourceBranch"_qs, u"B"_qs}, {u"DocNo"_qs, u"D'1"_qs}};
  return {upload::DocumentRead(d, u"DOCHeader"_qs, keys),
          upload::DocumentRead(d, u"DOCDetails"_qs, keys, upload::DocDetailsLayout().names()),
          upload::DocumentRead(d, u"DOCPayments"_qs, keys, upload::DocPaymentsLayout().names()),
          upload::DocumentCheck(d, keys)};
}
