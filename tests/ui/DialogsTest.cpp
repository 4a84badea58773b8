// The error and prompt windows under the offscreen platform.
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

#include "support/TestEnv.h"
#include "ui/ErrorDialog.h"
#include "ui/PromptDialog.h"

namespace {

TEST(ErrorDialog, ShowsItsFieldsAndAnEmptyRoutine) {
  const testsupport::QtMessageCatch offscreen(testsupport::kOffscreenSizeHints);
  ui::TfrmCMN001 dialog;
  // The fields are set before show(), and the checks below expect show() to have copied them into
  // the labels and the message box; a null routine leaves its label empty.
  dialog.xErrorNo = u"900001"_qs;
  dialog.xMessage = u"\nSQL Error on Command : "_qs;
  dialog.xPrgName = u"DataTIL"_qs;
  dialog.xRoutine = QString();
  dialog.show();
  EXPECT_EQ(dialog.windowTitle(), u"System Error Message"_qs);
  EXPECT_EQ(dialog.lblErrorNo->text(), u"900001"_qs);
  EXPECT_EQ(dialog.lblPrgName->text(), u"DataTIL"_qs);
  EXPECT_EQ(dialog.lblRoutine->text(), QString());
  EXPECT_EQ(dialog.edMessage->toPlainText(), u"\nSQL Error on Command : "_qs);
  dialog.close();
}

// Runs the prompt modally and acts on it once it is up.
bool Answer(const std::function<void(ui::TfrmCMN004&)>& act) {
  ui::TfrmCMN004 dialog;
  dialog.xTitle = u"Till Service"_qs;
  dialog.xMessage = u"\nClose the Service ?"_qs;
  // A zero-delay single shot runs act only once exec() has started its event loop, since exec()
  // blocks until the dialog is answered.
  QTimer::singleShot(0, &dialog, [&] { act(dialog); });
  dialog.exec();
  EXPECT_EQ(dialog.memTitle->text(), u"Till Service"_qs);
  // xResult is read after exec() returns, once the answer is final.
  return dialog.xResult;
}

// Y, Return and the Yes button answer true; N, the No button and the close box answer false.
TEST(PromptDialog, KeysButtonsAndCloseBoxAnswer) {
  const testsupport::QtMessageCatch offscreen(testsupport::kOffscreenSizeHints);
  EXPECT_TRUE(Answer([](ui::TfrmCMN004& d) { QTest::keyClick(&d, Qt::Key_Y); }));
  EXPECT_FALSE(Answer([](ui::TfrmCMN004& d) { QTest::keyClick(&d, Qt::Key_N); }));
  EXPECT_TRUE(Answer([](ui::TfrmCMN004& d) { QTest::keyClick(&d, Qt::Key_Return); }));
  EXPECT_FALSE(Answer([](ui::TfrmCMN004& d) { d.close(); }));
  EXPECT_FALSE(Answer([](ui::TfrmCMN004& d) { d.btnNO->click(); }));
  EXPECT_TRUE(Answer([](ui::TfrmCMN004& d) { d.btnYes->click(); }));
}

}  // namespace
