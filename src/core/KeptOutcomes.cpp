// Outcomes kept until written. See KeptOutcomes.h.
//
// The file is a JSON object: {"kept": [{"queue": "local" or "head office",
// "recId", "type", "createDate", "createTime", "status", "message"}, ...]}.
#include "core/KeptOutcomes.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <algorithm>

#include "platform/PrivateFile.h"

namespace core {
namespace {

// The three words written to and read from the file: ToJson writes the queue words that FromJson
// accepts, and kKept is the one top-level key that read() looks for and save() writes.
const QString kLocal = u"local"_qs;
const QString kHeadOffice = u"head office"_qs;
const QString kKept = u"kept"_qs;

// Every field of the row key is written because find() compares all five; leave one out and an
// outcome read back after a restart would never match its row again.
QJsonObject ToJson(const KeptOutcome& k) {
  return {
      {u"queue"_qs, k.row.queue == TriggerQueue::Local ? kLocal : kHeadOffice},
      {u"recId"_qs, k.row.recId},
      {u"type"_qs, k.row.type},
      {u"createDate"_qs, k.row.createDate},
      {u"createTime"_qs, k.row.createTime},
      {u"status"_qs, k.status},
      {u"message"_qs, k.message},
  };
}

// The outcome an entry of the file tells; false when it is not one.
bool FromJson(const QJsonValue& value, KeptOutcome* k) {
  // An entry that is not an object gives an empty object here, so the string checks below refuse
  // it. recId is not among the checked keys: a missing or non-integer recId reads as 0 and the
  // final check refuses it.
  const QJsonObject o = value.toObject();
  for (const char* text : {"queue", "type", "createDate", "createTime", "status", "message"})
    if (!o.value(QLatin1StringView(text)).isString()) return false;
  const QString queue = o.value(u"queue"_qs).toString();
  k->row.recId = o.value(u"recId"_qs).toInteger(0);
  // *k is filled in even for an unknown queue word such as "Local" (the compare is
  // case-sensitive); the return value, not the fields, tells the caller whether to use it.
  k->row.queue = queue == kLocal ? TriggerQueue::Local : TriggerQueue::HeadOffice;
  k->row.type = o.value(u"type"_qs).toString();
  k->row.createDate = o.value(u"createDate"_qs).toString();
  k->row.createTime = o.value(u"createTime"_qs).toString();
  k->status = o.value(u"status"_qs).toString();
  k->message = o.value(u"message"_qs).toString();
  // The message may be empty, but the status may not.
  return (queue == kLocal || queue == kHeadOffice) && k->row.recId > 0 && !k->status.isEmpty();
}

}  // namespace

bool KeptOutcomes::read(const QString& path, QString* error) {
  path_ = path;
  kept_.clear();
  // Unreadable is set before any check, so each early false return leaves it in place; only the
  // two successful paths set Read.
  state_ = State::Unreadable;
  QFile file(path);
  // An empty path or a missing file counts as read, with nothing kept.
  if (path.isEmpty() || !file.exists()) {
    state_ = State::Read;
    return true;
  }
  if (!file.open(QIODevice::ReadOnly)) {
    *error = file.errorString();
    return false;
  }
  QJsonParseError parse;
  const QJsonDocument document = QJsonDocument::fromJson(file.readAll(), &parse);
  if (parse.error != QJsonParseError::NoError) {
    *error = u"not JSON: %1 at byte %2"_qs.arg(parse.errorString()).arg(parse.offset);
    return false;
  }
  if (!document.object().value(kKept).isArray()) {
    *error = u"no list of kept outcomes"_qs;
    return false;
  }
  const QJsonArray entries = document.object().value(kKept).toArray();
  for (qsizetype i = 0; i < entries.size(); ++i) {
    KeptOutcome k;
    if (!FromJson(entries.at(i), &k)) {
      // A bad entry drops the entries read before it, so a file is taken whole or not at all;
      // entries are counted from 1, so the third entry gives "entry 3".
      kept_.clear();
      *error = u"entry %1 is not a kept outcome"_qs.arg(i + 1);
      return false;
    }
    kept_.push_back(std::move(k));
  }
  state_ = State::Read;
  return true;
}

// A linear search that returns the first match; keep() leaves at most one outcome per row.
const KeptOutcome* KeptOutcomes::find(const KeptRowKey& row) const {
  const auto found = std::find_if(kept_.begin(), kept_.end(),
                                  [&](const KeptOutcome& k) { return k.row == row; });
  return found == kept_.end() ? nullptr : &*found;
}

bool KeptOutcomes::keep(const KeptOutcome& outcome, QString* error) {
  // The old outcome for the row is removed first, so this row never has two outcomes, and the new
  // one goes to the end.
  std::erase_if(kept_, [&](const KeptOutcome& k) { return k.row == outcome.row; });
  kept_.push_back(outcome);
  // Memory has already changed at this point, so a failed save still leaves the outcome kept.
  return save(error);
}

bool KeptOutcomes::forgetUnless(TriggerQueue queue,
                                const std::function<bool(const KeptRowKey&)>& stillKept,
                                QString* error) {
  const std::size_t before = kept_.size();
  std::erase_if(kept_,
                [&](const KeptOutcome& k) { return k.row.queue == queue && !stillKept(k.row); });
  // The file is written only when something was removed. For example, with three outcomes kept and
  // one local row turned down, the size falls to 2 and the file is saved; with none removed, the
  // call returns true without writing.
  return kept_.size() == before || save(error);
}

bool KeptOutcomes::save(QString* error) const {
  // An empty path keeps the outcomes in memory only.
  if (path_.isEmpty()) return true;
  // When nothing is kept, the file is removed rather than written with an empty list; a file that
  // is already gone counts as success.
  if (kept_.empty()) {
    QFile file(path_);
    if (!file.exists() || file.remove()) return true;
    *error = file.errorString();
    return false;
  }
  QJsonArray entries;
  for (const KeptOutcome& k : kept_) entries.append(ToJson(k));
  return platform::ReplacePrivate(path_, QJsonDocument(QJsonObject{{kKept, entries}}).toJson(),
                                  error);
}

}  // namespace core
