// The notification row that tells the head office what an upload changed: one
// program-wide record that an upload clears, fills and turns into one INSERT
// into the head-office table SVRHQTrig, which the upload appends to the
// head-office batch so that the row commits with the change or not at all.
//
// Invariants: the builder touches no database; every value is written exactly
// as the caller left it (after the defaults of SvrHQTrig_Validate), quoted by
// the dialect of the connection that runs it; the row always carries status
// "0" and empty process values, for the head office's own programs to consume.
#pragma once

#include <QString>

#include "platform/Dialect.h"

namespace upload {

// The fields of one notification row, all text.
struct SvrHQTrigRecord {
  QString CO, Branch, TxTp, StockCode, LinkCode, Description1, PriceCode, Account, SubAccount,
      DocNo, TillNo, Text1, Text2, Text3;
  QString ErrorText;  // reason of the last failed build
  QString ResultSQL;  // the statement of the last successful build
};

// The program-wide record. Each upload clears it before use.
SvrHQTrigRecord& SvrHQTrigRec();

// Empties every field and sets TillNo to the till context's till number.
void SvrHQTrig_Clear();

// Validates and, when that passes, builds the statement into ResultSQL in the
// dialect of the head-office connection (or the one given). False, with
// ErrorText, when the type is blank; ResultSQL then keeps its earlier content.
[[nodiscard]] bool SvrHQTrig_Build();
[[nodiscard]] bool SvrHQTrig_Build(const platform::Dialect& dialect);

// Fills a blank CO, Branch or TillNo (blanks only count as blank) from the till
// context, then checks the type: false with ErrorText "Transaction Type is
// Blank" when TxTp is blank. The defaults stay even when the check fails.
[[nodiscard]] bool SvrHQTrig_Validate();

// Builds the INSERT of the record into ResultSQL, stamped with today's date,
// the current time, the service user and this machine's name.
void SvrHQTrig_GenerateSQL(const platform::Dialect& dialect);

}  // namespace upload
