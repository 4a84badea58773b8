// Resend requests: the head office asks for a piece of till work again with a
// trigger whose type begins "REQ"; the request is queued as a local trigger of
// the upload type it names, carrying the request's keys, and the local queue
// sends the work again in a later pass.
#pragma once

#include <QString>

#include "core/TriggerEngine.h"

namespace refresh {

// True when the request was queued locally, or names no upload type (nothing
// to queue). False with LastError when the local row could not be written.
[[nodiscard]] bool systs_HQ_ResendRequest();

// The local upload type that a request type names; "" for none.
QString ResendType(const QString& requestType);

// The statement that queues the request in CurrentHQTrig as `localType`.
QString ResendInsert(const QString& localType, const platform::Dialect& dialect);

// The head-office dispatch entries of this family.
core::DispatchTable ResendRequestDispatch();

}  // namespace refresh
