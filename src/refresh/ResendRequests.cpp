// Resend requests. See ResendRequests.h.
//
// Invariants: a request queues at most one local row; a request handled again
// while its local row still waits (its own outcome was lost) queues nothing
// more, and once that row has been handled the upload it asked for finds the
// work at the head office and writes nothing twice.
#include "refresh/ResendRequests.h"

#include <utility>

#include "core/DataModules.h"
#include "core/WindowLog.h"
#include "refresh/RefreshEngine.h"
#include "rows/RowCopy.h"
#include "rows/SqlBuilders.h"

namespace refresh {

using namespace rows;

namespace {

using core::G;

const std::pair<const char*, const char*> kResendTypes[] = {
    {"REQCSH", "POSCSH"}, {"REQCSR", "POSCSR"}, {"REQASL", "POSASL"}, {"REQART", "POSART"},
    {"REQDSB", "POSDBP"}, {"REQDBP", "POSDBP"}, {"REQDSR", "POSDSR"}, {"REQPUP", "POSPUP"},
};

// The request's keys, as the local row carries them and as a waiting copy of
// it is recognised.
const char* const kKeyColumns[] = {"StockCode", "LinkCode", "Description1", "PriceCode",
                                   "Account",   "DocNo",    "Text1",        "Text2",
                                   "Text3"};

}  // namespace

QString ResendType(const QString& requestType) {
  for (const auto& [request, local] : kResendTypes)
    if (requestType == QLatin1String(request)) return QString::fromLatin1(local);
  return {};
}

QString ResendInsert(const QString& localType, const platform::Dialect& d) {
  const core::SvrTrigRec& r = G().CurrentHQTrig;
  const core::TillContextRec& tc = G().TillContext;
  const QString keys[] = {r.StockCode, r.LinkCode, r.Description1, r.PriceCode, r.Account,
                          r.DocNo,     r.Text1,    r.Text2,        r.Text3};
  QStringList columns{u"Status"_qs, u"CO"_qs, u"Branch"_qs, u"TxTp"_qs};
  QStringList values{d.quote(u"0"_qs), d.quote(r.CO), d.quote(r.Branch), d.quote(localType)};
  QStringList waiting{u"Status = "_qs + d.quote(u"0"_qs), u"CO = "_qs + d.quote(r.CO),
                      u"Branch = "_qs + d.quote(r.Branch), u"TxTp = "_qs + d.quote(localType)};
  for (size_t i = 0; i < std::size(kKeyColumns); ++i) {
    const QString column = QString::fromLatin1(kKeyColumns[i]);
    columns.append(column);
    values.append(d.quote(keys[i]));
    waiting.append(column + u" = "_qs + d.quote(keys[i]));
    if (column == u"Account"_qs) {  // the request's own type is not carried
      columns.append(u"SubAccount"_qs);
      values.append(d.quote(QString()));
    }
  }
  const std::pair<const char*, QString> rest[] = {
      {"CreateDate", core::GetDateStr(0)}, {"CreateTime", core::GetTimeStr()},
      {"CreateUser", tc.ServiceUser},      {"CreateMacID", tc.PCName},
      {"ProcessDate", {}},                 {"ProcessTime", {}},
      {"ProcessUser", {}},                 {"ProcessMacID", {}},
      {"ReturnMsg", {}},                   {"TillNo", tc.TillNo},
      {"RetryCnt", u"1"_qs}};
  for (const auto& [column, value] : rest) {
    columns.append(QString::fromLatin1(column));
    values.append(d.quote(value));
  }
  return u"INSERT INTO SvrTrig ( "_qs + ColumnListText(columns, d) + u" ) SELECT "_qs +
         values.join(u", "_qs) + u" WHERE NOT EXISTS ( SELECT 1 FROM SvrTrig WHERE "_qs +
         waiting.join(u" AND "_qs) + u" )"_qs;
}

bool systs_HQ_ResendRequest() {
  G().LastError.clear();
  const QString requestType = G().CurrentHQTrig.TxTp;
  core::WriteLog(u"Processing Resend Requests..."_qs);
  StepLog(u"[systs_HQ_ResendRequest]..."_qs + core::ShownEscaped(requestType));
  const QString localType = ResendType(requestType);
  if (!localType.isEmpty() &&
      !RunLocal({ResendInsert(localType, core::tData.KorvaneTILL.dialect())}))
    return false;
  core::WriteLog(u"Processing Resend Requests...DONE"_qs);
  return true;
}

core::DispatchTable ResendRequestDispatch() {
  static const core::DispatchEntry entries[] = {core::Prefix(u"REQ"_qs, systs_HQ_ResendRequest)};
  return entries;
}

}  // namespace refresh
