// The refresh test fixture. See RefreshFixture.h.
#include "refresh/RefreshFixture.h"

#include <QFile>

#include "core/TriggerEngine.h"
#include "core/WindowLog.h"
#include "dispatch/DispatchTables.h"
#include "schema/Catalogue.h"
#include "support/RowBuilders.h"

namespace testsupport {

// Re-creates the table from the catalogue's columns under a new autoincrement RecID key. Each
// column keeps only the first word of its kind, so a kind such as "INTEGER NOT NULL" becomes plain
// "INTEGER" and drops its constraint.
void RefreshTest::allowNullsAtHeadOffice(const QString& table) {
  QStringList columns{u"[RecID] INTEGER PRIMARY KEY AUTOINCREMENT"_qs};
  for (const schema::ColumnDef& c : schema::FindTable(table.toStdString())->columns) {
    const QString kind = QString::fromLatin1(c.kind.data(), qsizetype(c.kind.size()));
    columns.append(u'[' + QString::fromLatin1(c.name.data(), qsizetype(c.name.size())) + u"] "_qs +
                   kind.section(u' ', 0, 0));
  }
  // The drop comes first, so any rows already in the head-office table are lost.
  execHQ(u"DROP TABLE ["_qs + table + u']');
  execHQ(u"CREATE TABLE ["_qs + table + u"] ( "_qs + columns.join(u", "_qs) + u" )"_qs);
}

void RefreshTest::rejectLocalRows(const QString& table, const QString& column,
                                  const QString& value) {
  // The trigger is named reject_{table}, so a second rule on the same table needs the first one
  // dropped.
  execLocal(u"CREATE TRIGGER reject_%1 BEFORE INSERT ON [%1] WHEN NEW.[%2] = '%3' "
            "BEGIN SELECT RAISE(ABORT, 'value does not fit'); END"_qs.arg(table, column, value));
}

void RefreshTest::keepLocalRows(const QString& table) {
  execLocal(u"CREATE TRIGGER keep_%1 BEFORE DELETE ON [%1] "
            "BEGIN SELECT RAISE(ABORT, 'rows are kept'); END"_qs.arg(table));
}

bool RefreshTest::refreshAsTriggered(const char* type, bool (*handler)(), QString* message) {
  // A null type skips the trigger queue, and the message comes from the global LastError.
  if (!type) {
    const bool ok = handler();
    if (message) *message = core::G().LastError;
    return ok;
  }
  // The trigger row is queued, the engine processes the triggers, and the row is read back by its
  // id to see how it ended.
  const int id = QueueHQTrigger(hq(), QString::fromLatin1(type));
  core::ctl_HQ_ReadTriggers();
  const platform::Row row = ReadTrigger(hq(), id);
  const QString status = row.text(u"Status"_qs);
  EXPECT_TRUE(status == u"9"_qs || status == u"2"_qs) << type << " ended " << status.toStdString();
  if (message) *message = row.text(u"ReturnMsg"_qs);
  return status == u"9"_qs;
}

QString RefreshTest::startStepLog() {
  const QString file = path(u"NEW-TILL-T1.TXT"_qs);
  core::WriteLogFile(file, u"N"_qs, u"start"_qs);
  core::G().TillContext.StepLogFile = file;
  return file;
}

QStringList RefreshTest::stepLogTexts(const QString& file) const {
  QFile f(file);
  EXPECT_TRUE(f.open(QIODevice::ReadOnly));
  QStringList texts;
  // Lines are split on CRLF, and each keeps the text after its "] - " stamp separator, which is
  // four characters long.
  for (const QString& line : QString::fromUtf8(f.readAll()).split(u"\r\n"_qs, Qt::SkipEmptyParts))
    texts.append(line.mid(line.indexOf(u"] - "_qs) + 4));
  // The first line is the "start" line written by startStepLog, so it is dropped.
  return texts.mid(1);
}

int RefreshTest::countLocal(const QString& table, const QString& where) {
  // An empty where counts every row.
  return scalarLocal(u"SELECT COUNT(*) FROM ["_qs + table + u']' +
                     (where.isEmpty() ? QString() : u" WHERE "_qs + where))
      .toInt();
}

QStringList RefreshTest::logTexts() const {
  QStringList texts;
  // The window-log stamp ends in "]" and two spaces, so three characters are skipped.
  for (const QString& line : core::LogLines()) texts.append(line.mid(line.indexOf(u"]  "_qs) + 3));
  return texts;
}

}  // namespace testsupport
