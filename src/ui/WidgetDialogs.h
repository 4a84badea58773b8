// The dialog service of the windowed program: each call opens a modal window,
// waits for it to close and frees it.
#pragma once

#include "core/Dialogs.h"

namespace ui {

// A text of the service core made fit for a text box: the core writes line
// breaks as carriage returns, text boxes want "\n".
QString ForDisplay(QString text);

class WidgetDialogs final : public core::DialogService {
 public:
  void showSystemError(const core::SystemError& error) override;
  bool showSystemPrompt(const QString& title, const QString& message) override;
  void showMessage(const QString& text) override;
};

}  // namespace ui
