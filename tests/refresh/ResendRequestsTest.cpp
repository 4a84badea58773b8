// Resend requests queue the local upload they name, once, with the request's
// keys; a request the till cannot queue fails instead of reporting success.
#include "core/TriggerEngine.h"
#include "refresh/RefreshFixture.h"
#include "refresh/ResendRequests.h"
#include "support/RowBuilders.h"

namespace testsupport {
namespace {

class ResendRequests : public RefreshTest {
 protected:
  int request(const QString& type, TriggerFields fields) {
    const int id = QueueHQTrigger(hq(), type, fields);
    core::ctl_HQ_ReadTriggers();
    return id;
  }
  QString queued() {
    return scalarLocal(u"SELECT ifnull(group_concat(TxTp || '/' || Branch || '/' || DocNo || '/' || Status || '/' || "
                       "RetryCnt || '/' || CreateUser || '/' || SubAccount, ' '), '') FROM SvrTrig"_qs);
  }
};

TEST_F(ResendRequests, EachRequestQueuesTheUploadItNamesOnce) {
  core::G().TillContext.ServiceUser = u"OTSSERVICE"_qs;
  const std::pair<const char*, const char*> cases[] = {
      {"REQCSH", "POSCSH"}, {"REQCSR", "POSCSR"}, {"REQASL", "POSASL"}, {"REQART", "POSART"},
      {"REQDSB", "POSDBP"}, {"REQDBP", "POSDBP"}, {"REQDSR", "POSDSR"}, {"REQPUP", "POSPUP"},
      {"REQXYZ", nullptr}};
  for (const auto& [type, local] : cases) {
    SCOPED_TRACE(type);
    execLocal(u"DELETE FROM SvrTrig"_qs);
    // A request naming another branch keeps its branch; the second copy of a
    // request still waiting (its outcome lost) queues nothing more.
    core::SvrTrigRec& r = core::G().CurrentHQTrig;
    r = {};
    r.TxTp = QString::fromLatin1(type);
    r.CO = u"01"_qs;
    r.Branch = u"002"_qs;
    r.DocNo = u"100'123"_qs;
    for (int run = 0; run < 2; ++run) EXPECT_TRUE(refresh::systs_HQ_ResendRequest());
    EXPECT_EQ(queued(), local ? QString::fromLatin1(local) + u"/002/100'123/0/1/OTSSERVICE/"_qs : QString());
  }
}

TEST_F(ResendRequests, ARequestThatCannotBeQueuedFails) {
  execLocal(u"CREATE TRIGGER refuse BEFORE INSERT ON SvrTrig BEGIN SELECT RAISE(ABORT, 'disk full'); END"_qs);
  const int id = request(u"REQCSH"_qs, {.DocNo = u"1"_qs});  // through the trigger engine
  const platform::Row row = ReadTrigger(hq(), id);
  EXPECT_EQ(row.text(u"Status"_qs), u"2"_qs);
  EXPECT_TRUE(row.text(u"ReturnMsg"_qs).contains(u"disk full"_qs)) << row.text(u"ReturnMsg"_qs).toStdString();
}

}  // namespace
}  // namespace testsupport
