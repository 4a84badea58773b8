// Times the refresh of the report images on the embedded backend: 500 images
// of 200 kB each through systs_HQ_SYSRepImages (the head-office rows read first
// into a spool file, one row at a time, then clear and write in one local
// transaction, each image's bytes bound as a blob), against the same work the
// plainest fast way through the SQLite C library: the head-office images read
// into memory, then in one transaction the till's images cleared and the new
// ones inserted with one prepared statement; on the same files, with the
// table's index; the two in turn. Prints min and median, the ratios, and the
// peak memory that a refresh adds at two numbers of images, to show that it
// stays flat rather than growing with their number.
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

#include "BenchService.h"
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

// Creates a database file holding an empty SYSRepImages with the schema
// build's index, in WAL mode, as the program opens its files.
sqlite3* OpenWithTable(const QString& file) {
  sqlite3* db = nullptr;
  sqlite3_open(file.toUtf8().constData(), &db);
  sqlite3_exec(db, "PRAGMA journal_mode=WAL", nullptr, nullptr, nullptr);
  const schema::SchemaDialect& d = schema::SchemaDialect::For(platform::SQLiteDialect());
  const QStringList statements = {
      d.createTable(u"SYSRepImages"_qs, *schema::FindTable("SYSRepImages")),
      d.createIndex(u"SYSRepImages"_qs, u"SYSRepImages_idx01"_qs, u"[CO], [ImageCode]"_qs)};
  for (const QString& statement : statements)
    sqlite3_exec(db, statement.toUtf8().constData(), nullptr, nullptr, nullptr);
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

// The refresh the plainest fast way: the company's images read into memory,
// then cleared and written in one transaction.
void PlainRefresh(const QString& hqFile, const QString& tillFile) {
  struct Image {
    std::string code, name, bytes;
  };
  std::vector<Image> images;
  sqlite3* hq = nullptr;
  sqlite3_open(hqFile.toUtf8().constData(), &hq);
  sqlite3_stmt* read = nullptr;
  sqlite3_prepare_v2(hq, "SELECT ImageCode, ImageName, ImageData FROM SYSRepImages WHERE CO = '01'",
                     -1, &read, nullptr);
  while (sqlite3_step(read) == SQLITE_ROW) {
    const auto text = [read](int c) {
      const auto* t = reinterpret_cast<const char*>(sqlite3_column_text(read, c));
      return std::string(t ? t : "");
    };
    const auto* blob = static_cast<const char*>(sqlite3_column_blob(read, 2));
    images.push_back({text(0), text(1), std::string(blob, size_t(sqlite3_column_bytes(read, 2)))});
  }
  sqlite3_finalize(read);
  sqlite3_close(hq);
  sqlite3* till = nullptr;
  sqlite3_open(tillFile.toUtf8().constData(), &till);
  sqlite3_exec(till, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
  sqlite3_exec(till, "DELETE FROM SYSRepImages", nullptr, nullptr, nullptr);
  sqlite3_exec(till, "DELETE FROM sqlite_sequence WHERE name = 'SYSRepImages'", nullptr, nullptr,
               nullptr);
  sqlite3_stmt* insert = nullptr;
  sqlite3_prepare_v2(till, kInsert, -1, &insert, nullptr);
  for (const Image& image : images) {
    sqlite3_bind_text(insert, 1, "01", 2, SQLITE_STATIC);
    sqlite3_bind_text(insert, 2, image.code.data(), int(image.code.size()), SQLITE_STATIC);
    sqlite3_bind_text(insert, 3, image.name.data(), int(image.name.size()), SQLITE_STATIC);
    sqlite3_bind_blob(insert, 4, image.bytes.data(), int(image.bytes.size()), SQLITE_STATIC);
    sqlite3_step(insert);
    sqlite3_reset(insert);
  }
  sqlite3_finalize(insert);
  sqlite3_exec(till, "COMMIT", nullptr, nullptr, nullptr);
  sqlite3_close(till);
}

// A work folder with the two databases, the head office holding `images`
// images, both connected as a service cycle connects them.
struct Workplace {
  QTemporaryDir dir;
  explicit Workplace(int images) {
    BenchSettings(dir.path());
    core::G().TillContext.CO = u"01"_qs;
    sqlite3* hq = OpenWithTable(dir.filePath(u"headoffice.db"_qs));
    InsertImages(hq, images);
    sqlite3_close(hq);
    sqlite3_close(OpenWithTable(dir.filePath(u"till.db"_qs)));
    ConnectBothDatabases();
  }
  ~Workplace() { CloseBothDatabases(); }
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

  Comparison c;
  {
    Workplace place(kImages);
    Require(refresh::systs_HQ_SYSRepImages(),
            "systs_HQ_SYSRepImages");  // the till holds the images each refresh clears
    c = Alternate(
        5, [] { core::ClearLog(); },
        [] {
          if (!refresh::systs_HQ_SYSRepImages())
            std::printf("refresh failed: %s\n", qPrintable(core::G().LastError));
        },
        [&] {
          PlainRefresh(place.dir.filePath(u"headoffice.db"_qs), place.dir.filePath(u"till.db"_qs));
        });
  }
  char title[100];
  std::snprintf(title, sizeof title, "refresh of SYSRepImages, %d images of %d kB", kImages,
                kImageBytes / 1024);
  PrintComparison(title, c, 3.0);
  std::printf("peak memory added by a refresh: %ld kB at %d images, %ld kB at %d images\n",
              small.peakAddedKb, kImages / 10, full.peakAddedKb, kImages);
  core::SetDialogService(nullptr);
  return 0;
}
