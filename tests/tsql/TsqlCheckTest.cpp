// Parses the SQL Server form of every registered statement shape with
// node-sql-parser (TransactSQL), which rejects real syntax errors such as a
// stray quote or a missing bracket.
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>

#include "support/TestEnv.h"
#include "tsql/TsqlShapes.h"

namespace testsupport {

// A function-local static is built on its first call, so TSQL_SHAPES registrations running in
// other files' static initializers find the vector ready, whatever order those files are
// initialized in.
std::vector<TsqlShapeSet>& TsqlShapeSets() {
  static std::vector<TsqlShapeSet> sets;
  return sets;
}

// The returned count only gives the macro's static int a value; computing that value is what
// performs the registration before main runs.
int RegisterTsqlShapes(const char* name, QStringList (*build)()) {
  TsqlShapeSets().push_back({name, build});
  return static_cast<int>(TsqlShapeSets().size());
}

namespace {

class TsqlCheck : public TillTest {};

TEST_F(TsqlCheck, EveryStatementShapeParsesAsTransactSql) {
  // The settings are filled before the builders run; the password carries a single quote, so a
  // shape that embeds it parses only if that quote is escaped.
  core::ServiceSettingsRec& s = core::G().ServiceSettings;
  s.HQDBConnector = u"SQLOLEDB.1"_qs;
  s.HQHost = u"HQ-SQL01"_qs;
  s.HQDBase = u"KORVANE"_qs;
  s.HQUser = u"sa"_qs;
  s.HQPswd = u"pa'ss"_qs;
  std::vector<NamedStatement> shapes;
  for (const TsqlShapeSet& set : TsqlShapeSets()) {
    int n = 0;
    for (const QString& sql : set.build())
      shapes.push_back({u"%1 #%2"_qs.arg(QLatin1String(set.name)).arg(++n), sql});
  }
  ASSERT_FALSE(shapes.empty());
  QString output;
  EXPECT_EQ(RunTsqlCheck(shapes, path(u"shapes.json"_qs), &output), 0) << output.toStdString();
}

}  // namespace

int RunTsqlCheck(const std::vector<NamedStatement>& statements, const QString& file,
                 QString* output) {
  QJsonArray shapes;
  for (const NamedStatement& s : statements)
    shapes.append(QJsonObject{{u"name"_qs, s.name}, {u"sql"_qs, s.sql}});
  QFile out(file);
  if (!out.open(QIODevice::WriteOnly)) return -1;
  out.write(QJsonDocument(shapes).toJson());
  out.close();
  QProcess node;
  node.setProcessChannelMode(QProcess::MergedChannels);
  node.start(u"node"_qs, {QStringLiteral(TSQL_CHECK_DIR "/check.js"), file});
  // False both when node cannot start and when it runs past 300000 ms (five minutes); either way
  // the check returns -1.
  if (!node.waitForFinished(300000)) {
    *output = u"node did not run; install Node.js and run npm ci in tests/tsql"_qs;
    return -1;
  }
  *output = QString::fromUtf8(node.readAll());
  return node.exitCode();
}

}  // namespace testsupport
