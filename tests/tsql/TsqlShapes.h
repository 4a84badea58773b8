// Registry of the SQL Server statement shapes that the program builds. Each test
// file registers a builder with TSQL_SHAPES; the T-SQL check runs every builder
// (with the SQL Server dialect and a prepared till context) and parses each
// statement with node-sql-parser and with sqlparser-rs (MsSql). Forms that a
// parser cannot read are listed with their reason in check.js.
#pragma once

#include <QString>
#include <QStringList>
#include <vector>

namespace testsupport {

struct TsqlShapeSet {
  const char* name;
  QStringList (*build)();
};

std::vector<TsqlShapeSet>& TsqlShapeSets();
int RegisterTsqlShapes(const char* name, QStringList (*build)());

// Parses each named statement with both parsers (check.js in `folder`'s JSON
// file `file`); returns the checker's exit code (0: every statement parses or
// is a listed form) with its report in *output, -1 when node did not run.
struct NamedStatement {
  QString name, sql;
};
int RunTsqlCheck(const std::vector<NamedStatement>& statements, const QString& file,
                 QString* output);

}  // namespace testsupport

#define TSQL_SHAPES(id)                                                                   \
  static QStringList id##_tsql_shapes();                                                  \
  [[maybe_unused]] static const int id##_tsql_registered =                                \
      testsupport::RegisterTsqlShapes(#id, &id##_tsql_shapes);                            \
  static QStringList id##_tsql_shapes()
