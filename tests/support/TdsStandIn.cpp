// The stand-in SQL Server. See TdsStandIn.h.
//
// One thread polls the listening socket, the connections and a wake-up pipe
// through which the test's thread hands it tasks (drop, down, up). A message
// of the driver may come in several packets; it is handled once its last
// packet is in. Numbers on the wire are little-endian, except the packet
// header's length.
#include "support/TdsStandIn.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QRegularExpression>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <map>

#include "core/DataModules.h"

namespace testsupport {

namespace {

// Packet types.
constexpr int kSqlBatch = 0x01, kRpc = 0x03, kReply = 0x04, kAttention = 0x06,
              kTransactionManager = 0x0E, kLogin7 = 0x10, kPrelogin = 0x12;
constexpr int kHeaderSize = 8;
constexpr int kPacketSize = 4096;  // as the login tells the driver

// Tokens, and the bits of a DONE token's status.
constexpr int kColMetadata = 0x81, kRow = 0xD1, kError = 0xAA, kInfo = 0xAB, kLoginAck = 0xAD,
              kEnvChange = 0xE3, kReturnStatus = 0x79, kReturnValue = 0xAC, kDone = 0xFD,
              kDoneProc = 0xFE, kDoneInProc = 0xFF;
constexpr int kDoneError = 0x02, kDoneCount = 0x10, kDoneAttention = 0x20;

// Data types of columns and RPC parameters.
constexpr int kIntN = 0x26, kInt1 = 0x30, kBit = 0x32, kInt2 = 0x34, kInt4 = 0x38, kInt8 = 0x7F,
              kBitN = 0x68, kNVarChar = 0xE7, kBigVarChar = 0xA7, kBigVarBinary = 0xA5,
              kNText = 0x63, kText = 0x23, kImage = 0x22;

// Transaction-manager requests, and the ENVCHANGE types that answer them.
constexpr int kBeginTransaction = 5, kCommitTransaction = 7, kRollbackTransaction = 8;
constexpr int kEnvDatabase = 1, kEnvPacketSize = 4, kEnvCollation = 7, kEnvBegin = 8,
              kEnvCommit = 9, kEnvRollback = 10;

// The RPC procedures that carry a statement, by their ids.
constexpr int kSpCursorOpen = 2, kSpCursorPrepare = 3, kSpCursorPrepExec = 5, kSpExecuteSql = 10,
              kSpPrepare = 11, kSpExecute = 12, kSpPrepExec = 13;

// Latin1_General_CI_AS.
const QByteArray kCollation("\x09\x04\xD0\x00\x34", 5);

constexpr auto kLongestStall = std::chrono::minutes(1);

// What a settings section for the stand-in names.
const QString kConnector = u"MSOLEDBSQL"_qs, kDatabase = u"KORVANE"_qs, kUser = u"sa"_qs,
              kPassword = u"StandIn1"_qs;

// Builds the bytes of tokens.
class Out {
 public:
  Out& u8(int v) {
    bytes_.append(char(v & 0xFF));
    return *this;
  }
  Out& u16(int v) { return u8(v).u8(v >> 8); }
  Out& u32(quint32 v) { return u16(int(v & 0xFFFF)).u16(int(v >> 16)); }
  Out& u64(quint64 v) { return u32(quint32(v)).u32(quint32(v >> 32)); }
  Out& raw(const QByteArray& b) {
    bytes_ += b;
    return *this;
  }
  Out& utf16(const QString& s) {
    for (QChar c : s) u16(c.unicode());
    return *this;
  }
  Out& bVarChar(const QString& s) { return u8(int(s.size())).utf16(s); }
  Out& bVarByte(const QByteArray& b) { return u8(int(b.size())).raw(b); }
  // A token whose USHORT length follows its type.
  Out& sized(int token, const Out& body) { return u8(token).u16(int(body.bytes_.size())).raw(body.bytes_); }
  const QByteArray& bytes() const { return bytes_; }

 private:
  QByteArray bytes_;
};

// Reads the bytes of a message; reading past the end gives zeros and marks it.
class In {
 public:
  explicit In(const QByteArray& bytes) : bytes_(bytes) {}
  bool ok() const { return ok_; }
  bool atEnd() const { return at_ >= bytes_.size(); }
  quint64 number(int size) {
    if (!has(size)) return 0;
    quint64 v = 0;
    for (int i = size - 1; i >= 0; --i) v = (v << 8) | quint8(bytes_[at_ + i]);
    at_ += size;
    return v;
  }
  int u8() { return int(number(1)); }
  int u16() { return int(number(2)); }
  quint32 u32() { return quint32(number(4)); }
  QByteArray take(qsizetype size) {
    if (!has(size)) return {};
    at_ += size;
    return bytes_.mid(at_ - size, size);
  }
  QString utf16(qsizetype chars) { return Utf16(take(chars * 2)); }
  void skip(qsizetype size) { take(size); }
  QByteArray rest() { return take(bytes_.size() - at_); }
  // Passes over ALL_HEADERS, which opens every request (its total length first).
  void skipAllHeaders() {
    const quint32 total = quint32(number(4));
    skip(qsizetype(total) - 4);
  }
  void seek(qsizetype at) { at_ = at; }
  static QString Utf16(const QByteArray& b) {
    return QString::fromUtf16(reinterpret_cast<const char16_t*>(b.constData()), b.size() / 2);
  }

