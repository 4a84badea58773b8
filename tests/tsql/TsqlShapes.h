// Registry of the SQL Server statement shapes that the program builds. Each test
// file registers a builder with TSQL_SHAPES; the T-SQL check runs every builder
// (with the SQL Server dialect and a prepared till context) and parses each
// statement with node-sql-parser. Loops with DECLARE/WHILE are outside what the
// parser understands: keep those in golden-text tests instead.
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

}  // namespace testsupport

#define TSQL_SHAPES(id)                                                                   \
  static QStringList id##_tsql_shapes();                                                  \
  [[maybe_unused]] static const int id##_tsql_registered =                                \
      testsupport::RegisterTsqlShapes(#id, &id##_tsql_shapes);                            \
  static QStringList id##_tsql_shapes()
