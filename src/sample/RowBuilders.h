// Row builders: trigger rows for the local and the head-office queue,
// and master data rows, written as the system's own inserts leave them (every
// text column not named holds '', every number 0).
//
// The defaults of a trigger row (company, branch, till number, dates) are taken
// from the program-wide till context and clock when the row is built, so a row
// built inside a test, or after the settings are loaded, belongs to that till
// unless a field says otherwise. Helpers throw std::runtime_error when a statement fails.
#pragma once

#include <QString>
#include <utility>
#include <vector>

#include "core/Globals.h"
#include "platform/Database.h"

namespace sample {

// Column name and value (numbers as text); a column the table lacks is an error.
using Values = std::vector<std::pair<QString, QString>>;

// Inserts one row; returns its RecID.
qint64 InsertRow(platform::Database& db, const QString& table, const Values& values);

struct TriggerFields {
  QString Status = u"0"_qs;
  QString CO = core::G().TillContext.CO;
  QString Branch = core::G().TillContext.Branch;
  // Every member has an initializer, so a row is built by naming only what it needs:
  // QueueLocalTrigger(db, "POSCSH", {.DocNo = "C1"}).
  QString StockCode{}, LinkCode{}, Description1{}, PriceCode{}, Account{}, SubAccount{}, DocNo{};
  QString TillNo = core::G().TillContext.TillNo;
  QString Text1{}, Text2{}, Text3{};
  QString CreateDate = core::GetDateStr(0);
  QString ReturnMsg{};
};

// Queues a local trigger row of the type given; returns its RecID.
qint64 QueueLocalTrigger(platform::Database& local, const QString& type, TriggerFields fields = {});

// Queues a head-office trigger row meant for a till server: TxTp "OTLSVR", the
// type in SubAccount and, unless Text3 is given, the till number in Text3.
qint64 QueueHQTrigger(platform::Database& hq, const QString& type, TriggerFields fields = {});

// The trigger row of that RecID, every column readable by name.
platform::Row ReadTrigger(platform::Database& db, qint64 recId);

// Master data: the key columns, then any further values.
qint64 AddCompany(platform::Database& db, const QString& co, const QString& name,
               const Values& more = {});
qint64 AddBranch(platform::Database& db, const QString& co, const QString& branch,
              const QString& name, const Values& more = {});
qint64 AddTill(platform::Database& db, const QString& co, const QString& branch,
            const QString& tillNo, const Values& more = {});
qint64 AddStockItem(platform::Database& db, const QString& co, const QString& branch,
                 const QString& stockCode, const QString& description, const Values& more = {});
qint64 AddDebtor(platform::Database& db, const QString& co, const QString& branch,
              const QString& account, const QString& name, const Values& more = {});

}  // namespace sample