 private:
  bool has(qsizetype size) {
    if (size >= 0 && at_ + size <= bytes_.size()) return true;
    ok_ = false;
    at_ = bytes_.size();
    return false;
  }
  const QByteArray& bytes_;
  qsizetype at_ = 0;
  bool ok_ = true;
};

QByteArray Done(int token, int status, quint64 rows = 0) {
  return Out().u8(token).u16(status).u16(0xC1).u64(rows).bytes();
}

QByteArray EnvChange(int type, const QByteArray& newValue, const QByteArray& oldValue) {
  Out body;
  body.u8(type).raw(newValue).raw(oldValue);
  return Out().sized(kEnvChange, body).bytes();
}

QByteArray Text(const QString& s) { return Out().bVarChar(s).bytes(); }
QByteArray Binary(const QByteArray& b) { return Out().bVarByte(b).bytes(); }
QByteArray Descriptor(quint64 transaction) { return Binary(Out().u64(transaction).bytes()); }

QByteArray ErrorToken(const TdsError& e) {
  Out body;
  body.u32(quint32(e.number)).u8(e.state).u8(e.severity);
  body.u16(int(e.text.size())).utf16(e.text);
  body.bVarChar(u"STANDIN"_qs).bVarChar(QString()).u32(1);
  return Out().sized(e.severity <= 10 ? kInfo : kError, body).bytes();
}

// Classes 20 and above end the session: the server closes the connection.
constexpr int kSevere = 20;

// What a request asks of its connection's transaction.
enum class TransactionStep { None, Begin, Commit, Rollback };
TransactionStep TransactionStepOf(const QString& text) {
  static const QRegularExpression statement(
      u"^\\s*(BEGIN\\s+TRAN|COMMIT|ROLLBACK)\\b"_qs, QRegularExpression::CaseInsensitiveOption);
  const QRegularExpressionMatch m = statement.match(text);
  if (!m.hasMatch()) return TransactionStep::None;
  const QString verb = m.captured(1).toUpper();
  return verb.startsWith(u"BEGIN"_qs) ? TransactionStep::Begin
         : verb == u"COMMIT"_qs       ? TransactionStep::Commit
                                      : TransactionStep::Rollback;
}

QByteArray PreloginReply() {
  // VERSION, ENCRYPTION (not supported: the login goes in the clear),
  // INSTOPT, THREADID, MARS.
  const std::pair<int, QByteArray> options[] = {
      {0x00, QByteArray("\x0F\x00\x07\xD0\x00\x00", 6)},
      {0x01, QByteArray("\x02", 1)},
      {0x02, QByteArray("\x00", 1)},
      {0x03, QByteArray(4, '\0')},
      {0x04, QByteArray("\x00", 1)},
  };
  Out head, data;
  const int headSize = 5 * int(std::size(options)) + 1;
  for (const auto& [option, value] : options) {
    head.u8(option).u8((headSize + int(data.bytes().size())) >> 8).u8(headSize + int(data.bytes().size()));
    head.u8(int(value.size()) >> 8).u8(int(value.size()));
    data.raw(value);
  }
  return head.u8(0xFF).raw(data.bytes()).bytes();
}

QByteArray LoginReply(const QString& database) {
  Out ack;
  ack.u8(1).raw(QByteArray("\x74\x00\x00\x04", 4)).bVarChar(u"Microsoft SQL Server"_qs);
  ack.raw(QByteArray("\x0F\x00\x07\xD0", 4));
  return EnvChange(kEnvDatabase, Text(database), Text(u"master"_qs)) +
         EnvChange(kEnvCollation, Binary(kCollation), Binary({})) +
         EnvChange(kEnvPacketSize, Text(QString::number(kPacketSize)), Text(QString::number(kPacketSize))) +
         Out().sized(kLoginAck, ack).bytes() + Done(kDone, 0);
}

// The UTF-16 bytes of a text of the LOGIN7 message, from its offset and length
// at `field`.
QByteArray LoginBytes(const QByteArray& message, int field) {
  In in(message);
  in.seek(field);
  const int offset = in.u16(), chars = in.u16();
  in.seek(offset);
  return in.take(qsizetype(chars) * 2);
}

// Where LOGIN7 gives the offset and length of each text.
constexpr int kLoginUser = 40, kLoginPassword = 44, kLoginApp = 48, kLoginDatabase = 68;

TdsLogin DecodeLogin(const QByteArray& message) {
  TdsLogin login;
  login.user = In::Utf16(LoginBytes(message, kLoginUser));
  // The password travels with each byte's halves swapped, then XORed with 0xA5.
  QByteArray password = LoginBytes(message, kLoginPassword);
  for (char& b : password) {
    const int x = quint8(b) ^ 0xA5;
    b = char(((x << 4) & 0xF0) | (x >> 4));
  }
  login.password = In::Utf16(password);
  login.appName = In::Utf16(LoginBytes(message, kLoginApp));
  login.database = In::Utf16(LoginBytes(message, kLoginDatabase));
  return login;
}

// COLMETADATA, ROWs and the DONE that ends a result set (`done`: the token).
QByteArray ResultSet(const TdsRows& result, int done) {
  Out t;
  t.u8(kColMetadata).u16(int(result.columns.size()));
  for (const TdsColumn& c : result.columns) {
    t.u32(0).u16(0x0001);  // user type; nullable
    if (c.type == TdsType::Int) t.u8(kIntN).u8(4);
    else t.u8(kNVarChar).u16(8000).raw(kCollation);
    t.bVarChar(c.name);
  }
  for (const QVariantList& row : result.rows) {
    t.u8(kRow);
    for (std::size_t i = 0; i < result.columns.size(); ++i) {
      const QVariant v = row.value(qsizetype(i));
      if (result.columns[i].type == TdsType::Int) {
        if (v.isNull()) t.u8(0);
        else t.u8(4).u32(quint32(v.toInt()));
      } else if (v.isNull()) {
        t.u16(0xFFFF);
      } else {
        const QString s = v.toString();
        t.u16(int(s.size() * 2)).utf16(s);
      }
    }
  }
  return t.raw(Done(done, kDoneCount, result.rows.size())).bytes();
}

// A partly-length-prefixed value (PLP): chunks until an empty one.
QByteArray PlpValue(In& in) {
  if (in.number(8) == ~quint64(0)) return {};  // NULL
  QByteArray value;
  for (quint32 chunk = in.u32(); chunk > 0 && in.ok(); chunk = in.u32()) value += in.take(chunk);
  return value;
}

// The value of one RPC parameter as text (a number written out), or nullopt
// for a type the stand-in does not read.
std::optional<QString> ParameterValue(In& in) {
  const int type = in.u8();
  switch (type) {
    case kIntN:
    case kBitN: {
      in.u8();  // the largest size
      const int size = in.u8();
      if (size == 0) return QString();
      return QString::number(qint64(in.number(size)));
    }
    case kInt1: case kBit: return QString::number(in.number(1));
    case kInt2: return QString::number(qint16(in.number(2)));
    case kInt4: return QString::number(qint32(in.number(4)));
    case kInt8: return QString::number(qint64(in.number(8)));
    case kNVarChar:
    case kBigVarChar:
    case kBigVarBinary: {
      const int largest = in.u16();
      if (type != kBigVarBinary) in.skip(kCollation.size());
      QByteArray value;
      if (largest == 0xFFFF) {
        value = PlpValue(in);
      } else {
        const int size = in.u16();
        if (size != 0xFFFF) value = in.take(size);
      }
      return type == kNVarChar ? In::Utf16(value) : QString::fromLatin1(value);
    }
    case kNText:
    case kText:
    case kImage: {
      in.u32();  // the largest size
      if (type != kImage) in.skip(kCollation.size());
      const quint32 size = in.u32();
      const QByteArray value = size == 0xFFFFFFFF ? QByteArray() : in.take(size);
      return type == kNText ? In::Utf16(value) : QString::fromLatin1(value);
    }
    default:
      return std::nullopt;
  }
}

// An RPC request: its procedure and the parameters that could be read.
struct RpcCall {
  int procedureId = 0;  // 0 when named
  QString procedure;
  QStringList parameters;
};

RpcCall ReadRpc(const QByteArray& message) {
  In in(message);
  in.skipAllHeaders();
  RpcCall call;
  const int nameLength = in.u16();
  if (nameLength == 0xFFFF) call.procedureId = in.u16();
  else call.procedure = in.utf16(nameLength);
  static const std::map<QString, int> kIds = {
      {u"sp_cursoropen"_qs, kSpCursorOpen},         {u"sp_cursorprepare"_qs, kSpCursorPrepare},
      {u"sp_cursorprepexec"_qs, kSpCursorPrepExec}, {u"sp_executesql"_qs, kSpExecuteSql},
      {u"sp_prepare"_qs, kSpPrepare},               {u"sp_execute"_qs, kSpExecute},
      {u"sp_prepexec"_qs, kSpPrepExec}};
  if (const auto id = kIds.find(call.procedure.toLower()); id != kIds.end())
    call.procedureId = id->second;
  in.u16();  // option flags
  while (in.ok() && !in.atEnd()) {
    in.skip(qsizetype(in.u8()) * 2);  // the parameter's name
    in.u8();                          // status flags
    const std::optional<QString> value = ParameterValue(in);
    if (!value || !in.ok()) break;
    call.parameters.append(*value);
  }
  return call;
}

bool Holds(const QString& text, const QString& part) {
  return text.contains(part, Qt::CaseInsensitive);
}

void Send(int fd, const QByteArray& tokens) {
  QByteArray packets;
  qsizetype at = 0;
  for (int id = 1; at < tokens.size(); ++id) {
    const qsizetype size = std::min<qsizetype>(tokens.size() - at, kPacketSize - kHeaderSize);
    const bool last = at + size == tokens.size();
    const int length = int(size) + kHeaderSize;
    packets += Out().u8(kReply).u8(last ? 1 : 0).u8(length >> 8).u8(length).u16(0).u8(id).u8(0).bytes();
    packets += tokens.mid(at, size);
    at += size;
  }
  for (qsizetype sent = 0; sent < packets.size();) {
    const ssize_t n = ::send(fd, packets.constData() + sent, std::size_t(packets.size() - sent), MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    // An answer left unread past the send limit ends its connection, as a
    // server's would.
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) ::shutdown(fd, SHUT_RDWR);
    if (n <= 0) return;  // the driver has gone: its next read tells
    sent += n;
  }
}

// The aliases of a statement's select list, in order: "AS name" (bracketed
// or not) outside parentheses and literals, up to the list's FROM.
QStringList SelectAliases(const QString& text) {
  static const QRegularExpression word(u"^[A-Za-z_][A-Za-z0-9_]*"_qs);
  static const QRegularExpression alias(u"^AS\\s+\\[?([A-Za-z_][A-Za-z0-9_]*)"_qs,
                                        QRegularExpression::CaseInsensitiveOption);
  QStringList aliases;
  int depth = 0;
  bool literal = false;
  for (qsizetype i = 0; i < text.size(); ++i) {
    const QChar c = text[i];
    if (c == u'\'') literal = !literal;  // a doubled quote toggles twice
    if (literal || c == u'\'') continue;
    if (c == u'(') ++depth;
    else if (c == u')') --depth;
    const bool wordStarts = c.isLetter() && (i == 0 || !text[i - 1].isLetterOrNumber());
    if (depth != 0 || !wordStarts) continue;
    const QStringView rest = QStringView(text).mid(i);
    if (const auto m = alias.match(rest); m.hasMatch()) {
      aliases.append(m.captured(1));
      i += m.capturedLength() - 1;
      continue;
    }
    const auto w = word.match(rest);
    if (w.captured().compare(u"FROM"_qs, Qt::CaseInsensitive) == 0) break;
    i += w.capturedLength() - 1;
  }
  return aliases;
}

// Whether an EXEC of the text passes a procedure an expression, which a
// server refuses (102): a parameter is a constant or a variable.
bool PassesAnExpression(const QString& text) {
  static const QRegularExpression literal(u"'(?:[^']|'')*'"_qs);
  static const QRegularExpression expression(u"\\bEXEC(?:UTE)?\\s+[^;(]*@\\w+\\s*=\\s*\\("_qs,
                                             QRegularExpression::CaseInsensitiveOption);
  return QString(text).replace(literal, u"''"_qs).contains(expression);
}

}  // namespace

struct TdsStandIn::Rules {
  std::vector<std::pair<QString, TdsRows>> rows;
  struct Errors {
    QString part;
    std::vector<TdsError> records;
    int timesLeft;  // 0: every time
  };
  std::vector<Errors> errors;
  std::optional<std::pair<QString, TdsCancel>> stallOn;
  std::optional<std::pair<int, TdsCancel>> stallAfter;  // requests still to answer
  std::optional<TdsCancel> stallTransactionEnds;
  std::optional<QString> dropOn;
  std::optional<int> dropAfter;
  std::optional<std::pair<QString, std::function<void()>>> beforeAnswering;
  std::vector<TdsError> loginRefusal;  // none: logins go in
  QString refusedDatabase;             // empty: every login is refused
  std::optional<std::pair<TdsLoginStep, TdsDrop>> loginDrop;
};

struct TdsStandIn::Connection {
  explicit Connection(int socket, int n) : fd(socket), number(n) {}
  ~Connection() { ::close(fd); }
  int fd;
  int number;
  QByteArray packets;  // received, not yet handled
  QByteArray message;  // the packets of a message so far
  std::optional<TdsCancel> stalled;
  std::chrono::steady_clock::time_point stalledSince;
  QString database;         // its login's
  quint64 transaction = 0;  // the open transaction's descriptor; 0 when none
  quint64 transactionsBegun = 0;
  std::map<int, QString> prepared;  // the statements of sp_prepexec's handles

