// Modal windows for the error, prompt and message calls of the service core.
#include "ui/WidgetDialogs.h"

#include <QMessageBox>

#include "core/Globals.h"
#include "ui/ErrorDialog.h"
#include "ui/PromptDialog.h"

namespace ui {

// Replaces CRLF pairs first, then lone CRs. For example, "a\r\nb\rc" becomes "a\nb\nc"; the
// reverse order would turn each CRLF into two line breaks.
QString ForDisplay(QString text) {
  return text.replace(u"\r\n"_qs, u"\n"_qs).replace(u'\r', u'\n');
}

// The dialog lives on the stack: exec blocks until it closes, and the dialog is freed on return.
void WidgetDialogs::showSystemError(const core::SystemError& error) {
  TfrmCMN001 dialog;
  dialog.xErrorNo = error.errorNo;
  // The leading newline leaves a blank line above the message.
  dialog.xMessage = u"\n"_qs + ForDisplay(error.message);
  dialog.xRoutine = error.routine;
  dialog.xPrgName = error.unit;
  dialog.xVersion = core::G().TillContext.ProgramVersion;
  dialog.exec();
}

bool WidgetDialogs::showSystemPrompt(const QString& title, const QString& message) {
  TfrmCMN004 dialog;
  dialog.xTitle = title;
  dialog.xMessage = u"\n"_qs + ForDisplay(message);
  dialog.exec();
  // The answer set by the dialog's buttons or keys; No when it was closed otherwise.
  return dialog.xResult;
}

void WidgetDialogs::showMessage(const QString& text) {
  // Opens a critical box with no parent, an empty title and only an OK button.
  QMessageBox::critical(nullptr, QString(), ForDisplay(text), QMessageBox::Ok);
}

}  // namespace ui
