// The SQL Server form of every statement the uploads of till work build:
// their local and head-office reads, the checks of what the head office holds,
// and their head-office writes, each value needing its quotes doubled. The
// checks read committed rows only.
#include <QSqlField>
#include <gtest/gtest.h>

#include "platform/Database.h"
#include "schema/Catalogue.h"
#include "tsql/TsqlShapes.h"
#include "upload/DocRecords.h"
#include "upload/DocumentUploads.h"
#include "upload/PayoutUploads.h"
#include "upload/PickupUploads.h"
#include "upload/TillSessionUploads.h"
#include "upload/VoidUploads.h"
#include "upload/VoucherUploads.h"

namespace {

using namespace upload;

// The single quote in this value means that every statement built from it is only valid SQL Server
// text if the quote is doubled.
const QString kQuoted = u"O'Brien"_qs;

// A row holding every catalogue column of the table, each with a value that
// needs quoting.
platform::Row SampleRow(const QString& table) {
  // One string field is added for each catalogue column of the table. The table name must be one
  // the catalogue holds, since the lookup result is used directly.
  QSqlRecord columns;
  for (const schema::ColumnDef& c : schema::FindTable(table.toStdString())->columns)
    columns.append(QSqlField(QString::fromLatin1(c.name.data(), qsizetype(c.name.size())),
                             QMetaType(QMetaType::QString)));
  // Every column gets the same quoted value, so any column a statement copies shows whether its
  // quoting is right.
  return platform::Row(columns, QVariantList(columns.count(), kQuoted));
}

// Every shape in this file is built for the SQL Server dialect.
const platform::Dialect& SqlServer() { return platform::SqlServerDialect(); }

}  // namespace

// The numeric fields (cash-up 42, floats of 150.75 and 80.5) take plain numbers. Every text field
// takes the quoted value. The closing reads its history columns from a full sample POSTillHistory
// row.
TSQL_SHAPES(TillSessionUploads) {
  const platform::Dialect& d = SqlServer();
  const TillOpening opening{.co = kQuoted, .branch = kQuoted, .tillNo = kQuoted,
                            .cashUpText = u"0042"_qs, .cashUpNo = 42, .unlockKey = kQuoted,
                            .cashier = kQuoted, .openFloat = 150.75};
  const TillClosing closing{.co = kQuoted, .branch = kQuoted, .auditTillNo = kQuoted,
                            .masterTillNo = kQuoted, .cashUpNo = 42, .openFloat = 80.5,
                            .cashUpDate = kQuoted, .cashUpTime = kQuoted,
                            .history = SampleRow(u"POSTillHistory"_qs)};
  // The eight fields are set by position, all to the quoted value.
  const UnlockReprint reprint{kQuoted, kQuoted, kQuoted, kQuoted, kQuoted, kQuoted, kQuoted, kQuoted};
  QStringList shapes{OpeningRecordedQuery(d, opening), ClosingHistoryRead(d, closing),
                     ClosingRecordedQuery(d, closing), ReprintRecordedQuery(d, reprint),
                     ReprintStatement(d, reprint)};
  // The single queries come first, then the opening and closing statement lists, in that order.
  return shapes + OpenTillStatements(d, opening) + CloseTillStatements(d, closing);
}

TSQL_SHAPES(PickupUploads) {
  const platform::Dialect& d = SqlServer();
  const PickupKeys keys{.co = kQuoted, .branch = kQuoted, .tillNo = kQuoted, .date = kQuoted,
                        .time = kQuoted, .cashUpNo = 42};
  const platform::Row pickup = SampleRow(u"POSTillPickUps"_qs);
  // The held check and the insert take the same sample row; the local and head-office reads take
  // only the keys.
  QStringList shapes{LocalPickupRead(d, keys), PickupHeldQuery(d, pickup), PickupInsert(d, pickup),
                     HeadOfficePickupRead(d, keys)};
  return shapes + PickupDeleteStatements(d, keys, pickup);
}