  // Opens a transaction: the ENVCHANGE that tells the driver.
  QByteArray begin() {
    transaction = ++transactionsBegun;
    return EnvChange(kEnvBegin, Descriptor(transaction), Binary({}));
  }
  // Ends the open one as `envType` (kEnvCommit or kEnvRollback) says, or
  // refuses with 3902 or 3903 when none is open, as a server does.
  QByteArray end(int envType, bool* refused = nullptr) {
    if (refused) *refused = transaction == 0;
    if (transaction == 0) {
      const bool commit = envType == kEnvCommit;
      return ErrorToken({commit ? 3902 : 3903, 1, 16,
                         u"The %1 TRANSACTION request has no corresponding BEGIN TRANSACTION."_qs.arg(
                             commit ? u"COMMIT"_qs : u"ROLLBACK"_qs)});
    }
    const QByteArray ended = EnvChange(envType, Binary({}), Descriptor(transaction));
    transaction = 0;
    return ended;
  }
  // The tokens of an answer of error records, with the rollback that one of
  // them makes; *severe tells whether one ends the session.
  QByteArray errors(const std::vector<TdsError>& records, bool* severe) {
    QByteArray tokens;
    bool rollsBack = false;
    *severe = false;
    for (const TdsError& e : records) {
      tokens += ErrorToken(e);
      rollsBack = rollsBack || e.endsTransaction || e.severity >= kSevere;
      *severe = *severe || e.severity >= kSevere;
    }
    if (rollsBack && transaction != 0) tokens += end(kEnvRollback);
    return tokens;
  }
};

TdsStandIn::TdsStandIn() : rules_(std::make_unique<Rules>()), longestStall_(kLongestStall) {
  int wake[2];
  if (::pipe2(wake, O_CLOEXEC | O_NONBLOCK) == 0) {
    wakeRead_ = wake[0];
    wakeWrite_ = wake[1];
  }
  listen();
  thread_ = std::thread([this] { serve(); });
}

TdsStandIn::~TdsStandIn() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  (void)!::write(wakeWrite_, "x", 1);
  thread_.join();
  ::close(wakeRead_);
  ::close(wakeWrite_);
}

