// Voucher upload and update. See VoucherUploads.h.
#include "upload/VoucherUploads.h"

#include <algorithm>

#include "core/DataModules.h"
#include "core/Globals.h"
#include "upload/Notification.h"
#include "upload/UploadSteps.h"

namespace upload {
namespace {

Terms VoucherKey(const QString& co, const QString& voucherNo) {
  return {{u"CO"_qs, co}, {u"VoucherNo"_qs, voucherNo}};
}

// Whether a head-office voucher row carries the payment already.
bool CarriesPayment(const platform::Row& row, const VoucherPayment& p) {
  // Each of the four payment columns is compared as text, and all must be equal for the payment to
  // count as carried.
  return row.text(u"PaidDate"_qs) == p.paidDate && row.text(u"PaidTillNo"_qs) == p.paidTillNo &&
         row.text(u"PaidTxTp"_qs) == p.paidTxTp && row.text(u"PaidDocNo"_qs) == p.paidDocNo;
}

const platform::Dialect& HQDialect() { return core::gData.Korvane.dialect(); }

// One failure message serves the head-office read of both the upload and the payment.
const QString kHeadOfficeFailure = u"SQL Error Reading Head Office: POSVouchers : "_qs;

}  // namespace

QString VoucherRead(const platform::Dialect& d, const QString& co, const QString& voucherNo) {
  return MatchRead(d, u"POSVouchers"_qs, VoucherKey(co, voucherNo));
}

QString VoucherHeldQuery(const platform::Dialect& d, const QString& co, const QString& voucherNo) {
  // Only RecID and the payment columns are read; that is enough to tell whether the number is held
  // and whether CarriesPayment holds.
  return HeldRead(d, u"POSVouchers"_qs, VoucherKey(co, voucherNo),
                  u"RecID, PaidDate, PaidTillNo, PaidTxTp, PaidDocNo"_qs);
}

QString VoucherInsert(const platform::Dialect& d, const platform::Row& voucher) {
  return CopyInsert(d, u"POSVouchers"_qs, {u"EMail"_qs}, voucher);
}

QString VoucherCashedUpdate(const platform::Dialect& d, const VoucherPayment& p) {
  // The WHERE matches every row of the company and number, so several held rows all get the
  // payment, and Cashed is always set to 'N'.
  return u"UPDATE POSVouchers SET [PaidDate] = "_qs + d.quote(p.paidDate) + u",[PaidTillNo] = "_qs +
         d.quote(p.paidTillNo) + u",[PaidTxTp] = "_qs + d.quote(p.paidTxTp) +
         u",[PaidDocNo] = "_qs + d.quote(p.paidDocNo) + u",[Cashed] = "_qs + d.quote(u"N"_qs) +
         u" WHERE CO = "_qs + d.quote(p.co) + u" AND VoucherNo = "_qs + d.quote(p.voucherNo);
}

bool systs_LOCAL_POSVoucher_Upload() {
  core::Globals& g = core::G();
  g.LastError.clear();
  const QString voucherNo = g.CurrentLocalTrig.DocNo;
  // The company comes from the till's context, not from the trigger; the voucher number comes from
  // the trigger's DocNo.
  const QString co = g.TillContext.CO;
  platform::Rows vouchers;
  if (!ReadLocal(VoucherRead(core::tData.KorvaneTILL.dialect(), co, voucherNo), &vouchers,
                 u"SQL Error Reading: POSVouchers : "_qs))
    return false;
  if (vouchers.empty()) {
    g.LastError = u"Voucher NOT FOUND: "_qs + voucherNo;
    return false;
  }
  const platform::Dialect& d = HQDialect();
  platform::Rows held;
  if (!ReadHeadOffice(VoucherHeldQuery(d, co, voucherNo), &held, kHeadOfficeFailure)) return false;
  // A number the head office holds already ends here with success: there is no insert and no
  // second notification row.
  if (!held.empty()) return true;
  QStringList statements{VoucherInsert(d, vouchers.front())};
  // The notification record is cleared and then filled; AddNotification appends to the statements,
  // and through && a failure there runs nothing at the head office.
  SvrHQTrig_Clear();
  SvrHQTrigRec().TxTp = u"POSVCA"_qs;
  SvrHQTrigRec().DocNo = voucherNo;
  return AddNotification(&statements) && RunAtHeadOffice(statements);
}

bool systs_LOCAL_POSVoucher_Cashed() {
  core::Globals& g = core::G();
  g.LastError.clear();
  const core::SvrTrigRec& t = g.CurrentLocalTrig;
  // The trigger carries the payment in these fields: the date in Text3, the paying till in
  // StockCode, the paying document's type in Text1 and its number in Text2.
  const VoucherPayment p{.co = g.TillContext.CO,
                         .voucherNo = t.DocNo,
                         .paidDate = t.Text3,
                         .paidTillNo = t.StockCode,
                         .paidTxTp = t.Text1,
                         .paidDocNo = t.Text2};
  // The field lengths are checked before any head-office read, so a payment too long for the
  // columns touches nothing there.
  if (!FitsColumns(u"POSVouchers"_qs, {{u"PaidDate"_qs, p.paidDate},
                                       {u"PaidTillNo"_qs, p.paidTillNo},
                                       {u"PaidTxTp"_qs, p.paidTxTp},
                                       {u"PaidDocNo"_qs, p.paidDocNo}}))
    return false;
  const platform::Dialect& d = HQDialect();
  platform::Rows held;
  if (!ReadHeadOffice(VoucherHeldQuery(d, p.co, p.voucherNo), &held, kHeadOfficeFailure))
    return false;
  // all_of is true on an empty list, so the emptiness test keeps a voucher the head office does
  // not hold from skipping its update and notification.
  if (!held.empty() && std::all_of(held.begin(), held.end(), [&p](const platform::Row& row) {
        return CarriesPayment(row, p);
      }))
    return true;
  QStringList statements{VoucherCashedUpdate(d, p)};
  SvrHQTrig_Clear();
  SvrHQTrigRecord& n = SvrHQTrigRec();
  n.TxTp = u"POSVCU"_qs;
  // The notification copies the trigger's fields, so it carries the same payment that the update
  // writes.
  n.StockCode = t.StockCode;
  n.DocNo = t.DocNo;
  n.Text1 = t.Text1;
  n.Text2 = t.Text2;
  n.Text3 = t.Text3;
  return AddNotification(&statements) && RunAtHeadOffice(statements);
}

core::DispatchTable VoucherDispatch() {
  using core::Exact;
  // Two entries, one per trigger type, each with the handler and the text logged while it is
  // processed.
  static const core::DispatchEntry entries[] = {
      Exact({u"POSVCA"_qs}, systs_LOCAL_POSVoucher_Upload,
            u"Processing Voucher Upload: [{type}] - {doc}"_qs),
      Exact({u"POSVCU"_qs}, systs_LOCAL_POSVoucher_Cashed,
            u"Processing Voucher Update : [{type}] - {doc}"_qs),
  };
  return entries;
}

}  // namespace upload
