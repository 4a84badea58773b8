// The request test fixture. See RequestFixture.h.
#include "upload/RequestFixture.h"

#include "core/TriggerEngine.h"
#include "dispatch/DispatchTables.h"

namespace testsupport {

// The engine makes one pass over the local queue before the row is read back. The outcome is
// whatever Status and ReturnMsg that pass left on the queued row; it is not necessarily a final
// status.
RequestTest::Outcome RequestTest::runLocal(const QString& type, TriggerFields fields) {
  const auto id = QueueLocalTrigger(local(), type, std::move(fields));
  core::ctl_LOCAL_ReadTriggers();
  const platform::Row row = ReadTrigger(local(), id);
  return {row.text(u"Status"_qs), row.text(u"ReturnMsg"_qs)};
}

QStringList RequestTest::rows(platform::Database& db, const QString& sql) {
  platform::Rows result;
  QString error;
  EXPECT_TRUE(db.query(sql, &result, &error)) << error.toStdString();
  QStringList out;
  for (const platform::Row& row : result) {
    QStringList values;
    // A NULL value becomes the text "NULL", so in comparisons a null column does not match an
    // empty string.
    for (const QVariant& v : row.values()) values.append(v.isNull() ? u"NULL"_qs : v.toString());
    out.append(values.join(u'|'));
  }
  return out;
}

}  // namespace testsupport
