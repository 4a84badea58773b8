// Values as the program's text. See ValueText.h.
#include "platform/ValueText.h"

#include <QDateTime>

#include "platform/Database.h"

namespace platform {

namespace {

const QString kDate = u"yyyy/MM/dd"_qs;
const QString kTime = u"HH:mm:ss"_qs;

[[noreturn]] void Unreadable(const QVariant& value) {
  throw DbError(u"A date or time value could not be read as one: "_qs +
                QString::fromLatin1(value.typeName()));
}

}  // namespace

QString ValueAsText(const QVariant& value) {
  // Null is tested first, so a NULL date gives "" rather than throwing.
  if (value.isNull()) return {};
  switch (value.metaType().id()) {
    case QMetaType::QDate: {
      const QDate d = value.toDate();
      // An invalid date throws DbError instead of returning empty text.
      if (!d.isValid()) Unreadable(value);
      return d.toString(kDate);
    }
    case QMetaType::QTime: {
      const QTime t = value.toTime();
      if (!t.isValid()) Unreadable(value);
      return t.toString(kTime);
    }
    case QMetaType::QDateTime: {
      const QDateTime dt = value.toDateTime();
      if (!dt.isValid()) Unreadable(value);
      const QString date = dt.date().toString(kDate);
      // A time of exactly 00:00:00 gives the date alone. A time of 10:30 gives the date, a space,
      // and "10:30:00".
      return dt.time() == QTime(0, 0) ? date : date + u' ' + dt.time().toString(kTime);
    }
    default:
      // Every other type gives QVariant::toString's text.
      return value.toString();
  }
}

}  // namespace platform
