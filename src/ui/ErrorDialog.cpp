// The error window. Its fields are copied into the controls when it is shown.
#include "ui/ErrorDialog.h"
#include "ui/DialogFrame.h"

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace ui {

// Builds the controls once. The texts they show come from the x fields at each show, so a caller
// sets those fields before calling exec.
TfrmCMN001::TfrmCMN001(QWidget* parent) : QDialog(parent) {
  setWindowTitle(u"System Error Message"_qs);
  setModal(true);
  edMessage = new QPlainTextEdit(this);
  edMessage->setReadOnly(true);
  // The message box uses the widget's default font enlarged by three points, so the message stands
  // out from the labelled rows below it.
  QFont big = edMessage->font();
  big.setPointSize(big.pointSize() + 3);
  edMessage->setFont(big);

  // "999999" is only a placeholder; showEvent replaces it with xErrorNo.
  lblErrorNo = new QLabel(u"999999"_qs, this);
  lblPrgName = new QLabel(this);
  lblRoutine = new QLabel(this);
  lblLogMsg = new QLabel(this);
  auto* rows = new QFormLayout;
  rows->addRow(u"Error Number"_qs, lblErrorNo);
  rows->addRow(u"Program Name"_qs, lblPrgName);
  rows->addRow(u"Routine"_qs, lblRoutine);
  rows->addRow(u"Routine"_qs, lblLogMsg);

  auto* buttons = new QDialogButtonBox(this);
  // The Close button is the default button, so Enter closes the window, and its click accepts the
  // dialog.
  QPushButton* btnClose = buttons->addButton(u"Close"_qs, QDialogButtonBox::AcceptRole);
  btnClose->setObjectName(u"btnClose"_qs);
  btnClose->setDefault(true);
  connect(btnClose, &QPushButton::clicked, this, &QDialog::accept);

  auto* right = new QVBoxLayout;
  right->addWidget(edMessage);
  right->addLayout(rows);
  LayOutDialogFrame(this, QStyle::SP_MessageBoxCritical, right, buttons);
  resize(560, 320);
}

// Copies the fields into the controls before the base show. A field changed while the window is
// already open shows only at its next show.
void TfrmCMN001::showEvent(QShowEvent* event) {
  edMessage->setPlainText(xMessage);
  // The default text option is set after the text, and it centres every line of the message
  // horizontally.
  edMessage->document()->setDefaultTextOption(QTextOption(Qt::AlignHCenter));
  lblErrorNo->setText(xErrorNo);
  lblPrgName->setText(xPrgName);
  lblRoutine->setText(xRoutine);
  lblLogMsg->setText(xLogMsg);
  QDialog::showEvent(event);
}

}  // namespace ui
