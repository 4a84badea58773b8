// A till's own work in a database, as the tills leave it for its upload:
// documents with their lines and payments, cash-up history, pickups, payouts,
// voids and vouchers. Shared by the upload tests and the recorded run.
//
// Rows are written through InsertRow (RowBuilders.h); a row "filled" holds a
// value in every column of its catalogue table (text: the column's name, cut
// to the column's width; int: its position; float: its position and a half)
// before the values given, so a copy of the row shows a column read from its
// neighbour.
#pragma once

#include "support/RowBuilders.h"

namespace testsupport {

// The values followed by more.
Values Plus(Values values, const Values& more);

// A value in every column of the catalogue table, then the values given.
Values Filled(const QString& table, const Values& given);

// A document: its header, `lines` lines and `payments` payments under its keys.
struct Doc {
  QString type = u"POSCSH"_qs, number = u"C1"_qs;
  QString branch = u"001"_qs, sourceBranch = u"001"_qs, account = u"CASH"_qs;
  int lines = 2, payments = 1;
  Values header{}, line{}, payment{};  // further values of every such row
};
void AddDocument(platform::Database& db, const Doc& doc);

// Filled rows of company 01, branch 001 (till 3 where the row names a till).
void AddHistory(platform::Database& db, const QString& cashUpNo, const Values& more = {});
void AddPickup(platform::Database& db, const Values& values);
void AddPayout(platform::Database& db, const QString& type, const QString& docNo,
               const Values& more = {});
// A voids header with `lines` lines; `tag` marks whose copy they are.
void AddVoids(platform::Database& db, const QString& type, const QString& docNo, int lines,
              const QString& tag = u"local"_qs);
void AddVoucher(platform::Database& db, const QString& voucherNo, const Values& more = {});

}  // namespace testsupport
