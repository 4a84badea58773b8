// The fixture of the refresh group and new-till set-up tests: a head office
// with a row in every table that the set-up reads for company 01, branch 001
// (branch shares: stock "000", debtors "D00"), an empty till database, and a
// way to run local requests through the trigger engine.
#pragma once

#include "refresh/RefreshFixture.h"
#include "support/RowBuilders.h"

namespace testsupport {

class TillSetupTest : public RefreshTest {
 protected:
  void SetUp() override;

  // Fills the head office; three numbered transaction types (TxTpType 'N' or
  // 'X') and one that is not.
  void fillHeadOffice();

  // Queues a local request and handles the local queue; the row afterwards.
  platform::Row request(const QString& type, const QString& stockCode = {});

  // The routines named by the step-log lines "[routine] ..." of a file in the
  // work folder, in order, each once (a routine's start and end lines count once).
  QStringList stepRoutines(const QString& file);
  QStringList stepLines(const QString& file);
};

}  // namespace testsupport
