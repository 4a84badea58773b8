// "System Error Message": the modal window that reports an error with its
// number, the program part and the routine where it arose.
#pragma once

#include <QDialog>

class QLabel;
class QPlainTextEdit;

namespace ui {

class TfrmCMN001 : public QDialog {
  Q_OBJECT
 public:
  explicit TfrmCMN001(QWidget* parent = nullptr);

  QString xMessage, xErrorNo, xPrgName, xRoutine, xVersion, xLogMsg;

  QPlainTextEdit* edMessage;
  QLabel *lblErrorNo, *lblPrgName, *lblRoutine, *lblLogMsg;

 protected:
  void showEvent(QShowEvent* event) override;  // FormShow: fields into controls
};

}  // namespace ui