QString TdsStandIn::host() const { return u"127.0.0.1,%1"_qs.arg(port_); }

QString TdsStandIn::serverName() const { return u"STANDIN%1"_qs.arg(port_); }

QString TdsStandIn::settingsSection(const QString& section) const {
  return u"[%1]\nConnector=%2\nHost=%3\nDatabase=%4\nUser=%5\nPassword=%6\n"_qs.arg(
      section, kConnector, host(), kDatabase, kUser, kPassword);
}

platform::ConnectionConfig TdsStandIn::connectionConfig() const {
  return core::ConnectionConfigFor(kConnector, host(), kDatabase, kUser, kPassword);
}

void TdsStandIn::answerRows(const QString& part, TdsRows rows) {
  std::lock_guard lock(mutex_);
  rules_->rows.emplace_back(part, std::move(rows));
}

void TdsStandIn::answerError(const QString& part, TdsError error, int times) {
  answerError(part, std::vector<TdsError>{std::move(error)}, times);
}

void TdsStandIn::answerError(const QString& part, std::vector<TdsError> records, int times) {
  std::lock_guard lock(mutex_);
  rules_->errors.push_back({part, std::move(records), times});
}

void TdsStandIn::stallOn(const QString& part, TdsCancel cancel) {
  std::lock_guard lock(mutex_);
  rules_->stallOn.emplace(part, cancel);
}

