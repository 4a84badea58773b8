// This machine's SYSControl row. See ServerState.h.
#include "core/ServerState.h"

#include "core/DataModules.h"
#include "core/Globals.h"

namespace core {

// Builds one upsert of this PC's SysControl row. The update part always sets the three update
// flags plus the columns of the chosen mode. The insert part fills the 11 columns after PCName in
// order, putting an empty string in each column that the mode does not set.
QStringList SysControlStatements(const platform::Dialect& d, const QString& mode,
                                 const QString& type) {
  const Globals& g = G();
  const QString pc = d.quote(g.TillContext.PCName);
  const QString flags[] = {d.quote(g.PromoUpdate), d.quote(g.ParamUpdate),
                           d.quote(g.PictureUpdate)};
  // `e` is the quoted empty string for the columns that the mode leaves unset on insert, and `no`
  // is the quoted "N".
  const QString e = d.quote(QString()), today = d.quote(GetDateStr(0)), now = d.quote(GetTimeStr()),
                t = d.quote(type), no = d.quote(u"N"_qs);
  QString items;
  QStringList values;  // after PCName, in column order
  // Mode names are compared case-sensitively, so "connect" falls through to the empty result.
  if (mode == u"CONNECT"_qs) {
    items = u"[ServerDate] = %1, [ServerTime] = %2"_qs.arg(today, now);
    // On insert, CONNECT sets the three flags to "N", while its update part sets them to the
    // current global values.
    values = {today, now, e, e, e, e, e, e, no, no, no};
  } else if (mode == u"HQTXTP"_qs) {
    items = u"[HQTxTp] = %1, [HQDate] = %2, [HQTime] = %3"_qs.arg(t, today, now);
    values = {e, e, t, today, now, e, e, e, flags[0], flags[1], flags[2]};
  } else if (mode == u"LOCALTXTP"_qs) {
    items = u"[LocalTxTp] = %1, [LocalDate] = %2, [LocalTime] = %3"_qs.arg(t, today, now);
    values = {e, e, e, e, e, t, today, now, flags[0], flags[1], flags[2]};
  } else {
    return {};
  }
  // The row is matched on PCName alone, so each machine has one SysControl row.
  return d.upsert(
      u"SysControl"_qs, u"[PCName] = "_qs + pc,
      u"PromoUpdate = %1, ParamUpdate = %2, PictureUpdate = %3, "_qs.arg(flags[0], flags[1],
                                                                         flags[2]) +
          items,
      u"[PCName], [ServerDate], [ServerTime], [HQTxTp], [HQDate], [HQTime], [LocalTxTp], "
      "[LocalDate], [LocalTime], [PromoUpdate], [ParamUpdate], [PictureUpdate]"_qs,
      pc + u", "_qs + values.join(u", "_qs));
}

void UpdateSysControl(const QString& mode, const QString& type) {
  const QStringList statements = SysControlStatements(tData.KorvaneTILL.dialect(), mode, type);
  // The batch is cleared first, so batch 1 runs only these statements.
  ClearSQL();  // whatever was left waiting in batch 1 is discarded
  for (const QString& statement : statements) AddSQL(statement);
  // A failure shows its dialog; the row is written again at the next step.
  (void)tData.til_ExecSQL(1);
}

}  // namespace core
