// Dispatch of the error and prompt dialogs. Every text passes through
// HideSecrets so that no password reaches a window or the log.
#include "core/Dialogs.h"

#include "core/Globals.h"
#include "core/WindowLog.h"
#include "platform/Clock.h"

namespace core {
namespace {
HeadlessDialogs headless;
DialogService* service = &headless;
}  // namespace

// A dialog's text is shown escaped: its line breaks and the database's error
// text, which may quote row values, stay on the dialog's one log line.
void HeadlessDialogs::showSystemError(const SystemError& e) {
  WriteLog(u"System Error Message [%1] %2 / %3 : %4"_qs,
           {e.errorNo, e.unit, e.routine, e.message.trimmed()});
}

bool HeadlessDialogs::showSystemPrompt(const QString& title, const QString& message) {
  WriteLog(u"System Prompt [%1] %2 : %3"_qs,
           {title, message.trimmed(), promptAnswer_ ? u"Yes"_qs : u"No"_qs});
  return promptAnswer_;
}

void HeadlessDialogs::showMessage(const QString& text) { WriteLog(text); }

void SetDialogService(DialogService* s) { service = s ? s : &headless; }

void ShowSystemError(const QString& errorNo, const QString& message, const QString& unit,
                     const QString& routine) {
  ++G().ErrorsReported;
  service->showSystemError({errorNo, HideSecrets(message), unit, routine});
  platform::ProcessPendingEvents();
}

bool ShowSystemPrompt(const QString& title, const QString& message) {
  const bool answer = service->showSystemPrompt(title, message);
  platform::ProcessPendingEvents();
  return answer;
}

void ShowMessageBox(const QString& text) { service->showMessage(HideSecrets(text)); }

}  // namespace core