void TdsStandIn::holdStallsAtMost(std::chrono::seconds limit) {
  std::lock_guard lock(mutex_);
  longestStall_ = std::min<std::chrono::steady_clock::duration>(limit, kLongestStall);
}

void TdsStandIn::stallAfter(int requests, TdsCancel cancel) {
  std::lock_guard lock(mutex_);
  rules_->stallAfter.emplace(requests, cancel);
}

void TdsStandIn::stallTransactionEnds(TdsCancel cancel) {
  std::lock_guard lock(mutex_);
  rules_->stallTransactionEnds = cancel;
}

void TdsStandIn::beforeAnswering(const QString& part, std::function<void()> action) {
  std::lock_guard lock(mutex_);
  rules_->beforeAnswering.emplace(part, std::move(action));
}

void TdsStandIn::dropOn(const QString& part) {
  std::lock_guard lock(mutex_);
  rules_->dropOn = part;
}

void TdsStandIn::dropAfter(int requests) {
  std::lock_guard lock(mutex_);
  rules_->dropAfter = requests;
}

void TdsStandIn::refuseLogins(bool refuse) {
  refuseLogins(refuse ? std::vector<TdsError>{{18456, 1, 14, u"Login failed for user '%1'."_qs}}
                      : std::vector<TdsError>{},
               QString());
}

void TdsStandIn::refuseLogins(TdsError error) { refuseLogins({std::move(error)}, QString()); }

void TdsStandIn::refuseLogins(std::vector<TdsError> errors, const QString& database) {
  std::lock_guard lock(mutex_);
  rules_->loginRefusal = std::move(errors);
  rules_->refusedDatabase = database;
}

