// Voids upload. See VoidUploads.h.
#include "upload/VoidUploads.h"

#include "core/DataModules.h"
#include "core/Globals.h"
#include "upload/UploadSteps.h"

namespace upload {
namespace {

// The four key columns of a document's voids, shared by the local reads and the head-office
// deletes so that both pick the same rows of header and lines alike.
Terms VoidsTerms(const VoidsKeys& k) {
  return {{u"CO"_qs, k.co}, {u"Branch"_qs, k.branch}, {u"TxTp"_qs, k.type}, {u"DocNo"_qs, k.docNo}};
}

}  // namespace

QString VoidsRead(const platform::Dialect& d, const QString& table, const VoidsKeys& k) {
  return MatchRead(d, table, VoidsTerms(k));
}

QStringList VoidsReplaceStatements(const platform::Dialect& d, const VoidsKeys& k,
                                   const platform::Row& header, const platform::Rows& lines) {
  const QString where = u" WHERE "_qs + TermsText(VoidsTerms(k), d);
  // The two deletes come before the inserts, so a document sent twice ends with one copy at the
  // head office; with no lines the list holds only the deletes and the header insert.
  QStringList statements{u"DELETE FROM POSVoidsHdr"_qs + where, u"DELETE FROM POSVoidsDet"_qs + where,
                         CopyInsert(d, u"POSVoidsHdr"_qs, {}, header)};
  for (const platform::Row& line : lines) statements.append(CopyInsert(d, u"POSVoidsDet"_qs, {}, line));
  return statements;
}

bool systs_LOCAL_POSVoids() {
  core::Globals& g = core::G();
  g.LastError.clear();
  const core::SvrTrigRec& t = g.CurrentLocalTrig;
  // The type key is taken from the trigger's Text2, not its TxTp; TxTp is used only in the
  // not-found message below.
  const VoidsKeys k{.co = t.CO, .branch = t.Branch, .type = t.Text2, .docNo = t.DocNo};
  const platform::Dialect& local = core::tData.KorvaneTILL.dialect();
  platform::Rows header, lines;
  if (!ReadLocal(VoidsRead(local, u"POSVoidsHdr"_qs, k), &header,
                 u"SQL Error Reading: POSVoidsHdr:"_qs))
    return false;
  // A missing header fails before the lines are read, so nothing is sent to the head office.
  if (header.empty()) {
    g.LastError = u"Local POSVoidsHdr NOT FOUND: ["_qs + t.TxTp + u"] - "_qs + t.DocNo;
    return false;
  }
  if (!ReadLocal(VoidsRead(local, u"POSVoidsDet"_qs, k), &lines,
                 u"SQL Error Reading: POSVoidsDet :"_qs))
    return false;
  // The statements use the head office's dialect while the reads used the till's; if several
  // header rows matched, only the first is copied.
  return RunAtHeadOffice(
      VoidsReplaceStatements(core::gData.Korvane.dialect(), k, header.front(), lines));
}

core::DispatchTable VoidsDispatch() {
  static const core::DispatchEntry entries[] = {
      core::Exact({u"POSVDS"_qs}, systs_LOCAL_POSVoids, u"Processing Sales VOIDS: [{type}] - {doc}"_qs),
  };
  return entries;
}

}  // namespace upload
