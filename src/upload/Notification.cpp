// The notification row builder. See Notification.h.
#include "upload/Notification.h"

#include <QStringList>

#include "core/DataModules.h"
#include "core/Globals.h"

namespace upload {
namespace {

// The column list as the head office has always received it.
const QString kInsertHead =
    u"INSERT INTO SVRHQTrig ( "
    "[Status], [CO], [Branch], [TxTp], [StockCode], [LinkCode], [Description1], [PriceCode],  "
    "[Account], [SubAccount], [DocNo], [TillNo],  [Text1], [Text2], [Text3], "
    "[CreateDate], [CreateTime], [CreateUser], [CreateMacID], "
    "[ProcessDate], [ProcessTime], [ProcessUser], [ProcessMacID],  "
    "[ReturnMsg] "
    " ) VALUES ( "_qs;

// A value of only spaces counts as blank, so it gets the till-context default in Validate.
bool Blank(const QString& value) { return value.trimmed().isEmpty(); }

}  // namespace

SvrHQTrigRecord& SvrHQTrigRec() {
  // A function-local static: one record for the whole program, created on first use, which every
  // caller shares and overwrites.
  static SvrHQTrigRecord record;
  return record;
}

void SvrHQTrig_Clear() {
  SvrHQTrigRecord& r = SvrHQTrigRec();
  // Resetting to a default record empties ErrorText and ResultSQL as well as the row fields.
  r = SvrHQTrigRecord{};
  r.TillNo = core::G().TillContext.TillNo;
}

bool SvrHQTrig_Validate() {
  SvrHQTrigRecord& r = SvrHQTrigRec();
  const core::TillContextRec& tc = core::G().TillContext;
  if (Blank(r.CO)) r.CO = tc.CO;
  if (Blank(r.Branch)) r.Branch = tc.Branch;
  if (Blank(r.TillNo)) r.TillNo = tc.TillNo;
  // TxTp is the only field with no fallback, so it alone can fail the build.
  if (Blank(r.TxTp)) {
    r.ErrorText = u"Transaction Type is Blank"_qs;
    return false;
  }
  return true;
}

void SvrHQTrig_GenerateSQL(const platform::Dialect& dialect) {
  SvrHQTrigRecord& r = SvrHQTrigRec();
  const core::TillContextRec& tc = core::G().TillContext;
  // clang-format off
  const QString values[] = {
      u"0"_qs, r.CO, r.Branch, r.TxTp, r.StockCode, r.LinkCode, r.Description1, r.PriceCode,
      r.Account, r.SubAccount, r.DocNo, r.TillNo, r.Text1, r.Text2, r.Text3,
      core::GetDateStr(0), core::GetTimeStr(), tc.ServiceUser, tc.PCName,
      QString(), QString(), QString(), QString(), QString()};
  // clang-format on
  QString sql = kInsertHead;
  // There are 24 values in the order of kInsertHead's 24 columns: status, the fifteen record
  // fields, four create stamps, then five empty process and message values. A new column needs a
  // value at the same position.
  bool first = true;
  for (const QString& value : values) {
    if (!first) sql += u',';
    first = false;
    sql += dialect.quote(value);
  }
  sql += u')';
  r.ResultSQL = sql;
}

bool SvrHQTrig_Build(const platform::Dialect& dialect) {
  if (!SvrHQTrig_Validate()) return false;
  SvrHQTrig_GenerateSQL(dialect);
  return true;
}

// Uses the dialect of the head-office connection, where the statement is run.
bool SvrHQTrig_Build() { return SvrHQTrig_Build(core::gData.Korvane.dialect()); }

}  // namespace upload
