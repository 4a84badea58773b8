// The error and prompt dialogs as the service core sees them. The core never
// shows a window itself: it calls these functions, and the dialog service in use
// decides how they appear (modal windows, log lines when headless, a recorder in
// tests).
#pragma once

#include <QString>

namespace core {

struct SystemError {
  QString errorNo;  // six digits by convention
  QString message;
  QString unit;     // the program part where the error arose
  QString routine;
};

class DialogService {
 public:
  virtual ~DialogService() = default;
  virtual void showSystemError(const SystemError& error) = 0;
  // True when the answer is Yes.
  virtual bool showSystemPrompt(const QString& title, const QString& message) = 0;
  // A plain message box with an OK button.
  virtual void showMessage(const QString& text) = 0;
};

// Without a display: errors and messages become log lines, prompts take a fixed
// answer (No unless configured otherwise).
class HeadlessDialogs final : public DialogService {
 public:
  explicit HeadlessDialogs(bool promptAnswer = false) : promptAnswer_(promptAnswer) {}
  void showSystemError(const SystemError& error) override;
  bool showSystemPrompt(const QString& title, const QString& message) override;
  void showMessage(const QString& text) override;

 private:
  bool promptAnswer_;
};

// Installs the dialog service (the caller keeps ownership; nullptr restores the
// headless one).
void SetDialogService(DialogService* service);

void ShowSystemError(const QString& errorNo, const QString& message, const QString& unit,
                     const QString& routine);
bool ShowSystemPrompt(const QString& title, const QString& message);
void ShowMessageBox(const QString& text);

}  // namespace core
