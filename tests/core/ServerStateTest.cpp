// This machine's SYSControl row in its three modes.
#include "core/ServerState.h"
#include "support/CatalogueTables.h"
#include "support/TestEnv.h"

using namespace core;

namespace {

// Each test starts with a connected local database that holds only the SYSControl table, so every
// row it reads was written by UpdateSysControl.
class ServerState : public testsupport::TillTest {
 protected:
  void SetUp() override {
    TillTest::SetUp();
    connectLocal();
    testsupport::CreateCatalogueTables(tData.KorvaneTILL, {u"SYSControl"_qs});
  }
  // Joins this machine's row into one comma-separated string, with the three update flags run
  // together at its end, so a single comparison checks every column the modes touch.
  QString row() {
    return scalarLocal(
        u"SELECT ServerDate || ',' || ServerTime || ',' || HQTxTp || ',' || HQDate || "
        "',' || HQTime || ',' || LocalTxTp || ',' || LocalDate || ',' || LocalTime || "
        "',' || PromoUpdate || ParamUpdate || PictureUpdate FROM SYSControl "
        "WHERE PCName = '%1'"_qs.arg(G().TillContext.PCName));
  }
};

TEST_F(ServerState, ConnectMakesTheRowAndEachModeWritesOnlyItsColumns) {
  G().PromoUpdate = u"Y"_qs;
  AddSQL(u"left over from an earlier routine"_qs, u"NEW"_qs);  // discarded
  UpdateSysControl(u"CONNECT"_qs, QString());
  EXPECT_EQ(row(), u"2025/07/05,10:00:00,,,,,,,NNN"_qs);  // a new row: flags "N" whatever they hold

  // Each step moves the clock on one minute, so the written time shows which mode wrote each
  // column: 10:01 for HQTXTP, 10:02 for LOCALTXTP, 10:03 for the second CONNECT.
  clock.current = clock.current.addSecs(60);
  G().ParamUpdate = u"Y"_qs;
  UpdateSysControl(u"HQTXTP"_qs, u"SYSPRM"_qs);
  // HQTXTP fills only the HQ columns and stores the flags as they stand: PromoUpdate Y from
  // before, ParamUpdate Y and PictureUpdate N give YYN.
  EXPECT_EQ(row(), u"2025/07/05,10:00:00,SYSPRM,2025/07/05,10:01:00,,,,YYN"_qs);

  clock.current = clock.current.addSecs(60);
  G().PromoUpdate = G().ParamUpdate = u"N"_qs;
  UpdateSysControl(u"LOCALTXTP"_qs, u"POSCSH"_qs);
  EXPECT_EQ(row(),
            u"2025/07/05,10:00:00,SYSPRM,2025/07/05,10:01:00,POSCSH,2025/07/05,10:02:00,NNN"_qs);

  clock.current = clock.current.addSecs(60);
  // CONNECT on an existing row moves only ServerDate and ServerTime; the count below shows it
  // added no second row.
  UpdateSysControl(u"CONNECT"_qs, QString());
  EXPECT_EQ(row(),
            u"2025/07/05,10:03:00,SYSPRM,2025/07/05,10:01:00,POSCSH,2025/07/05,10:02:00,NNN"_qs);
  EXPECT_EQ(scalarLocal(u"SELECT COUNT(*) FROM SYSControl"_qs), u"1"_qs);
  EXPECT_TRUE(dialogs.errors.empty());
}

// With no row yet, LOCALTXTP inserts one holding just its own columns, and the flags are taken
// from G rather than reset, so PictureUpdate Y gives NNY.
TEST_F(ServerState, AQueueModeOnAnEmptyTableInsertsTheFlagsAsTheyStand) {
  G().PictureUpdate = u"Y"_qs;
  UpdateSysControl(u"LOCALTXTP"_qs, u"STKBLA"_qs);
  EXPECT_EQ(row(), u",,,,,STKBLA,2025/07/05,10:00:00,NNY"_qs);
}

}  // namespace
