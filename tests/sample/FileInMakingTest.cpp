// A database file made aside and put in place whole: a run that fails before
// it is done leaves nothing, in its place neither.
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include "sample/FileInMaking.h"

namespace {

// A file not done when it goes (its run failed, at any step) is removed under
// its making name, and once put in place, from its place too, SQLite's files
// beside it with it; a file done stays in its place alone.
TEST(FileInMaking, AFileNotDoneLeavesNothingEvenOncePutInPlace) {
  const struct {
    const char* name;
    bool putInPlace, done;
  } cases[] = {{"made", false, false}, {"in place", true, false}, {"done", true, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString place = dir.filePath(u"headoffice.db"_qs);
    QString making;
    {
      sample::FileInMaking file(place);
      making = file.path();
      QFile journal(making + u"-wal"_qs);  // a connection's left by a failed run
      if (!c.done) {
        ASSERT_TRUE(journal.open(QIODevice::WriteOnly));
      }
      if (c.putInPlace) file.putInPlace();
      if (c.done) file.done();
    }
    EXPECT_FALSE(QFileInfo::exists(making));
    EXPECT_FALSE(QFileInfo::exists(making + u"-wal"_qs));
    EXPECT_EQ(QFileInfo::exists(place), c.done);
  }
}

}  // namespace
