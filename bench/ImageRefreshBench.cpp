// Times the refresh of the report images on the embedded backend: 500 images
// of 200 kB each through systs_HQ_SYSRepImages (the head-office rows read first
// into a spool file, one row at a time, then clear and write in one local
// transaction, each image's bytes bound as a blob), against the plain SQLite
// limit of inserting the same images with one prepared statement in one
// transaction (the SQLite C library). Prints MB/s, the ratio, and the peak
// memory that a refresh adds at two numbers of images, to show that it holds
// one image at a time rather than growing with their number.
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <sqlite3.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>

#include "core/DataModules.h"
#include "core/Dialogs.h"
#include "core/Globals.h"
#include "core/Settings.h"
#include "core/WindowLog.h"
#include "refresh/ReportImages.h"
#include "schema/Catalogue.h"
#include "schema/SchemaDialect.h"

#include "BenchSupport.h"

namespace {

constexpr int kRuns = 3;
constexpr int kImages = 500;
constexpr int kImageBytes = 200 * 1024;

const char* kInsert = "INSERT INTO SYSRepImages (CO, ImageCode, ImageName, ImageData) VALUES (?, ?, ?, ?)";

// One image's bytes: the same noise for every image, its number stamped in front.
const std::string& Noise() {
  static const std::string noise = [] {
    std::string bytes(kImageBytes, '\0');
    unsigned x = 2463534242u;
    for (char& c : bytes) {
      x ^= x << 13, x ^= x >> 17, x ^= x << 5;
      c = char(x);
    }
    return bytes;
  }();
  return noise;
}

// Creates a database file holding an empty SYSRepImages in WAL mode, as the
// program opens its files.
sqlite3* OpenWithTable(const QString& file) {
  sqlite3* db = nullptr;
  sqlite3_open(file.toUtf8().constData(), &db);
  sqlite3_exec(db, "PRAGMA journal_mode=WAL", nullptr, nullptr, nullptr);
  const QString create = schema::SchemaDialect::For(platform::SQLiteDialect())
                             .createTable(u"SYSRepImages"_qs, *schema::FindTable("SYSRepImages"));
  sqlite3_exec(db, create.toUtf8().constData(), nullptr, nullptr, nullptr);
  return db;
}

// The plain limit: one prepared INSERT, the image bound as a blob, one transaction.
void InsertImages(sqlite3* db, int images) {
  std::string image = Noise();
  sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
  sqlite3_stmt* insert = nullptr;
  sqlite3_prepare_v2(db, kInsert, -1, &insert, nullptr);
  for (int i = 0; i < images; ++i) {
    const std::string code = "IMG" + std::to_string(i);
    std::memcpy(image.data(), &i, sizeof i);
    sqlite3_bind_text(insert, 1, "01", 2, SQLITE_STATIC);
    sqlite3_bind_text(insert, 2, code.data(), int(code.size()), SQLITE_STATIC);
    sqlite3_bind_text(insert, 3, "Report logo", -1, SQLITE_STATIC);
    sqlite3_bind_blob(insert, 4, image.data(), int(image.size()), SQLITE_STATIC);
    sqlite3_step(insert);
    sqlite3_reset(insert);
  }
  sqlite3_finalize(insert);
  sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
}

// Resident and peak resident memory of this process in kB (Linux); the peak is
// restarted from the current size.
long StatusKb(const char* field) {
  QFile status(u"/proc/self/status"_qs);
  if (!status.open(QIODevice::ReadOnly)) return -1;
  for (const QByteArray& line : status.readAll().split('\n'))
    if (line.startsWith(field)) return line.mid(int(strlen(field))).trimmed().split(' ')[0].toLong();
  return -1;
}
void RestartPeak() {
  QFile clear(u"/proc/self/clear_refs"_qs);
  if (clear.open(QIODevice::WriteOnly)) clear.write("5");
}

// A work folder with the two databases, the head office holding `images`
// images, both connected as a service cycle connects them.
struct Workplace {
  QTemporaryDir dir;
  explicit Workplace(int images) {
    core::ResetGlobals();
    core::InitGlobals(dir.path(), u"tillserver"_qs);
    core::ServiceSettingsRec& s = core::G().ServiceSettings;
    core::ApplyEmbeddedDefaults(s);
    core::G().TillContext.CO = u"01"_qs;
    sqlite3* hq = OpenWithTable(dir.filePath(u"headoffice.db"_qs));
    InsertImages(hq, images);
    sqlite3_close(hq);
    sqlite3_close(OpenWithTable(dir.filePath(u"till.db"_qs)));
    core::tData.ConnectDB_TIL();
    core::gData.ConnectDB_KVN(s.HQDBConnector, s.HQHost, s.HQDBase, s.HQUser, s.HQPswd);
  }
  ~Workplace() {
    core::tData.KorvaneTILL.close();
    core::gData.Korvane.close();
  }
};

struct RefreshFigures {
  double millis;
  long peakAddedKb;
};

RefreshFigures TimeRefresh(int images) {
  Workplace place(images);
  long peakAdded = 0;
  const double millis = Best(kRuns, [&] {
    core::ClearLog();
    const long before = StatusKb("VmRSS:");
    RestartPeak();
    bool ok = false;
    const double ms = Millis([&] { ok = refresh::systs_HQ_SYSRepImages(); });
    peakAdded = std::max(peakAdded, StatusKb("VmHWM:") - before);
    if (!ok) std::printf("refresh failed: %s\n", qPrintable(core::G().LastError));
    return ms;
  });
  return {millis, peakAdded};
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  core::HeadlessDialogs dialogs;
  core::SetDialogService(&dialogs);
  Noise();

  const RefreshFigures small = TimeRefresh(kImages / 10);
  const RefreshFigures full = TimeRefresh(kImages);

  QTemporaryDir dir;
  int run = 0;
  const double limit = Best(kRuns, [&] {
    sqlite3* db = OpenWithTable(dir.filePath(u"limit%1.db"_qs.arg(run++)));
    const double ms = Millis([&] { InsertImages(db, kImages); });
    sqlite3_close(db);
    return ms;
  });

  const double megabytes = double(kImages) * kImageBytes / (1024.0 * 1024.0);
  const auto perSecond = [&](double ms) { return megabytes / (ms / 1000.0); };
  std::printf("refresh of SYSRepImages, %d images of %d kB (best of %d)\n", kImages,
              kImageBytes / 1024, kRuns);
  std::printf("  refresh (read, clear, write)      %8.1f ms  %8.1f MB/s\n", full.millis,
              perSecond(full.millis));
  std::printf("  plain SQLite prepared blob insert %8.1f ms  %8.1f MB/s  ratio %.2fx\n", limit,
              perSecond(limit), full.millis / limit);
  std::printf("peak memory added by a refresh: %ld kB at %d images, %ld kB at %d images\n",
              small.peakAddedKb, kImages / 10, full.peakAddedKb, kImages);
  core::SetDialogService(nullptr);
  return 0;
}
