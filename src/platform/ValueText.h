// A value read from a database as the program writes it in text: dates stay in
// the program's own formats whatever type a driver delivers them as.
//
// Invariant: a date never reaches a statement or a comparison as Qt's ISO text
// (2025-07-05T10:00:00.000), which would sort and compare unlike the program's
// 'yyyy/mm/dd' texts.
#pragma once

#include <QString>
#include <QVariant>

namespace platform {

// NULL gives ""; a date "yyyy/MM/dd"; a time "HH:mm:ss"; a date and time
// "yyyy/MM/dd" at midnight (a date column of a server that has no date type
// of its own) and "yyyy/MM/dd HH:mm:ss" otherwise; any other value its text.
// Throws DbError for a date or time that the driver could not read.
QString ValueAsText(const QVariant& value);

}  // namespace platform
