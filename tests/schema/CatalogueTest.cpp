// Checks of the catalogue data itself: the things that a slip in the tables,
// column changes or index list would break before any database is touched.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <map>
#include <regex>
#include <set>
#include <string>

#include "schema/Catalogue.h"

namespace {

using namespace schema;

// Copies the view and lower-cases it byte by byte, so names compare without case: "SysControl" and
// "SYSControl" both give "syscontrol". The cast to unsigned char keeps std::tolower defined for
// bytes above 127.
std::string Lower(std::string_view s) {
  std::string out(s);
  std::ranges::transform(out, out.begin(), [](unsigned char c) { return std::tolower(c); });
  return out;
}

// Columns after the identity column, as the table definitions count them.
const std::map<std::string_view, size_t> kExpectedColumnCounts = {
    {"DOCHeader",            130},
    {"POSParkHeader",        130},
    {"TempHeader",           130},
    {"DOCDetails",           133},
    {"POSParkDetails",       133},
    {"TempDetails",          133},
    {"TempDetailsParked",    133},
    {"TempComboDetails",     133},
    {"DOCPayments",          63},
    {"TempPayments",         63},
    {"DOCSerials",           13},
    {"TempSerials",          13},
    {"DOCVouchers",          19},
    {"TempVouchers",         19},
    {"DOCBluPayments",       22},
    {"TempBluPayments",      22},
    {"DOCDetLineDisp",       24},
    {"ORDDetLineDisp",       24},
    {"TempDetLineDisp",      24},
    {"POSParkDetLineDisp",   24},
    {"SvrTrig",              25},
    {"SYSAudit",             18},
    {"SYSDebugLogs",         11},
    {"SysControl",           14},
    {"SYSCompany",           25},
    {"SYSCodeMaster",        12},
    {"SYSCoinMaster",        5},
    {"SYSCardDevices",       13},
    {"SYSBranch",            27},
    {"SYSBRShare",           8},
    {"SYSAP",                9},
    {"SYSGrpAccess",         6},
    {"SYSGrpParam",          5},
    {"SYSParameter",         8},
    {"SYSTender",            8},
    {"SYSSalesReps",         16},
    {"SYSTillControl",       6},
    {"SYSUser",              63},
    {"SYSUserAccess",        7},
    {"SYSUserBiometrics",    4},
    {"SYSUserComp",          4},
    {"SYSUserForms",         10},
    {"SYSUserGroup",         36},
    {"SYSUserParam",         6},
    {"SYSUserSMS",           8},
    {"SYSTax",               9},
    {"SYSTxTp",              9},
    {"SYSPrices",            10},
    {"SYSRepImages",         4},
    {"SysRepTemplates",      39},
    {"SYSDefForms",          9},
    {"SYSDefAltForms",       9},
    {"SYSForms",             8},
    {"SYSSettings",          14},
    {"SYSVersions",          5},
    {"SYSNumbers",           6},
    {"SYSMessage",           6},
    {"SYSMonitor2",          7},
    {"SysUpgradeCABFiles",   4},
    {"DEBMaster",            124},
    {"DEBBalance",           18},
    {"DEBContacts",          35},
    {"DEBDeals",             31},
    {"DEBDeptPrice",         20},
    {"DEBStockPrice",        19},
    {"STKMaster",            200},
    {"STKTempBal",           9},
    {"STKMstSplitCodes",     20},
    {"STKMstSizes",          11},
    {"STKMstAssItems",       11},
    {"STKPrice",             26},
    {"STKAltBarcodes",       10},
    {"STKAltStockCodes",     11},
    {"STKAltSuppliers",      17},
    {"STKComboHdr",          19},
    {"STKComboDet",          26},
    {"STKCprHdr",            15},
    {"STKCprDet",            48},
    {"STKCprDeb",            9},
    {"STKCPRGroup",          9},
    {"STKCPRSupplier",       20},
    {"STKCPRVIPCats",        9},
    {"STKKitMaster",         15},
    {"STKSerialMst",         52},
    {"STKVarPromHdr",        12},
    {"STKVarPromDet",        10},
    {"STKVarPromDeb",        9},
    {"STKQuickScan",         12},
    {"STKQuickScanSubMenu",  12},
    {"STKProperty",          4},
    {"STKPromoImages",       6},
    {"STKBluProducts",       8},
    {"STKBinLoc",            10},
    {"POSAirtimeMaster",     8},
    {"POSCOFMaster",         42},
    {"POSTillMaster",        81},
    {"POSTillHistory",       80},
    {"POSPayOuts",           21},
    {"POSTillPickUps",       25},
    {"POSTillPickUpCount",   12},
    {"POSTillAudit",         10},
    {"POSTillCount",         8},
    {"POSVoidsHdr",          16},
    {"POSVoidsDet",          15},
    {"POSVouchers",          50},
    {"POSCashiers",          7},
    {"POSCashGuardLog",      9},
    {"POSVIPCategory",       7},
    {"POSVIPDocs",           19},
    {"POSVIPMembers",        31},
    {"POSVIPMemCats",        7},
    {"POSVIPTxan",           14},
    {"ImportHeader",         130},
    {"ImportDetails",        110},
    {"DOCSignatures",        11},
    {"TempDOCSignatures",    11},
    {"TempGLGSplits",        9},
    {"TempGRVDClm",          37},
    {"TempGRVDDisc",         26},
    {"TempGRVDetl",          96},
    {"TempGRVDPrice",        18},
    {"TempGRVDReb",          32},
    {"TempGRVDScan",         20},
    {"TempGRVDSer",          12},
    {"TempGRVDTally",        15},
    {"TempGRVDSizes",        15},
    {"TempGRVHChg",          21},
    {"TempGRVHDisc",         20},
    {"TempGRVHead",          59},
    {"TempGRVHSupp",         19},
    {"TempGRVHTally",        12},
    {"TempPurOrdDet",        109},
    {"TempPurOrdDetClaim",   21},
    {"TempPurOrdDetDis",     34},
    {"TempPurOrdDetPrice",   18},
    {"TempPurOrdDetSizes",   15},
    {"TempPurOrdHdr",        71},
    {"TempPurOrdHdrRule",    22},
    {"TempPurOrdHdrClaim",   15},
    {"TempPurOrdHdrDis",     23},
    {"TempUpliftDet",        29},
    {"TempUpliftHdr",        23},
    {"TempPURXPODet",        72},
    {"TempPURXPODetPrice",   18},
    {"TempPURXPOHdr",        30},
    {"TempPURXPOHdrRule",    17},
    {"TempDocHdr",           39},
    {"TempDocDet",           52},
    {"TempDocBins",          11},
    {"TempDocSerials",       10},
    {"TempDocSizes",         16},
};

// Holds the catalogue and the count map to each other. Both have 151 entries, no name repeats, and
// each table is found in the map. So the two match one for one, and each table has exactly the
// number of columns listed after its identity column.
TEST(CatalogueTest, TablesAreUniqueAndCountedAsDefined) {
  auto tables = TableCatalogue();
  ASSERT_EQ(tables.size(), 151u);
  ASSERT_EQ(kExpectedColumnCounts.size(), 151u);
  std::set<std::string> names;
  for (const TableDef& t : tables) {
    // insert().second is false when the lower-cased name is already in the set, so "DEBMaster" and
    // "debmaster" count as one repeated table.
    EXPECT_TRUE(names.insert(Lower(t.name)).second) << "repeated table " << t.name;
    auto expected = kExpectedColumnCounts.find(t.name);
    // ASSERT rather than EXPECT, because expected->second on the next line would read past the end
    // of the map if the table were missing.
    ASSERT_NE(expected, kExpectedColumnCounts.end()) << "unexpected table " << t.name;
    EXPECT_EQ(t.columns.size(), expected->second) << t.name;

    // The set starts with the identity column's name, so a listed column that repeats it in any
    // case ("recid", "RECID") is caught as a repeat too.
    std::set<std::string> columns{Lower(t.recIdName)};
    for (const ColumnDef& c : t.columns)
      EXPECT_TRUE(columns.insert(Lower(c.name)).second) << t.name << "." << c.name << " repeated";
  }
}

// The indexes follow the order in which the count map's literal is written (DOCHeader is 0,
// SvrTrig is 20, DEBMaster is 59). The std::map itself keeps its keys sorted by name, not in that
// order.
TEST(CatalogueTest, BuildOrderAndIdentityNames) {
  auto tables = TableCatalogue();
  EXPECT_EQ(tables.front().name, "DOCHeader");
  EXPECT_EQ(tables[20].name, "SvrTrig");
  EXPECT_EQ(tables[59].name, "DEBMaster");
  EXPECT_EQ(tables[65].name, "STKMaster");
  EXPECT_EQ(tables[93].name, "POSAirtimeMaster");
  EXPECT_EQ(tables[112].name, "ImportHeader");
  EXPECT_EQ(tables[116].name, "TempGLGSplits");
  EXPECT_EQ(tables.back().name, "TempDocSizes");
  for (const TableDef& t : tables) {
    // Only these three tables name the identity column "RECID". Every other table must spell it
    // "RecID" exactly, since the comparison keeps case.
    bool upper = t.name == "SYSBranch" || t.name == "SYSBRShare" || t.name == "SYSUserGroup";
    EXPECT_EQ(t.recIdName, upper ? "RECID" : "RecID") << t.name;
  }
  // Family members share one layout.
  EXPECT_EQ(FindTable("TempHeader")->columns.data(), FindTable("DOCHeader")->columns.data());
  // Comparing data() pointers checks that both tables use the same column array, not just equal
  // contents. A change to the shared layout therefore reaches every member of the family.
  EXPECT_EQ(FindTable("POSParkDetLineDisp")->columns.data(), FindTable("ORDDetLineDisp")->columns.data());
}

// The lookup ignores case but matches whole names. "DEBMaste", a prefix of a real table, is not
// found, and neither is any name missing from the catalogue.
TEST(CatalogueTest, FindTableIgnoresCase) {
  ASSERT_NE(FindTable("SYSControl"), nullptr);
  EXPECT_EQ(FindTable("SYSControl")->name, "SysControl");
  EXPECT_EQ(FindTable("debmaster")->name, "DEBMaster");
  EXPECT_EQ(FindTable("TempPurOrdHdrClm"), nullptr);
  EXPECT_EQ(FindTable("DEBMaste"), nullptr);
}

// A misspelt secret column would leave the real one in the clear.
TEST(CatalogueTest, SecretColumnsAreColumnsOfTheCatalogue) {
  // Each entry in the secret list must name a catalogue table, and a column of that table spelt in
  // exactly the same case. A secret entry that matches nothing would leave the real column
  // unmasked.
  for (const SecretColumn& secret : SecretColumns()) {
    const TableDef* table = FindTable(secret.table);
    ASSERT_NE(table, nullptr) << secret.table;
    EXPECT_TRUE(std::ranges::any_of(table->columns, [&](const ColumnDef& c) {
      return c.name == secret.column;
    })) << secret.table << "." << secret.column;
  }
  // IsSecretColumn ignores case in both names but ties the column to its table. ECommPswd is
  // secret on DEBMaster, yet the same column name on SYSUser is not.
  EXPECT_TRUE(IsSecretColumn("debmaster", "ECOMMPSWD"));
  EXPECT_FALSE(IsSecretColumn("DEBMaster", "Name"));
  EXPECT_FALSE(IsSecretColumn("SYSUser", "ECommPswd"));
}

TEST(CatalogueTest, EveryKindIsOneTheDialectsDeclare) {
  // regex_match must cover the whole declaration. "nvarchar(10)" and "int DEFAULT 0" pass, while
  // "nvarchar(10) NOT NULL" or "bigint" fail. The nvarchar width may be digits or max.
  const std::regex kind(
      R"(nvarchar\((\d+|max)\)|varchar\(\d+\)|char\(\d+\)|float|int|ntext|image|sql_variant)"
      R"(|int DEFAULT 0|float DEFAULT 0)");
  for (const TableDef& t : TableCatalogue())
    for (const ColumnDef& c : t.columns)
      EXPECT_TRUE(std::regex_match(std::string(c.kind), kind)) << t.name << "." << c.name << ": " << c.kind;
}

// Exactly four tables are dropped by the build. Three of them must be missing from the catalogue.
// TempPURXPODetPrice is both dropped and in the catalogue, so it is built again after each drop.
TEST(CatalogueTest, DroppedTablesAreNotBuiltExceptTheWorkTable) {
  auto dropped = DroppedTables();
  ASSERT_EQ(dropped.size(), 4u);
  for (std::string_view name : dropped)
    EXPECT_EQ(FindTable(name) != nullptr, name == "TempPURXPODetPrice") << name;
}

TEST(CatalogueTest, ColumnChangesNameCatalogueTablesInTheirOrder) {
  auto changes = ColumnChanges();
  // Checked first so that the size_t subtraction below cannot wrap around when there are 180
  // changes or fewer.
  ASSERT_GT(changes.size(), 180u);
  // The last 180 changes form the code-column block, which starts at the change to CO. Additions
  // come only before that block.
  const size_t codeColumnsStart = changes.size() - 180;
  const std::set<std::string_view> addTypes{"nvarchar", "int", "float", "ntext"};
  size_t drops = 0;
  for (size_t i = 0; i < changes.size(); ++i) {
    const ColumnChange& c = changes[i];
    EXPECT_NE(FindTable(c.table), nullptr) << c.table;
    switch (c.action) {
      case ColumnChange::Action::Add:
        EXPECT_LT(i, codeColumnsStart) << c.table << "." << c.column;
        EXPECT_TRUE(addTypes.contains(c.type)) << c.column;
        // Only nvarchar additions carry a size. An int, float or ntext addition must leave size
        // empty.
        EXPECT_EQ(c.size.empty(), c.type != "nvarchar") << c.table << "." << c.column;
        break;
      case ColumnChange::Action::Drop:
        ++drops;
        break;
      case ColumnChange::Action::AlterSize:
        // Before the code columns only TaxDesc is widened.
        EXPECT_TRUE(i >= codeColumnsStart || c.column == "TaxDesc") << c.table << "." << c.column;
        // Within the code-column block, every resize widens to nvarchar(10).
        if (i >= codeColumnsStart) {
          EXPECT_EQ(c.type, "nvarchar");
          EXPECT_EQ(c.size, "10");
        }
        break;
    }
  }
  // The drops may sit anywhere in the list; only their total is fixed.
  EXPECT_EQ(drops, 25u);  // five columns from each of the five detail tables
  EXPECT_EQ(changes[codeColumnsStart].column, "CO");
  // The change just before the block is an addition, which marks where the additions end and the
  // block begins.
  EXPECT_EQ(changes[codeColumnsStart - 1].action, ColumnChange::Action::Add);
  EXPECT_EQ(changes.back().table, "DEBBalance");
  EXPECT_EQ(changes.back().column, "Branch");
}

// Traces AdditionsToNewTable on a probe table that holds CO and Name besides RecID. Only additions
// to this table, matched without case, are taken, in list order. A column it already holds, the
// identity column, or one already added is skipped. Scanning stops at the first drop or resize of
// a column it holds, where added columns count as held.
TEST(CatalogueTest, NewTableTakesTheAdditionsUpToTheFirstChangeToAColumnItHolds) {
  using A = ColumnChange::Action;
  // The two declared columns are the ones a held-column check has to recognise. In the first case,
  // "name" is skipped because it matches Name.
  constexpr ColumnDef kColumns[] = {{"CO", "nvarchar(10)"}, {"Name", "nvarchar(50)"}};
  const TableDef table{"Probe", "RecID", kColumns};
  struct Case {
    const char* what;
    std::vector<ColumnChange> changes;
    std::vector<std::string_view> added;
  };
  // In the third case, "b" is held because B was just added, so its drop ends the scan and C is
  // never taken. In the fourth case, the resize of CO comes first, so nothing is taken.
  const std::vector<Case> cases = {
      {"additions in list order, held and repeated columns skipped, names without case",
       {{A::Add, "probe", "B", "int", "", ""}, {A::Add, "Probe", "name", "nvarchar", "5", ""},
        {A::Add, "Other", "X", "int", "", ""}, {A::Add, "PROBE", "A", "float", "", ""},
        {A::Add, "Probe", "b", "int", "", ""}, {A::Add, "Probe", "recid", "int", "", ""}},
       {"B", "A"}},
      {"drops and resizes of columns it lacks change nothing",
       {{A::Drop, "Probe", "Gone", "", "", ""}, {A::AlterSize, "Probe", "Gone", "nvarchar", "10", ""},
        {A::Add, "Probe", "B", "int", "", ""}},
       {"B"}},
      {"a drop of a held column ends them",
       {{A::Add, "Probe", "B", "int", "", ""}, {A::Drop, "Probe", "b", "", "", ""},
        {A::Add, "Probe", "C", "int", "", ""}},
       {"B"}},
      {"a resize of a held column ends them",
       {{A::AlterSize, "Probe", "CO", "nvarchar", "10", ""}, {A::Add, "Probe", "B", "int", "", ""}},
       {}},
      {"another table's drop does not",
       {{A::Drop, "Other", "CO", "", "", ""}, {A::Add, "Probe", "B", "int", "", ""}},
       {"B"}},
  };
  for (const Case& c : cases) {
    std::vector<std::string_view> added;
    // Only the column names of the returned changes are compared, in the order they come back.
    for (const ColumnChange& change : AdditionsToNewTable(table, c.changes)) added.push_back(change.column);
    EXPECT_EQ(added, c.added) << c.what;
  }
}

// The columns that the column changes add to a table, lower-cased.
std::set<std::string> AddedColumns(std::string_view table) {
  // A set, so a column added by several changes appears once. Table names are compared
  // lower-cased, so a change may write the table in any case.
  std::set<std::string> added;
  for (const ColumnChange& c : ColumnChanges())
    if (c.action == ColumnChange::Action::Add && Lower(c.table) == Lower(table)) added.insert(Lower(c.column));
  return added;
}

// Each index must name a catalogue table, a well-formed column list and only columns that exist.
// Repeated names are collected and compared at the end rather than failed one by one.
TEST(CatalogueTest, IndexesNameCatalogueTablesAndColumns) {
  // Columns must be bracketed and separated by exactly ", ". "[CO], [Branch]" matches;
  // "[CO],[Branch]" or "CO, Branch" fails, and the ASSERT stops the test there.
  const std::regex kColumnList(R"(\[\w+\](, \[\w+\])*)");
  const std::regex kColumnName(R"(\[(\w+)\])");
  auto indexes = IndexList();
  std::set<std::string> names;
  std::vector<std::string_view> repeated;
  for (const IndexDef& ix : indexes) {
    if (!names.insert(Lower(ix.name)).second) repeated.push_back(ix.name);
    const TableDef* table = FindTable(ix.table);
    ASSERT_NE(table, nullptr) << ix.name;

    // The allowed columns are the ones a column change adds, plus the identity column and the
    // declared columns. An index on a column that only a change adds therefore still passes.
    std::set<std::string> columns = AddedColumns(ix.table);
    columns.insert(Lower(table->recIdName));
    for (const ColumnDef& c : table->columns) columns.insert(Lower(c.name));
    std::string list(ix.columns);
    ASSERT_TRUE(std::regex_match(list, kColumnList)) << ix.name << ": " << list;
    for (auto it = std::sregex_iterator(list.begin(), list.end(), kColumnName); it != std::sregex_iterator(); ++it)
      EXPECT_TRUE(columns.contains(Lower((*it)[1].str()))) << ix.name << " names " << (*it)[1];
  }
  // 199 entries would hold 195 distinct names if the four repeats below are the only ones.
  EXPECT_EQ(names.size(), 195u);
  EXPECT_EQ(repeated, (std::vector<std::string_view>{"POSVIPTxan_idx02", "SYSDefForms_idx01", "SYSDefForms_idx02",
                                                     "TempPURXPODetPrice_idx01"}));
}

}  // namespace
