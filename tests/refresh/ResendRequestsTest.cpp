// Resend requests queue the local upload they name, once, with the request's
// keys; a request the till cannot queue fails instead of reporting success.
#include <map>

#include "core/TriggerEngine.h"
#include "dispatch/DispatchTables.h"
#include "refresh/RefreshFixture.h"
#include "refresh/ResendRequests.h"
#include "support/RowBuilders.h"

namespace testsupport {
namespace {

// Fixture over the refresh test databases whose two helpers let a test put a head-office request
// through the engine and read back what the till queued in SvrTrig.
class ResendRequests : public RefreshTest {
 protected:
  // Queues a head-office trigger of the given type, then runs the trigger engine's read pass once,
  // so the request is already handled when the caller looks; the returned id lets ReadTrigger
  // fetch the trigger row's outcome.
  int request(const QString& type, TriggerFields fields) {
    const int id = QueueHQTrigger(hq(), type, fields);
    core::ctl_HQ_ReadTriggers();
    return id;
  }
  // Flattens every SvrTrig row into one space-separated string of
  // TxTp/Branch/DocNo/Status/RetryCnt/CreateUser/SubAccount. The ifnull turns an empty table into
  // an empty string rather than NULL, which is what a request that queues nothing is compared
  // against. One REQCSH request for branch 002 reads POSCSH/002/100'123/0/1/OTSSERVICE/, the
  // trailing slash being the blank SubAccount.
  QString queued() {
    return scalarLocal(u"SELECT ifnull(group_concat(TxTp || '/' || Branch || '/' || DocNo || '/' || Status || '/' || "
                       "RetryCnt || '/' || CreateUser || '/' || SubAccount, ' '), '') FROM SvrTrig"_qs);
  }
};

TEST_F(ResendRequests, EachRequestQueuesTheUploadItNamesOnce) {
  core::G().TillContext.ServiceUser = u"OTSSERVICE"_qs;
  // Each pair is a request type and the upload type it must queue; REQDSB and REQDBP both queue
  // POSDBP, and REQXYZ, paired with nullptr, must queue nothing.
  const std::pair<const char*, const char*> cases[] = {
      {"REQCSH", "POSCSH"}, {"REQCSR", "POSCSR"}, {"REQASL", "POSASL"}, {"REQART", "POSART"},
      {"REQDSB", "POSDBP"}, {"REQDBP", "POSDBP"}, {"REQDSR", "POSDSR"}, {"REQPUP", "POSPUP"},
      {"REQXYZ", nullptr}};
  for (const auto& [type, local] : cases) {
    SCOPED_TRACE(type);
    // Cleared for each case so that queued() sees only this case's rows.
    execLocal(u"DELETE FROM SvrTrig"_qs);
    // A request naming another branch keeps its branch; the second copy of a
    // request still waiting (its outcome lost) queues nothing more.
    core::SvrTrigRec& r = core::G().CurrentHQTrig;
    // Resetting CurrentHQTrig first keeps fields of the previous case out of this request.
    r = {};
    r.TxTp = QString::fromLatin1(type);
    r.CO = u"01"_qs;
    r.Branch = u"002"_qs;
    // The apostrophe must reach SvrTrig as part of the value and come back unchanged in queued().
    r.DocNo = u"100'123"_qs;
    // The handler is called directly, twice. Both calls must report success, REQXYZ's included,
    // and the expectation below allows only one row after both.
    for (int run = 0; run < 2; ++run) EXPECT_TRUE(refresh::systs_HQ_ResendRequest());
    EXPECT_EQ(queued(), local ? QString::fromLatin1(local) + u"/002/100'123/0/1/OTSSERVICE/"_qs : QString());
  }
}

// The queued row, column by column: the request's keys, this till's number,
// user and machine, and nothing of the request's own type or processing.
TEST_F(ResendRequests, TheQueuedRowCarriesTheRequestsKeysAndThisTillsStamp) {
  // The till context stamps the queued row: ServiceUser becomes CreateUser, PCName CreateMacID,
  // and TillNo the row's TillNo.
  core::TillContextRec& tc = core::G().TillContext;
  tc.ServiceUser = u"OTSSERVICE"_qs;
  tc.PCName = u"TILLSRV"_qs;
  tc.TillNo = u"T7"_qs;
  core::SvrTrigRec& r = core::G().CurrentHQTrig;
  r = {};
  r.TxTp = u"REQCSH"_qs;
  // Every request field gets its own value so the comparison shows which ones are copied.
  // SubAccount holds the request type, and Status and ReturnMsg hold processing values; the
  // expected row shows that none of these three is carried over.
  const std::pair<QString*, QString> request[] = {
      {&r.CO, u"co"_qs},         {&r.Branch, u"br"_qs},        {&r.StockCode, u"stock"_qs},
      {&r.LinkCode, u"link"_qs}, {&r.Description1, u"desc"_qs}, {&r.PriceCode, u"pc"_qs},
      {&r.Account, u"acc"_qs},   {&r.SubAccount, u"REQCSH"_qs}, {&r.DocNo, u"doc"_qs},
      {&r.Text1, u"t1"_qs},      {&r.Text2, u"t2"_qs},         {&r.Text3, u"t3"_qs},
      {&r.Status, u"1"_qs},      {&r.ReturnMsg, u"hq message"_qs}};
  for (const auto& [field, value] : request) *field = value;
  ASSERT_TRUE(refresh::systs_HQ_ResendRequest());

  // The whole row except RecID: Status 0 and RetryCnt 1 for a new upload, create date and time
  // from the till's own date and time helpers, and every Process column and ReturnMsg blank.
  const std::map<QString, QString> expected{
      {u"Status"_qs, u"0"_qs},         {u"CO"_qs, u"co"_qs},           {u"Branch"_qs, u"br"_qs},
      {u"TxTp"_qs, u"POSCSH"_qs},      {u"StockCode"_qs, u"stock"_qs}, {u"LinkCode"_qs, u"link"_qs},
      {u"Description1"_qs, u"desc"_qs}, {u"PriceCode"_qs, u"pc"_qs},    {u"Account"_qs, u"acc"_qs},
      {u"SubAccount"_qs, u""_qs},      {u"DocNo"_qs, u"doc"_qs},       {u"TillNo"_qs, u"T7"_qs},
      {u"Text1"_qs, u"t1"_qs},         {u"Text2"_qs, u"t2"_qs},        {u"Text3"_qs, u"t3"_qs},
      {u"RetryCnt"_qs, u"1"_qs},       {u"CreateDate"_qs, core::GetDateStr(0)},
      {u"CreateTime"_qs, core::GetTimeStr()}, {u"CreateUser"_qs, u"OTSSERVICE"_qs},
      {u"CreateMacID"_qs, u"TILLSRV"_qs}, {u"ProcessDate"_qs, u""_qs}, {u"ProcessTime"_qs, u""_qs},
      {u"ProcessUser"_qs, u""_qs},     {u"ProcessMacID"_qs, u""_qs},   {u"ReturnMsg"_qs, u""_qs}};
  platform::Rows rows;
  QString error;
  ASSERT_TRUE(local().query(u"SELECT * FROM SvrTrig"_qs, &rows, &error)) << error.toStdString();
  ASSERT_EQ(rows.size(), 1u);
  std::map<QString, QString> queued;
  // RecID is left out of the comparison; the compare is case-insensitive, so any spelling of that
  // column name is dropped.
  for (int i = 0; i < rows[0].columns().count(); ++i)
    if (rows[0].columns().fieldName(i).compare(u"RecID"_qs, Qt::CaseInsensitive) != 0)
      queued[rows[0].columns().fieldName(i)] = rows[0].at(i).toString();
  EXPECT_EQ(queued, expected);
}

TEST_F(ResendRequests, ARequestThatCannotBeQueuedFails) {
  // A database trigger that aborts every insert into SvrTrig with the text "disk full" makes the
  // queueing step fail.
  execLocal(u"CREATE TRIGGER refuse BEFORE INSERT ON SvrTrig BEGIN SELECT RAISE(ABORT, 'disk full'); END"_qs);
  const int id = request(u"REQCSH"_qs, {.DocNo = u"1"_qs});  // through the trigger engine
  const platform::Row row = ReadTrigger(hq(), id);
  // Status "2" is the failed outcome, as StockTest::triggered also reads it, and the return
  // message must carry the database's error text.
  EXPECT_EQ(row.text(u"Status"_qs), u"2"_qs);
  EXPECT_TRUE(row.text(u"ReturnMsg"_qs).contains(u"disk full"_qs)) << row.text(u"ReturnMsg"_qs).toStdString();
}

}  // namespace
}  // namespace testsupport
