// The import status update. See ImportStatusUpdates.h.
#include "upload/ImportStatusUpdates.h"

#include "core/DataModules.h"
#include "core/Globals.h"
#include "upload/UploadSteps.h"

namespace upload {
namespace {

// The order or quote is the one that the import read: the own branch's, by
// its source branch.
QString OrderUpdate(const platform::Dialect& d) {
  const core::Globals& g = core::G();
  const core::SvrTrigRec& t = g.CurrentLocalTrig;
  return u"UPDATE ORDHeader SET  Status = '9', BaseType = "_qs + d.quote(t.StockCode) +
         u", BaseRef = "_qs + d.quote(t.LinkCode) + u" WHERE CO = "_qs + d.quote(g.TillContext.CO) +
         u" AND SourceBranch = "_qs + d.quote(g.TillContext.Branch) + u" AND TxTp = "_qs +
         d.quote(t.Account) + u" AND DocNo = "_qs + d.quote(t.DocNo);
}

QString JobCardUpdate(const platform::Dialect& d) {
  const core::Globals& g = core::G();
  return u"UPDATE WKSOrdHdr SET  Status = '99' WHERE CO = "_qs + d.quote(g.TillContext.CO) +
         u" AND Branch = "_qs + d.quote(g.TillContext.Branch) + u" AND WKSNo = "_qs +
         d.quote(g.CurrentLocalTrig.DocNo);
}

// Runs the update at the head office. An update that finds no document fails
// with `notFound` and the document number: the status was not set.
bool RunAtHeadOffice(const QString& statement, const QString& notFound) {
  core::AddSQL(statement, u"NEW"_qs);
  qint64 updated = 0;
  if (!core::gData.kvn_ExecSQL(&updated)) return false;
  if (updated > 0) return true;
  core::G().LastError = notFound + core::G().CurrentLocalTrig.DocNo;
  return false;
}

}  // namespace

bool sysid_Local_Import_Update_ORDHeader() {
  const core::SvrTrigRec& t = core::G().CurrentLocalTrig;
  if (!FitsColumns(u"ORDHeader"_qs, {{u"BaseType"_qs, t.StockCode}, {u"BaseRef"_qs, t.LinkCode}},
                   u"DOCHeader"_qs))
    return false;
  return RunAtHeadOffice(OrderUpdate(core::gData.Korvane.dialect()), u"Quote NOT FOUND : "_qs);
}

bool sysid_Local_Import_Update_WKSOrdHdr() {
  return RunAtHeadOffice(JobCardUpdate(core::gData.Korvane.dialect()), u"Job Card NOT FOUND : "_qs);
}

bool sysid_Local_Import_Update() {
  const QString type = core::G().CurrentLocalTrig.Account;  // compared as it stands
  if (type == u"DEBSOR"_qs || type == u"DEBQOT"_qs) return sysid_Local_Import_Update_ORDHeader();
  if (type == u"WKSJOB"_qs) return sysid_Local_Import_Update_WKSOrdHdr();
  return true;
}

core::DispatchTable ImportStatusDispatch() {
  using core::Exact;
  static const core::DispatchEntry entries[] = {
      Exact({u"IMPUPD"_qs}, sysid_Local_Import_Update, {}, u"5"_qs),
  };
  return entries;
}

QStringList ImportStatusStatementShapes(const platform::Dialect& d) {
  return {OrderUpdate(d), JobCardUpdate(d)};
}

}  // namespace upload
