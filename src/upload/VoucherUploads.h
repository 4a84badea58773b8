// Vouchers that a till creates (POSVCA) or takes in payment (POSVCU), reported
// to the head office with a notification row each.
//
// Invariants: a voucher created is inserted only when the head office does not
// hold its number yet, and its notification row goes with that insert alone,
// so the head office gets one voucher and one notification row however often
// the trigger is handled; a voucher paid is written, with its notification
// row, unless every head-office row of that number carries the payment
// already; a voucher paid that the head office does not hold still succeeds
// and still sends its notification row. Each change commits with its
// notification row in one head-office transaction. A payment whose fields are
// longer than the head-office columns they fill fails before anything is read
// or written there. Local rows are never changed.
#pragma once

#include <QString>

#include "core/TriggerEngine.h"
#include "platform/Database.h"
#include "platform/Dialect.h"

namespace upload {

[[nodiscard]] bool systs_LOCAL_POSVoucher_Upload();  // POSVCA
[[nodiscard]] bool systs_LOCAL_POSVoucher_Cashed();  // POSVCU

// The voucher of a company and number: every column (local read) or what the
// head office must know about it (RecID and the payment columns).
QString VoucherRead(const platform::Dialect& d, const QString& co, const QString& voucherNo);
QString VoucherHeldQuery(const platform::Dialect& d, const QString& co, const QString& voucherNo);
// The head-office copy of the local voucher row.
QString VoucherInsert(const platform::Dialect& d, const platform::Row& voucher);

// A voucher's payment as its trigger carries it.
struct VoucherPayment {
  QString co{}, voucherNo{}, paidDate{}, paidTillNo{}, paidTxTp{}, paidDocNo{};
};
QString VoucherCashedUpdate(const platform::Dialect& d, const VoucherPayment& p);

// The local dispatch entries of this family.
core::DispatchTable VoucherDispatch();

}  // namespace upload
