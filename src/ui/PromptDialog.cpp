// The prompt window.
#include "ui/PromptDialog.h"
#include "ui/DialogFrame.h"

#include <QDialogButtonBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace ui {

// Builds the prompt once; the title and message come from xTitle and xMessage at each show.
TfrmCMN004::TfrmCMN004(QWidget* parent) : QDialog(parent) {
  setWindowTitle(u"System Prompt"_qs);
  setModal(true);
  memTitle = new QLineEdit(u"Title Line"_qs, this);
  memTitle->setReadOnly(true);
  memTitle->setAlignment(Qt::AlignCenter);
  // The title and message take no focus, so they never hold the keyboard and the Y and N keys
  // reach the dialog.
  memTitle->setFocusPolicy(Qt::NoFocus);
  memMessage = new QPlainTextEdit(this);
  memMessage->setReadOnly(true);
  memMessage->setFocusPolicy(Qt::NoFocus);

  auto* buttons = new QDialogButtonBox(this);
  btnYes = buttons->addButton(u" Yes"_qs, QDialogButtonBox::YesRole);
  btnNO = buttons->addButton(u" No"_qs, QDialogButtonBox::NoRole);
  // Yes is the default button, so Enter answers Yes.
  btnYes->setDefault(true);
  // Both buttons go through answer so that xResult is set before the dialog closes.
  connect(btnYes, &QPushButton::clicked, this, [this] { answer(true); });
  connect(btnNO, &QPushButton::clicked, this, [this] { answer(false); });

  auto* right = new QVBoxLayout;
  right->addWidget(memTitle);
  right->addWidget(memMessage);
  LayOutDialogFrame(this, QStyle::SP_MessageBoxQuestion, right, buttons);
  resize(460, 240);
}

// Resetting xResult at each show makes any close without an answer, such as Escape or the close
// box, read as No.
void TfrmCMN004::showEvent(QShowEvent* event) {
  memTitle->setText(xTitle);
  memMessage->setPlainText(xMessage);
  memMessage->document()->setDefaultTextOption(QTextOption(Qt::AlignHCenter));
  xResult = false;
  QDialog::showEvent(event);
}

// key() ignores modifiers, so Shift+Y also answers Yes. Keys other than Y and N go to QDialog,
// which handles Enter and Escape.
void TfrmCMN004::keyPressEvent(QKeyEvent* event) {
  switch (event->key()) {
    case Qt::Key_Y: answer(true); return;
    case Qt::Key_N: answer(false); return;
    default: QDialog::keyPressEvent(event);
  }
}

// Stores the answer, then accepts on Yes or rejects on No, ending exec.
void TfrmCMN004::answer(bool yes) {
  xResult = yes;
  if (yes) accept(); else reject();
}

}  // namespace ui
