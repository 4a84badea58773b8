// "System Prompt": the modal Yes/No window. Y or Enter answers Yes, N answers
// No; closing it otherwise answers No.
#pragma once

#include <QDialog>

class QLineEdit;
class QPlainTextEdit;
class QPushButton;

namespace ui {

class TfrmCMN004 : public QDialog {
  Q_OBJECT
 public:
  explicit TfrmCMN004(QWidget* parent = nullptr);

  QString xTitle, xMessage;
  bool xResult = false;

  QLineEdit* memTitle;
  QPlainTextEdit* memMessage;
  QPushButton *btnYes, *btnNO;

 protected:
  void showEvent(QShowEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;

 private:
  void answer(bool yes);
};

}  // namespace ui
