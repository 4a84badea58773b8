// T-SQL text values read by the server's documented rules. See TsqlText.h.
#include "support/TsqlText.h"

#include <gtest/gtest.h>

namespace testsupport {

namespace {

// What the server cuts a concatenation of texts of no max type to.
constexpr qsizetype kShortTextChars = 4000;

struct Text {
  QString chars;
  bool max = false;
};

class Reader {
 public:
  explicit Reader(const QString& sql) : sql_(sql) {}

  // expression := term { "+" term }
  Text expression() {
    Text text = term();
    while (take(u"+")) {
      const Text next = term();
      text.chars += next.chars;
      text.max = text.max || next.max;
      if (!text.max) text.chars.truncate(kShortTextChars);
    }
    return text;
  }

  // Takes `token` (case-insensitive) after any blanks; false when it is not next.
  bool take(QStringView token) {
    while (at_ < sql_.size() && sql_[at_].isSpace()) ++at_;
    if (!QStringView(sql_).mid(at_).startsWith(token, Qt::CaseInsensitive)) return false;
    at_ += token.size();
    return true;
  }
  void expect(QStringView token) {
    if (!take(token)) fail(u"expected "_qs + token.toString());
  }
  bool atEnd() {
    take(u"");
    return at_ == sql_.size();
  }
  // Moves on to the first `token` at or after the reader's place.
  void skipTo(QStringView token) {
    const qsizetype found = sql_.indexOf(token, at_, Qt::CaseInsensitive);
    if (found < 0) fail(u"no "_qs + token.toString());
    else at_ = found;
  }
  void fail(const QString& what) {
    if (!failed_)
      ADD_FAILURE() << "T-SQL text not read at " << at_ << ": " << what.toStdString() << " in "
                    << sql_.left(300).toStdString();
    failed_ = true;
    at_ = sql_.size();
  }

 private:
  // term := literal | NCHAR(n) | CAST(expression AS nvarchar(max)) | (expression)
  Text term() {
    if (take(u"'")) return literal();
    if (take(u"N'")) return literal();
    if (take(u"NCHAR(")) {
      qsizetype end = at_;
      while (end < sql_.size() && sql_[end].isDigit()) ++end;
      bool ok = false;
      const int code = QStringView(sql_).mid(at_, end - at_).toInt(&ok);
      if (!ok || code > 0xFFFF) fail(u"a character number"_qs);
      at_ = end;
      expect(u")");
      return {QString(QChar(char16_t(code))), false};
    }
    if (take(u"CAST(")) {
      Text text = expression();
      expect(u"AS nvarchar(max)");
      expect(u")");
      text.max = true;
      return text;
    }
    if (take(u"(")) {
      const Text text = expression();
      expect(u")");
      return text;
    }
    fail(u"a text expression"_qs);
    return {};
  }

  // The rest of a literal whose opening quote is read.
  Text literal() {
    Text text;
    for (;;) {
      if (at_ >= sql_.size()) {
        fail(u"an unclosed literal"_qs);
        return text;
      }
      const QChar c = sql_[at_++];
      if (c == u'\'') {
        if (at_ < sql_.size() && sql_[at_] == u'\'') {
          text.chars += c;
          ++at_;
          continue;
        }
        break;
      }
      if (c == u'\\' && QStringView(sql_).mid(at_).startsWith(u"\n")) {
        at_ += 1;  // a line continuation
      } else if (c == u'\\' && QStringView(sql_).mid(at_).startsWith(u"\r\n")) {
        at_ += 2;
      } else {
        text.chars += c;
      }
    }
    text.max = text.chars.size() > kShortTextChars;
    return text;
  }

  const QString& sql_;
  qsizetype at_ = 0;
  bool failed_ = false;
};

}  // namespace

QString TsqlText(const QString& sql) {
  Reader reader(sql);
  const QString text = reader.expression().chars;
  if (!reader.atEnd()) reader.fail(u"text after the expression"_qs);
  return text;
}

std::vector<QStringList> TsqlInsertRows(const QString& insert) {
  Reader reader(insert);
  reader.skipTo(u" VALUES ");
  reader.expect(u"VALUES");
  std::vector<QStringList> rows;
  do {
    reader.expect(u"(");
    QStringList row;
    do row.append(reader.expression().chars);
    while (reader.take(u","));
    reader.expect(u")");
    rows.push_back(row);
  } while (reader.take(u","));
  if (!reader.atEnd()) reader.fail(u"text after the rows"_qs);
  return rows;
}

}  // namespace testsupport
