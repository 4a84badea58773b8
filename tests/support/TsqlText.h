// Reads the text values of a SQL Server statement as the server makes them, by
// the rules its reference documents, so a test compares what a statement
// stores with what the program meant to store:
// - a literal ('...' or N'...') holds its characters, a doubled quote standing
//   for one; a backslash followed by a line feed, or by a carriage return and a
//   line feed, is a line continuation: the backslash and the line break are
//   left out;
// - a literal of more than 4,000 characters is of a max type; NCHAR(n) is the
//   character n; CAST(... AS nvarchar(max)) is of a max type;
// - a + b joins two texts, left to right: where neither is of a max type the
//   result is cut at 4,000 characters.
// Only the forms the program writes are read: anything else fails the test.
#pragma once

#include <QString>
#include <QStringList>
#include <vector>

namespace testsupport {

// The text that the expression `sql` (the whole of it) stands for.
QString TsqlText(const QString& sql);

// The values of each row of "INSERT INTO ... VALUES ( ... ),( ... )".
std::vector<QStringList> TsqlInsertRows(const QString& insert);

}  // namespace testsupport