void TdsStandIn::dropLogins(TdsLoginStep step, TdsDrop how) {
  std::lock_guard lock(mutex_);
  rules_->loginDrop.emplace(step, how);
}

void TdsStandIn::answerEverything() {
  std::lock_guard lock(mutex_);
  *rules_ = Rules();
}

void TdsStandIn::dropConnections() {
  onServerThread([this] { connections_.clear(); });
}

void TdsStandIn::goDown() { onServerThread([this] { closeAll(); }); }

void TdsStandIn::comeUp() {
  onServerThread([this] {
    if (listener_ < 0) listen();
  });
}

std::vector<TdsRequest> TdsStandIn::requests() const {
  std::lock_guard lock(mutex_);
  return log_;
}

std::vector<TdsLogin> TdsStandIn::logins() const {
  std::lock_guard lock(mutex_);
  return logins_;
}

std::vector<TdsRequest> TdsStandIn::requests(TdsRequest::Kind kind, const QString& part) const {
  std::vector<TdsRequest> found;
  for (const TdsRequest& r : requests())
    if (r.kind == kind && Holds(r.text, part)) found.push_back(r);
  return found;
}

bool TdsStandIn::waitForRequest(TdsRequest::Kind kind, const QString& part, int timeoutMs) const {
  std::unique_lock lock(mutex_);
  return changed_.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] {
    return std::any_of(log_.begin(), log_.end(),
                       [&](const TdsRequest& r) { return r.kind == kind && Holds(r.text, part); });
  });
}

void TdsStandIn::onServerThread(std::function<void()> task) {
  std::unique_lock lock(mutex_);
  tasks_.push_back(std::move(task));
  const long ticket = ++tasksQueued_;
  (void)!::write(wakeWrite_, "x", 1);
  // The thread waits on nothing longer than a stalled send (kLongestStall):
  // a test that would hang here ends at once, saying why.
  if (!changed_.wait_for(lock, 2 * kLongestStall, [&] { return tasksRun_ >= ticket; }))
    qFatal("The stand-in server's thread ran no task for %d s: it is stuck",
           int(std::chrono::seconds(2 * kLongestStall).count()));
}

void TdsStandIn::listen() {
  listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  const int on = 1;
  ::setsockopt(listener_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  sockaddr_in address = {};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(quint16(port_));
  socklen_t size = sizeof address;
  if (::bind(listener_, reinterpret_cast<sockaddr*>(&address), size) != 0 ||
      ::listen(listener_, 16) != 0 ||
      ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &size) != 0) {
    ::close(listener_);
    listener_ = -1;
    return;
  }
  port_ = ntohs(address.sin_port);
}

void TdsStandIn::closeAll() {
  connections_.clear();
  if (listener_ >= 0) ::close(listener_);
  listener_ = -1;
}

void TdsStandIn::serve() {
  for (;;) {
    std::vector<pollfd> polled{{wakeRead_, POLLIN, 0}};
    if (listener_ >= 0) polled.push_back({listener_, POLLIN, 0});
    for (const auto& c : connections_) polled.push_back({c->fd, POLLIN, 0});
    ::poll(polled.data(), polled.size(), 100);

    char drained[64];
    while (::read(wakeRead_, drained, sizeof drained) > 0) {
    }
    std::vector<std::function<void()>> tasks;
    std::chrono::steady_clock::duration longestStall;
    {
      std::lock_guard lock(mutex_);
      if (stopping_) break;
      tasks.swap(tasks_);
      longestStall = longestStall_;
    }
    for (auto& task : tasks) {
      task();
      std::lock_guard lock(mutex_);
      ++tasksRun_;
      changed_.notify_all();
    }
    if (listener_ >= 0) accept();
    // Each connection reads what is there (a read never waits), so a task
    // that closed one, or a new one on a number used before, is no matter.
    const auto now = std::chrono::steady_clock::now();
    std::erase_if(connections_, [&](const std::unique_ptr<Connection>& c) {
      if (c->stalled && now - c->stalledSince > longestStall) return true;
      return !receive(*c);
    });
  }
  closeAll();
}

void TdsStandIn::accept() {
  // An answer that the driver does not read is given up at the longest stall,
  // so that the thread never waits on one without end.
  const timeval sendLimit = {std::chrono::seconds(kLongestStall).count(), 0};
  for (int fd; (fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC)) >= 0;) {
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &sendLimit, sizeof sendLimit);
    connections_.push_back(std::make_unique<Connection>(fd, ++connectionsAccepted_));
  }
}

bool TdsStandIn::receive(Connection& c) {
  char buffer[8192];
  const ssize_t n = ::recv(c.fd, buffer, sizeof buffer, MSG_DONTWAIT);
  if (n == 0) return false;  // the driver closed it
  if (n < 0) return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR;
  c.packets.append(buffer, n);
  while (c.packets.size() >= kHeaderSize) {
    const int length = (quint8(c.packets[2]) << 8) | quint8(c.packets[3]);
    if (length < kHeaderSize) return false;
    if (c.packets.size() < length) break;
    const int type = quint8(c.packets[0]);
    const bool last = c.packets[1] & 0x01;
    c.message += c.packets.mid(kHeaderSize, length - kHeaderSize);
    c.packets.remove(0, length);
    if (!last) continue;
    QByteArray message;
    message.swap(c.message);
    if (!handle(c, type, message)) return false;
  }
  return true;
}

