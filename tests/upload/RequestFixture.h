// The fixture of the request tests: both test databases, a local trigger run
// through the trigger engine, and table contents as text for comparisons.
#pragma once

#include <QStringList>

#include "refresh/RefreshFixture.h"
#include "support/RowBuilders.h"

namespace testsupport {

class RequestTest : public RefreshTest {
 protected:
  struct Outcome {
    QString status, message;
  };
  // Queues a local trigger of the type and lets the trigger engine handle the
  // queue; the row's status and return message afterwards.
  Outcome runLocal(const QString& type, TriggerFields fields = {});

  // Every row of a query, each as its values joined with "|".
  static QStringList rows(platform::Database& db, const QString& sql);
  QStringList localRows(const QString& sql) { return rows(local(), sql); }
};

}  // namespace testsupport
