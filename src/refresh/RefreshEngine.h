// The refresh engine: copies head-office tables into the local till database
// from a descriptor of each refresh routine. A routine reads each of its tables
// from the head office, clears the local rows and writes the head-office rows,
// with its own window-log and step-log lines, failure texts and update flag.
//
// Invariants:
// - No local write transaction is open while the program waits on the head
//   office: the head-office rows of a table are read in full first (into a
//   RowSpool, memory flat whatever the size of the table), and only then do
//   its clear and write run, in one short local transaction. A routine that
//   writes its tables together (oneTransaction) reads all of them before it
//   writes any.
// - The clear and the write of a table run in that one transaction (with its
//   child tables when the routine writes them together), so a failed write
//   leaves the previous rows and a clear can never be skipped while the write
//   goes ahead; only the batched write commits part of a table.
// - A head-office read that fails, at the start or half way, never clears or
//   deletes a local row: nothing is written from a read that did not end. An
//   empty head-office result does what the table's OnEmpty says.
// - A count line counts every head-office row read, whether the write went
//   through or not.
// - A failed clear writes the table's clearFailureLine, or no step-log line of
//   the routine's own when it has none (the batch runner has reported it).
// - A step-log line that cannot be written never stops a refresh.
// - Every failure leaves its reason in LastError, except a read error that the
//   routine reports through the error dialog instead.
#pragma once

#include <QString>
#include <QStringList>
#include <utility>
#include <vector>

#include "core/Globals.h"
#include "rows/RowWriter.h"

namespace refresh {

// One refresh routine: its log texts, its update flag and its tables. Tables
// are refreshed in order and the routine stops at the first failure.
struct RefreshRoutine {
  QString name{};  // the entry routine, e.g. systs_HQ_SysTxTp
  QString windowTitle{}, windowDone{};
  QString stepTitle{}, stepDone{};
  QString core::Globals::*flag = nullptr;  // set to "Y" on success
  std::vector<rows::TableRefresh> tables{};
  // true: all tables in one local transaction (a main table with its child
  // tables); false: each table committed on its own.
  bool oneTransaction = false;
};

// Runs a refresh routine; true when every table was written. The head-office
// connection (core::gData) and the local one (core::tData) must be open.
[[nodiscard]] bool RunRefresh(const RefreshRoutine& routine);

}  // namespace refresh
