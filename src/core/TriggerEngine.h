// The trigger engine: reads the waiting rows of the local and the head-office
// trigger queues, hands each row to the handler that its dispatch table names
// for its type, and writes the outcome back into the row.
#pragma once

#include <QString>
#include <QStringList>
#include <span>

namespace core {

// How a dispatch entry tests a row's type.
enum class TypeTest { Exact, Prefix };

// One entry of a dispatch table. A handler takes no arguments, reads its keys
// from CurrentLocalTrig or CurrentHQTrig and leaves the reason of a failure in
// LastError.
struct DispatchEntry {
  QStringList codes;      // the exact codes, or the one prefix
  TypeTest test;
  QString logLine;        // written before the call; "" for none. {type}, {stock},
                          // {doc} and {account} are filled from the row
  QString failureStatus;  // "2", or "5" for the local import requests
  bool (*handler)();
};

// The dispatch tables, in the order in which a row's type is compared. They are
// defined beside the handlers they name (refresh and upload); a type whose
// handler is not part of the program has no entry.
std::span<const DispatchEntry> LocalDispatchTable();
std::span<const DispatchEntry> HQDispatchTable();

void ctl_LOCAL_ReadTriggers();
void ctl_HQ_ReadTriggers();

}  // namespace core
