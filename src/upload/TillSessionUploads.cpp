// Till opening, closing and unlock audit. See TillSessionUploads.h.
#include "upload/TillSessionUploads.h"

#include <QHash>

#include "core/DataModules.h"
#include "core/Globals.h"
#include "upload/UploadSteps.h"

namespace upload {
namespace {

// The audit row's details of an opening: who opened the till.
QString CashierDetails(const TillOpening& o) { return u"Cashier : "_qs + o.cashier; }

// These are two INSERT heads for the same ten POSTillAudit columns, one with bare names and one
// with bracketed names. OpenTillStatements writes its "O" row with the first head and its "N" row
// with the second.
const QString kAuditHead =
    u"INSERT INTO POSTillAudit ( CO, Branch, TillNo, FunctionCode, Details, UnlockKey, "
    "DTODate, DTOTime, DTOUser, DTOMacID ) VALUES ( "_qs;
const QString kAuditHeadBracketed =
    u"INSERT INTO POSTillAudit ( [CO], [Branch], [TillNo], [FunctionCode], [Details], "
    "[UnlockKey], [DTODate], [DTOTime], [DTOUser], [DTOMacID] ) VALUES ( "_qs;

// The history columns that the head office does not take from a closing.
const QStringList kHistoryNotCopied{u"CashierID"_qs, u"ParkSalesOnly"_qs, u"ParkSalesMaxLimit"_qs,
                                    u"CashDevice"_qs, u"DateOpen"_qs,      u"TimeOpen"_qs,
                                    u"DateClose"_qs,  u"TimeClose"_qs};

// The values of an audit row up to its DTO columns, each quoted and followed by ",".
QString AuditKeys(const platform::Dialect& d, const QStringList& values) {
  // Each value is quoted and followed by a comma, so the caller must append the remaining values
  // and the closing parenthesis: either core::AuditValues(d), or the quoted DTOMacID and ')'.
  QString out;
  for (const QString& v : values) out += d.quote(v) + u',';
  return out;
}

// Every head-office statement in this file is quoted in this dialect.
const platform::Dialect& HQDialect() { return core::gData.Korvane.dialect(); }

QString CashUpText(int n) { return QString::number(n); }

// The till master as a closing leaves it: every value of the period emptied
// or zeroed, in this order; the opening float and the audit stamp are filled in.
struct MasterReset {
  const char* columns;  // blank-separated
  const char* value;    // nullptr: filled in by the closing
};
// Columns that share one reset value are grouped together, and the group order becomes the order
// of the SET clause. A nullptr value means MasterResetItems takes the column's value from its
// filled map.
constexpr MasterReset kMasterReset[] = {
    {"CashupNo", "0"},
    {"Name", ""},
    {"Status", "C"},
    {"OpenFloat", nullptr},
    {"CloseFloat Cash Cheques CreditCards Vouchers Transfers TenderAmount1 TenderAmount2 "
     "TenderAmount3 TenderAmount4 CashCount ChequesCount CreditCardsCount VouchersCount "
     "TransfersCount Tender1Count Tender2Count Tender3Count Tender4Count",
     "0"},
    {"TenderCode1 TenderCode2 TenderCode3 TenderCode4", ""},
    {"Pickups Payouts", "0"},
    {"LastCashUpdate LastCashUpTime LastTxTp LastDocNo", ""},
    {"DTODate DTOTime DTOUser DTOMacID", nullptr},
    {"TillMessage SealNo SealSecurity", ""},
    {"VoidCount RoundingUP RoundingDown CashCountGross", "0"},
    {"UnlockKey", ""},
    {"ManDiscount ManTotal UnderOver Wallets WalletsCount", "0"},
    {"WalletKey WalletPIN", ""},
};

// Builds the closing's SET list. For example, the group {"Pickups Payouts", "0"} yields [Pickups]
// = '0' and [Payouts] = '0'. OpenFloat gets the float text of openFloat, and the four DTO columns
// get today's date and time, the service user and the PC name. Every nullptr column appears in
// filled.
QString MasterResetItems(const platform::Dialect& d, double openFloat) {
  const core::TillContextRec& tc = core::G().TillContext;
  const QHash<QString, QString> filled{{u"OpenFloat"_qs, core::FloatToText(openFloat)},
                                       {u"DTODate"_qs, core::GetDateStr(0)},
                                       {u"DTOTime"_qs, core::GetTimeStr()},
                                       {u"DTOUser"_qs, tc.ServiceUser},
                                       {u"DTOMacID"_qs, tc.PCName}};
  QStringList items;
  for (const MasterReset& group : kMasterReset)
    for (const QString& column : QString::fromLatin1(group.columns).split(u' '))
      items.append(u'[' + column + u"] = "_qs +
                   d.quote(group.value ? QString::fromLatin1(group.value) : filled.value(column)));
  return items.join(u',');
}

}  // namespace

// The Details text is built exactly as OpenTillStatements builds the "O" row, cut to 50
// characters, so an audit row written by an earlier run is matched. HeldRead reads committed rows
// and selects RecID.
QString OpeningRecordedQuery(const platform::Dialect& d, const TillOpening& o) {
  return HeldRead(d, u"POSTillAudit"_qs,
                  {{u"CO"_qs, o.co},
                   {u"Branch"_qs, o.branch},
                   {u"TillNo"_qs, o.tillNo},
                   {u"FunctionCode"_qs, u"O"_qs},
                   {u"Details"_qs, (u"New Unlock Key & CashUpNo : "_qs + o.cashUpText).left(50)},
                   {u"UnlockKey"_qs, o.unlockKey}});
}

QStringList OpenTillStatements(const platform::Dialect& d, const TillOpening& o) {
  const QString where = u" WHERE CO = "_qs + d.quote(o.co) + u" AND Branch = "_qs +
                        d.quote(o.branch) + u" AND TillNo = "_qs + d.quote(o.tillNo);
  // CashUpNo is set from the parsed number. The audit Details, by contrast, use the cash-up text
  // exactly as the till wrote it.
  const QString master = u"UPDATE POSTillMaster SET "_qs + u" Name = "_qs + d.quote(o.cashier) +
                         u", OpenFloat = "_qs + d.quote(core::FloatToText(o.openFloat)) +
                         u", CashUpNo = "_qs + d.quote(CashUpText(o.cashUpNo)) +
                         u", UnlockKey = "_qs + d.quote(o.unlockKey) + u", Status = "_qs +
                         d.quote(u"O"_qs) + where;
  // left(50) keeps Details within 50 characters. OpeningRecordedQuery applies the same cut, so the
  // check and the write stay identical.
  const QString opened = (u"New Unlock Key & CashUpNo : "_qs + o.cashUpText).left(50);
  // Three statements, in order: the master update, the "O" audit row that OpeningRecordedQuery
  // looks for, and an "N" row whose Details name the cashier.
  return {master,
          kAuditHead + AuditKeys(d, {o.co, o.branch, o.tillNo, u"O"_qs, opened, o.unlockKey}) +
              core::AuditValues(d),
          kAuditHeadBracketed +
              AuditKeys(d, {o.co, o.branch, o.tillNo, u"N"_qs, CashierDetails(o), o.unlockKey}) +
              core::AuditValues(d)};
}

// This is a local read, with MatchRead's dirty-read default, of every column of the cash-up's
// history row, keyed by CO, Branch and CashUpNo.
QString ClosingHistoryRead(const platform::Dialect& d, const TillClosing& c) {
  return MatchRead(d, u"POSTillHistory"_qs,
                   {{u"CO"_qs, c.co}, {u"Branch"_qs, c.branch}, {u"CashUpNo"_qs, CashUpText(c.cashUpNo)}});
}

// The keys come from the local history row rather than the trigger, since that row is what
// CopyInsert copies. CashUpNo is re-rendered through integer, so it reads as a whole number.
QString ClosingRecordedQuery(const platform::Dialect& d, const TillClosing& c) {
  const platform::Row& h = c.history;
  return HeldRead(d, u"POSTillHistory"_qs,
                  {{u"CO"_qs, h.text(u"CO"_qs)},
                   {u"Branch"_qs, h.text(u"Branch"_qs)},
                   {u"TillNo"_qs, h.text(u"TillNo"_qs)},
                   {u"CashUpNo"_qs, QString::number(h.integer(u"CashUpNo"_qs))},
                   {u"CashUpDate"_qs, h.text(u"CashUpDate"_qs)}});
}

QStringList CloseTillStatements(const platform::Dialect& d, const TillClosing& c) {
  // The history copy leaves out the kHistoryNotCopied columns. The master reset targets
  // masterTillNo, this system's till, while the audit row names auditTillNo from the trigger. The
  // audit row's UnlockKey is empty, its DTODate and DTOTime are the trigger's cash-up date and
  // time, and its DTOUser and DTOMacID come from the history row.
  return {CopyInsert(d, u"POSTillHistory"_qs, kHistoryNotCopied, c.history),
          u"UPDATE POSTillMaster SET "_qs + MasterResetItems(d, c.openFloat) + u" WHERE CO = "_qs +
              d.quote(c.co) + u" AND Branch = "_qs + d.quote(c.branch) + u" AND TillNo = "_qs +
              d.quote(c.masterTillNo),
          kAuditHead +
              AuditKeys(d, {c.co, c.branch, c.auditTillNo, u"C"_qs, u"EOD Close Tills"_qs,
                            QString(), c.cashUpDate, c.cashUpTime,
                            c.history.text(u"DTOUser"_qs)}) +
              d.quote(c.history.text(u"DTOMacID"_qs)) + u')'};
}

// Matching on DTODate and DTOTime as well tells a second genuine reprint of the same key apart
// from a repeated handling of one trigger.
QString ReprintRecordedQuery(const platform::Dialect& d, const UnlockReprint& r) {
  return HeldRead(d, u"POSTillAudit"_qs,
                  {{u"CO"_qs, r.co},
                   {u"Branch"_qs, r.branch},
                   {u"TillNo"_qs, r.tillNo},
                   {u"FunctionCode"_qs, u"O"_qs},
                   {u"Details"_qs, u"Re-Print Unlock Key"_qs},
                   {u"UnlockKey"_qs, r.unlockKey},
                   {u"DTODate"_qs, r.date},
                   {u"DTOTime"_qs, r.time}});
}

QString ReprintStatement(const platform::Dialect& d, const UnlockReprint& r) {
  // The DTO values come from the reprint record rather than core::AuditValues, so the row carries
  // exactly the stamp that ReprintRecordedQuery checks for.
  return kAuditHead +
         AuditKeys(d, {r.co, r.branch, r.tillNo, u"O"_qs, u"Re-Print Unlock Key"_qs, r.unlockKey,
                       r.date, r.time, r.user}) +
         d.quote(r.machine) + u')';
}

namespace {

// The cash-up number (StockCode) and the float (DocNo) of an opening or a
// closing; false with LastError when either is not a number.
bool CashUpAndFloat(const core::SvrTrigRec& t, int* cashUpNo, double* openFloat) {
  // The trigger's StockCode carries the cash-up number and its DocNo carries the float. The &&
  // stops at the first field that fails, so DocNo is not parsed when StockCode is not a whole
  // number.
  return core::WholeNumber(t.StockCode, u"Cash-Up Number"_qs, cashUpNo) &&
         core::DecimalNumber(t.DocNo, u"Opening Float"_qs, openFloat);
}

// Runs the statements unless the head office holds the event already.
bool WriteUnlessRecorded(const QString& recordedQuery, const QString& table,
                         const QStringList& statements) {
  // A failed check returns false and writes nothing. An event already recorded returns true
  // without running anything, so the trigger counts as handled.
  bool recorded = false;
  if (!HeldAtHeadOffice(recordedQuery, table, &recorded)) return false;
  return recorded || RunAtHeadOffice(statements);
}

}  // namespace

bool systs_LOCAL_OpenTill() {
  core::Globals& g = core::G();
  // LastError is cleared first, so a failure below reports only this trigger's reason.
  g.LastError.clear();
  const core::SvrTrigRec& t = g.CurrentLocalTrig;
  // Company and branch come from this till's context. The till number, cash-up text, unlock key
  // and cashier come from the trigger's Account, StockCode, LinkCode and Description1.
  TillOpening o{.co = g.TillContext.CO,
                .branch = g.TillContext.Branch,
                .tillNo = t.Account,
                .cashUpText = t.StockCode,
                .unlockKey = t.LinkCode,
                .cashier = t.Description1};
  if (!CashUpAndFloat(t, &o.cashUpNo, &o.openFloat)) return false;
  // Widths are checked in both tables the values land in. For POSTillAudit, Details is measured
  // with the cashier text, since the "O" row's text is already cut to 50 characters.
  if (!FitsColumns(u"POSTillMaster"_qs, {{u"TillNo"_qs, o.tillNo},
                                         {u"Name"_qs, o.cashier},
                                         {u"UnlockKey"_qs, o.unlockKey}}) ||
      !FitsColumns(u"POSTillAudit"_qs, {{u"TillNo"_qs, o.tillNo},
                                        {u"Details"_qs, CashierDetails(o)},
                                        {u"UnlockKey"_qs, o.unlockKey}}))
    return false;
  const platform::Dialect& d = HQDialect();
  return WriteUnlessRecorded(OpeningRecordedQuery(d, o), u"POSTillAudit"_qs,
                             OpenTillStatements(d, o));
}

bool systs_LOCAL_CloseTill() {
  core::Globals& g = core::G();
  g.LastError.clear();
  const core::SvrTrigRec& t = g.CurrentLocalTrig;
  // Text2 holds the cash-up date in its first 10 characters and the time in characters 15 to 22.
  // If Text2 is shorter, mid returns shorter or empty parts.
  TillClosing c{.co = g.TillContext.CO,
                .branch = g.TillContext.Branch,
                .auditTillNo = t.Account,
                .masterTillNo = g.TillContext.TillNo,
                .cashUpDate = t.Text2.mid(0, 10),
                .cashUpTime = t.Text2.mid(15, 8)};
  // Only the audit till number is width-checked here, because the master till number is this
  // system's own.
  if (!CashUpAndFloat(t, &c.cashUpNo, &c.openFloat) ||
      !FitsColumns(u"POSTillAudit"_qs, {{u"TillNo"_qs, c.auditTillNo}}))
    return false;
  platform::Rows history;
  // The history row is read through the local dialect, while the statements built from it below
  // use the head office's dialect.
  if (!ReadLocal(ClosingHistoryRead(core::tData.KorvaneTILL.dialect(), c), &history,
                 u"SQL Error Reading: POSTillHistory : "_qs))
    return false;
  // Without the local cash-up row there is nothing to copy, so the closing fails and names the
  // trigger's StockCode in LastError.
  if (history.empty()) {
    g.LastError = u"Till History CASHUP Record NOT FOUND : "_qs + t.StockCode;
    return false;
  }
  // If the read finds more than one row, only the first is used.
  c.history = history.front();
  const platform::Dialect& d = HQDialect();
  return WriteUnlessRecorded(ClosingRecordedQuery(d, c), u"POSTillHistory"_qs,
                             CloseTillStatements(d, c));
}

bool systs_LOCAL_UnlockKey() {
  core::Globals& g = core::G();
  g.LastError.clear();
  const core::SvrTrigRec& t = g.CurrentLocalTrig;
  // The reprint is stamped with the time the till queued it, which tells a
  // second handling of the same trigger from a second reprint.
  platform::Rows queued;
  // The trigger's queue stamp is looked up by its RecID in the local SvrTrig table.
  if (!ReadLocal(u"SELECT CreateDate, CreateTime FROM SvrTrig WHERE RecID = "_qs +
                     QString::number(t.RecID),
                 &queued, u"SQL Error Reading: SvrTrig : "_qs))
    return false;
  // The current date, time, service user and PC name are the defaults. The till number and unlock
  // key come from the trigger's StockCode and DocNo.
  UnlockReprint r{.co = g.TillContext.CO,
                  .branch = g.TillContext.Branch,
                  .tillNo = t.StockCode,
                  .unlockKey = t.DocNo,
                  .date = core::GetDateStr(0),
                  .time = core::GetTimeStr(),
                  .user = g.TillContext.ServiceUser,
                  .machine = g.TillContext.PCName};
  // The queued stamp replaces the current date and time only when both fields are non-blank. A
  // retried trigger then reuses the same stamp, and ReprintRecordedQuery finds the row written
  // earlier.
  if (!queued.empty()) {
    const QString date = queued.front().text(u"CreateDate"_qs);
    const QString time = queued.front().text(u"CreateTime"_qs);
    if (!date.trimmed().isEmpty() && !time.trimmed().isEmpty()) {
      r.date = date;
      r.time = time;
    }
  }
  if (!FitsColumns(u"POSTillAudit"_qs, {{u"TillNo"_qs, r.tillNo}, {u"UnlockKey"_qs, r.unlockKey}}))
    return false;
  const platform::Dialect& d = HQDialect();
  return WriteUnlessRecorded(ReprintRecordedQuery(d, r), u"POSTillAudit"_qs,
                             {ReprintStatement(d, r)});
}

// Each code maps exactly to its handler, together with a progress text template containing the
// {type} and {stock} placeholders.
core::DispatchTable TillSessionDispatch() {
  using core::Exact;
  static const core::DispatchEntry entries[] = {
      Exact({u"POSTLO"_qs}, systs_LOCAL_OpenTill, u"Opening Till : [{type}] - {stock}"_qs),
      Exact({u"POSTLC"_qs}, systs_LOCAL_CloseTill, u"Closing Till : [{type}] - {stock}"_qs),
      Exact({u"POSTLU"_qs}, systs_LOCAL_UnlockKey, u"Processing Unlock Key: [{type}] - {stock}"_qs),
  };
  return entries;
}

}  // namespace upload