TSQL_SHAPES(VoidUploads) {
  const platform::Dialect& d = SqlServer();
  const VoidsKeys keys{kQuoted, kQuoted, kQuoted, kQuoted};
  QStringList shapes{VoidsRead(d, u"POSVoidsHdr"_qs, keys), VoidsRead(d, u"POSVoidsDet"_qs, keys)};
  // A header and two detail rows give the replacement statements for a document with more than one
  // line.
  return shapes + VoidsReplaceStatements(d, keys, SampleRow(u"POSVoidsHdr"_qs),
                                         {SampleRow(u"POSVoidsDet"_qs), SampleRow(u"POSVoidsDet"_qs)});
}

TSQL_SHAPES(PayoutUploads) {
  const platform::Dialect& d = SqlServer();
  const platform::Row payout = SampleRow(u"POSPayOuts"_qs);
  QStringList shapes{PayoutHeldQuery(d, payout)};
  // Both forms of the payout read are produced, with and without the dirty-read hint.
  for (bool dirtyRead : {true, false})
    shapes += PayoutRead(d, kQuoted, kQuoted, kQuoted, kQuoted, dirtyRead);
  return shapes + PayoutStatements(d, payout);
}

TSQL_SHAPES(VoucherUploads) {
  const platform::Dialect& d = SqlServer();
  // The cashed update takes six values, all of them quoted.
  return {VoucherRead(d, kQuoted, kQuoted), VoucherHeldQuery(d, kQuoted, kQuoted),
          VoucherInsert(d, SampleRow(u"POSVouchers"_qs)),
          VoucherCashedUpdate(d, {kQuoted, kQuoted, kQuoted, kQuoted, kQuoted, kQuoted})};
}

// A check whose answer may decide that nothing is written never reads an
// uncommitted row (which may yet be rolled back); the local reads keep their
// dirty-read hint.
TEST(TillWorkStatements, HeadOfficeChecksReadCommittedRowsOnly) {
  const platform::Dialect& d = SqlServer();
  // The closing check needs only the history row; every other field keeps its default.
  const TillClosing closing{.history = SampleRow(u"POSTillHistory"_qs)};
  const PickupKeys pickup{.cashUpNo = 42};
  // The document keys are column and value pairs, the values needing quotes.
  const DocumentKeys keys{{u"CO"_qs, kQuoted}, {u"DocNo"_qs, kQuoted}};
  // The payout's write statements are joined into one text, so a check inside the write batch is
  // held to the same rule as the standalone checks.
  const struct {
    const char* what;
    QString sql;
  } checks[] = {
      {"document", DocumentCheck(d, keys)},
      {"document, prepared", DocumentCheck(d, keys, true)},
      {"document header's duplicate", DocHeaderDuplicateQuery(d, kQuoted, kQuoted, kQuoted, kQuoted)},
      {"till opening", OpeningRecordedQuery(d, {})},
      {"till closing", ClosingRecordedQuery(d, closing)},
      {"unlock key reprint", ReprintRecordedQuery(d, {})},
      {"pickup made", PickupHeldQuery(d, SampleRow(u"POSTillPickUps"_qs))},
      {"pickup deleted", HeadOfficePickupRead(d, pickup)},
      {"payout", PayoutHeldQuery(d, SampleRow(u"POSPayOuts"_qs))},
      {"payout's write", PayoutStatements(d, SampleRow(u"POSPayOuts"_qs)).join(u'\n')},
      {"voucher", VoucherHeldQuery(d, kQuoted, kQuoted)},
  };
  // The SELECT check keeps an empty or non-query string from passing the NOLOCK check without
  // having been tested.
  for (const auto& check : checks) {
    EXPECT_FALSE(check.sql.contains(u"NOLOCK"_qs)) << check.what << ": " << check.sql.toStdString();
    EXPECT_TRUE(check.sql.contains(u"SELECT"_qs)) << check.what;
  }
  // The local reads and the payout read asked for a dirty read must still carry the hint, so the
  // rule above does not strip it everywhere.
  EXPECT_TRUE(DocumentRead(d, u"DOCHeader"_qs, keys).contains(u"WITH (NOLOCK)"_qs));
  EXPECT_TRUE(LocalPickupRead(d, pickup).contains(u"WITH (NOLOCK)"_qs));
  EXPECT_TRUE(PayoutRead(d, kQuoted, kQuoted, kQuoted, kQuoted, true).contains(u"WITH (NOLOCK)"_qs));
}
