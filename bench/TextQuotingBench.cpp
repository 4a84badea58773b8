// Times the SQL Server quoting of long values that no one literal carries: a
// value of 1 MB (2^20 characters) of backslash + line feed pairs, where every
// pair ends a literal, and one with a NUL at every second character, where
// every NUL does, each against a plain value of the same length. Quoting
// reads a value once, whatever it holds, in time in proportion to what it
// writes: the statement text of the line breaks is 4 times as long as the
// plain value's, that of the NULs 9 times, so the goals are within 6x and
// 12x, wall and processor time. The sides run in turn.
#include <QString>

#include <cstdio>
#include <cstdlib>

#include "BenchSupport.h"
#include "platform/Dialect.h"

namespace {

int kChars = 1 << 20;  // the first argument may change it
int kRuns = 9;         // and the second

// `pattern` repeated to kChars characters.
QString Repeated(const QString& pattern) {
  QString value;
  value.reserve(kChars);
  while (value.size() < kChars) value += pattern;
  value.truncate(kChars);
  return value;
}

void Compare(const char* what, const QString& hard, const QString& plain, double goal) {
  const platform::Dialect& d = platform::SqlServerDialect();
  qsizetype written = 0;
  const Comparison c = Alternate(
      kRuns, [] {}, [&] { written = d.quote(hard).size(); }, [&] { (void)d.quote(plain).size(); });
  char title[160];
  std::snprintf(title, sizeof title, "%s, %d characters (%lld characters of statement text)", what,
                kChars, static_cast<long long>(written));
  PrintComparison(title, c, goal);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1) kChars = std::atoi(argv[1]);
  if (argc > 2) kRuns = std::atoi(argv[2]);
  const QString plain = Repeated(u"plain text"_qs);
  Compare("quoting backslash + line feed pairs against plain text", Repeated(u"\\\n"_qs), plain, 6);
  Compare("quoting a NUL at every second character against plain text",
          Repeated(u"x"_qs + QChar(0)), plain, 12);
  return 0;
}
