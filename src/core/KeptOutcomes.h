// The outcomes of trigger rows that must not run twice (a new-till request, a
// type tried once), kept from the moment a row's work is done until its
// write-back has stored the outcome in the row: a later cycle, or a later run
// after a restart or a kill, that finds the row still waiting writes the kept
// outcome instead of running the row again.
//
// Invariants: after each change that could be saved, the file holds what
// memory holds; it is replaced whole (platform::ReplacePrivate), so a run
// killed at any moment leaves the old contents or the new; it is removed when
// nothing is kept; a file that cannot be read is never written over.
#pragma once

#include <QString>
#include <functional>
#include <vector>

namespace core {

enum class TriggerQueue { Local, HeadOffice };

// What tells a row from every other: its queue, its RecID, its type, and when
// it was queued, so that a RecID given again by a rebuilt database is another
// row.
struct KeptRowKey {
  TriggerQueue queue = TriggerQueue::Local;
  qint64 recId = 0;
  QString type, createDate, createTime;

  bool operator==(const KeptRowKey&) const = default;
};

struct KeptOutcome {
  KeptRowKey row;
  QString status, message;
};

class KeptOutcomes {
 public:
  enum class State { NotRead, Read, Unreadable };

  // NotRead until read() is called; Unreadable while the file it last read
  // could not be read.
  State state() const { return state_; }
  const QString& path() const { return path_; }

  // Reads the file at `path`; no file there keeps nothing. An empty path keeps
  // the outcomes in memory alone. False, with the reason in *error, when the
  // file exists and cannot be read, or is not one this program wrote: the
  // state is then Unreadable and nothing is kept.
  [[nodiscard]] bool read(const QString& path, QString* error);

  // The outcome kept for `row`, or nullptr.
  const KeptOutcome* find(const KeptRowKey& row) const;

  // Keeps `outcome`, in place of any kept for its row, and saves the file.
  // False with the reason in *error when the file cannot be written: the
  // outcome is kept in memory all the same.
  [[nodiscard]] bool keep(const KeptOutcome& outcome, QString* error);

  // Forgets the outcome of each row of `queue` that `stillKept` turns down,
  // and saves the file when one went. False with the reason in *error when the
  // file cannot be written: memory forgets them all the same.
  [[nodiscard]] bool forgetUnless(TriggerQueue queue,
                                  const std::function<bool(const KeptRowKey&)>& stillKept,
                                  QString* error);

 private:
  bool save(QString* error) const;

  State state_ = State::NotRead;
  QString path_;
  std::vector<KeptOutcome> kept_;
};

}  // namespace core