bool TdsStandIn::handle(Connection& c, int type, const QByteArray& message) {
  switch (type) {
    case kPrelogin:
    case kLogin7:
      return answerLogin(c, type, message);
    case kAttention:
      log(c, TdsRequest::Kind::Cancel, QString());
      if (c.stalled == TdsCancel::Ignored) return true;
      c.stalled.reset();
      Send(c.fd, Done(kDone, kDoneAttention));
      return true;
    case kSqlBatch:
    case kRpc:
    case kTransactionManager:
      return answerRequest(c, type, message);
    default:
      return true;
  }
}

bool TdsStandIn::answerLogin(Connection& c, int type, const QByteArray& message) {
  TdsLogin login;
  if (type == kLogin7) {
    login = DecodeLogin(message);
    login.connection = c.number;
  }
  std::optional<std::pair<TdsLoginStep, TdsDrop>> drop;
  std::vector<TdsError> refusal;
  {
    std::lock_guard lock(mutex_);
    if (type == kLogin7) logins_.push_back(login);
    drop = rules_->loginDrop;
    if (rules_->refusedDatabase.isEmpty() ||
        rules_->refusedDatabase.compare(login.database, Qt::CaseInsensitive) == 0)
      refusal = rules_->loginRefusal;
  }
  if (type == kLogin7) log(c, TdsRequest::Kind::Login, login.user);  // as a request's: rules read first
  if (drop && drop->first == (type == kPrelogin ? TdsLoginStep::Prelogin : TdsLoginStep::Login)) {
    if (drop->second == TdsDrop::Reset) {
      const linger reset = {1, 0};  // the close then sends a reset, not a FIN
      ::setsockopt(c.fd, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
    }
    return false;
  }
  if (type == kPrelogin) {
    Send(c.fd, PreloginReply());
  } else if (!refusal.empty()) {
    QByteArray tokens;
    for (TdsError& error : refusal) {
      if (error.text.contains(u"%1"_qs)) error.text = error.text.arg(login.user);
      tokens += ErrorToken(error);
    }
    Send(c.fd, tokens + Done(kDone, kDoneError));
  } else {
    c.database = login.database.isEmpty() ? u"master"_qs : login.database;
    Send(c.fd, LoginReply(c.database));
  }
  return true;
}

bool TdsStandIn::answerRequest(Connection& c, int type, const QByteArray& message) {
  TdsRequest::Kind kind;
  QString text;
  RpcCall call;
  int transactionRequest = 0;
  if (type == kSqlBatch) {
    kind = TdsRequest::Kind::Batch;
    In in(message);
    in.skipAllHeaders();
    text = In::Utf16(in.rest());
  } else if (type == kRpc) {
    kind = TdsRequest::Kind::Rpc;
    call = ReadRpc(message);
    // Where each procedure has its statement.
    static const std::map<int, int> kStatementAt = {{kSpCursorOpen, 1}, {kSpCursorPrepare, 2},
                                                    {kSpCursorPrepExec, 3}, {kSpExecuteSql, 0},
                                                    {kSpPrepare, 2}, {kSpPrepExec, 2}};
    if (const auto at = kStatementAt.find(call.procedureId); at != kStatementAt.end())
      text = call.parameters.value(at->second);
    else if (call.procedureId == kSpExecute)
      text = c.prepared[call.parameters.value(0).toInt()];
    else
      text = call.procedure.isEmpty() ? u"procedure %1"_qs.arg(call.procedureId) : call.procedure;
  } else {
    kind = TdsRequest::Kind::Transaction;
    In in(message);
    in.skipAllHeaders();
    transactionRequest = in.u16();
    text = transactionRequest == kBeginTransaction    ? u"BEGIN"_qs
           : transactionRequest == kCommitTransaction ? u"COMMIT"_qs
           : transactionRequest == kRollbackTransaction ? u"ROLLBACK"_qs
                                                        : QString::number(transactionRequest);
  }

  bool drop = false;
  std::optional<TdsCancel> stall;
  std::optional<std::vector<TdsError>> error;
  std::optional<TdsRows> rows;
  std::function<void()> action;
  {
    std::lock_guard lock(mutex_);
    Rules& r = *rules_;
    if (r.beforeAnswering && Holds(text, r.beforeAnswering->first)) {
      action = std::move(r.beforeAnswering->second);
      r.beforeAnswering.reset();
    }
    if (r.dropAfter && (*r.dropAfter)-- == 0) {
      drop = true;
      r.dropAfter.reset();
    }
    if (r.dropOn && Holds(text, *r.dropOn)) {
      drop = true;
      r.dropOn.reset();
    }
    if (r.stallAfter && r.stallAfter->first-- <= 0) {
      r.stallAfter->first = 0;
      stall = r.stallAfter->second;
    }
    if (r.stallOn && Holds(text, r.stallOn->first)) stall = r.stallOn->second;
    if (r.stallTransactionEnds && (transactionRequest == kCommitTransaction ||
                                   transactionRequest == kRollbackTransaction))
      stall = r.stallTransactionEnds;
    // The rule set last wins.
    for (auto e = r.errors.rbegin(); e != r.errors.rend(); ++e) {
      if (!Holds(text, e->part)) continue;
      error = e->records;
      if (e->timesLeft > 0 && --e->timesLeft == 0) r.errors.erase(std::next(e).base());
      break;
    }
    for (auto s = r.rows.rbegin(); !rows && s != r.rows.rend(); ++s)
      if (Holds(text, s->first)) rows = s->second;
  }
  if (!rows && Holds(text, u"SERVERPROPERTY('ServerName')"_qs))
    rows = TdsRows{{{u"ServerName"_qs}, {u"DatabaseName"_qs}}, {{serverName(), c.database}}};
  // The application lock that a till server takes on its local database: granted.
  if (!rows && Holds(text, u"sp_getapplock"_qs))
    rows = TdsRows{{{u"Granted"_qs, TdsType::Int}}, {{0}}};
  if (!error && kind == TdsRequest::Kind::Batch && PassesAnExpression(text))
    error = std::vector<TdsError>{{102, 1, 15, u"Incorrect syntax near '('."_qs}};
  // Logged once the rules are read, so that a test that waits for this
  // request and then changes the rules cannot change how it is answered.
  log(c, kind, text);
  if (action) action();
  if (drop) return false;
  if (rows && rows->namedByAliases) {
    const QStringList aliases = SelectAliases(text);
    for (std::size_t i = 0; i < rows->columns.size(); ++i)
      rows->columns[i].name = aliases.value(qsizetype(i));
  }
  if (stall) {
    c.stalled = stall;
    c.stalledSince = std::chrono::steady_clock::now();
    return true;
  }

  // A transaction's begin or end, by a transaction-manager request or a batch.
  const TransactionStep asked =
      error ? TransactionStep::None
      : kind == TdsRequest::Kind::Transaction
          ? (transactionRequest == kBeginTransaction      ? TransactionStep::Begin
             : transactionRequest == kCommitTransaction   ? TransactionStep::Commit
             : transactionRequest == kRollbackTransaction ? TransactionStep::Rollback
                                                          : TransactionStep::None)
      : kind == TdsRequest::Kind::Batch && !rows ? TransactionStepOf(text)
                                                  : TransactionStep::None;
  if (asked != TransactionStep::None) {
    QByteArray reply;
    bool refused = false;
    if (asked == TransactionStep::Begin) {
      reply = c.begin();
    } else {
      reply = c.end(asked == TransactionStep::Commit ? kEnvCommit : kEnvRollback, &refused);
      bool beginAnother = false;
      if (kind == TdsRequest::Kind::Transaction) {
        In in(message);
        in.skipAllHeaders();
        in.u16();
        in.skip(qsizetype(in.u8()) * 2);  // the transaction's name
        beginAnother = in.u8() & 0x01;
      }
      if (beginAnother && !refused) reply += c.begin();
    }
    Send(c.fd, reply + Done(kDone, refused ? kDoneError : 0));
    return true;
  }

  const bool rpc = kind == TdsRequest::Kind::Rpc;
  bool severe = false;
  Out reply;
  if (error) reply.raw(c.errors(*error, &severe));
  else if (rows) reply.raw(ResultSet(*rows, rpc ? kDoneInProc : kDone));
  if (!rpc) {
    if (error || !rows) reply.raw(Done(kDone, error ? kDoneError : 0));
    Send(c.fd, reply.bytes());
    return !severe;
  }
  reply.u8(kReturnStatus).u32(error ? 1 : 0);
  if (call.procedureId == kSpPrepExec || call.procedureId == kSpPrepare) {
    // The handle of the prepared statement, the procedure's output parameter.
    const int handle = int(c.prepared.size()) + 1;
    c.prepared[handle] = text;
    reply.u8(kReturnValue).u16(0).bVarChar(QString()).u8(0x01).u32(0).u16(0x0001);
    reply.u8(kIntN).u8(4).u8(4).u32(quint32(handle));
  }
  Send(c.fd, reply.raw(Done(kDoneProc, error ? kDoneError : 0)).bytes());
  return !severe;
}

void TdsStandIn::log(const Connection& c, TdsRequest::Kind kind, const QString& text) {
  std::lock_guard lock(mutex_);
  log_.push_back({c.number, kind, text, c.transaction != 0});
  changed_.notify_all();
}

}  // namespace testsupport
