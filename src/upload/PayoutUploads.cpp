// Payout uploads. See PayoutUploads.h.
#include "upload/PayoutUploads.h"

#include "core/DataModules.h"
#include "core/Globals.h"
#include "rows/SqlBuilders.h"
#include "upload/Notification.h"
#include "upload/UploadSteps.h"

namespace upload {
namespace {

// The six key columns are read from the payout row itself, not from the trigger, so the held check
// and the upsert's WHERE look for the same head-office row.
Terms PayoutKey(const platform::Row& p) {
  Terms terms;
  for (const QString& column :
       {u"CO"_qs, u"Branch"_qs, u"TillNo"_qs, u"TxTp"_qs, u"PayDate"_qs, u"DocNo"_qs})
    terms.emplace_back(column, p.text(column));
  return terms;
}

// The notification row carries the trigger's own fields.
bool AddPayoutNotification(QStringList* statements) {
  // The fields are copied from the trigger, not from the payout row; PriceCode, Account and
  // SubAccount stay empty, and TillNo stays the till context's value set by Clear.
  const core::SvrTrigRec& t = core::G().CurrentLocalTrig;
  SvrHQTrig_Clear();
  SvrHQTrigRecord& n = SvrHQTrigRec();
  n.CO = t.CO;
  n.Branch = t.Branch;
  n.TxTp = t.TxTp;
  n.DocNo = t.DocNo;
  n.StockCode = t.StockCode;
  n.LinkCode = t.LinkCode;
  n.Description1 = t.Description1;
  n.Text1 = t.Text1;
  n.Text2 = t.Text2;
  n.Text3 = t.Text3;
  // A notification that fails to build fails the whole payout upload, before anything is sent.
  return AddNotification(statements);
}

bool UploadPayout(bool dirtyRead) {
  core::Globals& g = core::G();
  g.LastError.clear();
  const core::SvrTrigRec& t = g.CurrentLocalTrig;
  platform::Rows payouts;
  // Company and branch come from the till context, type and number from the trigger; dirtyRead is
  // passed on to the local read unchanged.
  if (!ReadLocal(PayoutRead(core::tData.KorvaneTILL.dialect(), g.TillContext.CO,
                            g.TillContext.Branch, t.TxTp, t.DocNo, dirtyRead),
                 &payouts, u"SQL Error Reading: POSPayOuts : "_qs))
    return false;
  // No local row is a failure naming the document number, not a no-op.
  if (payouts.empty()) {
    g.LastError = u"Till Payout Data NOT FOUND: "_qs + t.DocNo;
    return false;
  }
  // When several rows match, only the first is uploaded.
  const platform::Row& payout = payouts.front();
  const platform::Dialect& d = core::gData.Korvane.dialect();
  bool held = false;
  // The held check runs before any statement is built, so a failed check stops the upload with
  // nothing written.
  if (!HeldAtHeadOffice(PayoutHeldQuery(d, payout), u"POSPayOuts"_qs, &held)) return false;
  QStringList statements = PayoutStatements(d, payout);
  // The upsert is sent either way; only a payout the head office does not yet hold gets a
  // notification row.
  if (!held && !AddPayoutNotification(&statements)) return false;
  return RunAtHeadOffice(statements);
}

}  // namespace

QString PayoutRead(const platform::Dialect& d, const QString& co, const QString& branch,
                   const QString& type, const QString& docNo, bool dirtyRead) {
  return MatchRead(d, u"POSPayOuts"_qs,
                   {{u"CO"_qs, co}, {u"Branch"_qs, branch}, {u"TxTp"_qs, type}, {u"DocNo"_qs, docNo}},
                   u"*"_qs, dirtyRead);
}

QString PayoutHeldQuery(const platform::Dialect& d, const platform::Row& payout) {
  return HeldRead(d, u"POSPayOuts"_qs, PayoutKey(payout));
}

QStringList PayoutStatements(const platform::Dialect& d, const platform::Row& payout) {
  // The values and the column list below both come from POSPayOuts with the same empty exclusion
  // list.
  QStringList values = CopyValues(u"POSPayOuts"_qs, {}, payout);
  for (QString& v : values) v = d.quote(v);
  QStringList setItems;
  // The update branch sets only the four audit columns, taken from the local row; the amounts of a
  // payout already held are left as they are.
  for (const QString& column : kAuditColumns)
    setItems.append(d.quoteName(column) + u" = "_qs + d.quote(payout.text(column)));
  return d.upsert(u"POSPayOuts"_qs, TermsText(PayoutKey(payout), d), setItems.join(u','),
                  rows::ColumnListText(CopyColumns(u"POSPayOuts"_qs, {}), d),
                  values.join(u','));
}

bool systs_LOCAL_Disbursements() { return UploadPayout(true); }

bool systs_LOCAL_Replenishment() { return UploadPayout(false); }

core::DispatchTable PayoutDispatch() {
  using core::Exact;
  // POSDSB and POSDBP share one handler and one title.
  static const core::DispatchEntry entries[] = {
      Exact({u"POSDSB"_qs, u"POSDBP"_qs}, systs_LOCAL_Disbursements,
            u"Processing Disbursement : [{type}] - {doc}"_qs),
      Exact({u"POSDSR"_qs}, systs_LOCAL_Replenishment,
            u"Processing Replenishment : [{type}] - {doc}"_qs),
  };
  return entries;
}

}  // namespace upload
