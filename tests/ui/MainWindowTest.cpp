// The main window under the offscreen platform: what it shows in each state of
// the service, the disabled close box and Close.
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QStatusBar>

#include "support/ServiceFixture.h"
#include "ui/MainWindow.h"

using namespace core;

namespace {

class MainWindow : public testsupport::ServiceTest {
 protected:
  // As a member, the catch covers the whole test, including the window's construction and
  // destruction.
  const testsupport::QtMessageCatch offscreen{testsupport::kOffscreenSizeHints};
  // Which of Start, Stop and Close are shown.
  static QString buttons(const ui::TfrmOTS000& w) {
    // Joins the texts of the visible buttons in Start, Stop, Close order with commas, so a stopped
    // service gives "Start,Close".
    QString out;
    for (const QPushButton* b : {w.btnStart, w.btnStop, w.btnClose})
      if (!b->isHidden()) out += (out.isEmpty() ? u""_qs : u","_qs) + b->text();
    return out;
  }
};

TEST_F(MainWindow, ShowsTheServiceThroughStartCycleAndStop) {
  // Before FormShow the window shows a stopped service: Start and Close, no close box, and an
  // upload count of 0.
  ui::TfrmOTS000 w(service());
  EXPECT_EQ(w.windowTitle(), u"KORVANE : Offline Till Service"_qs);
  EXPECT_FALSE(w.windowFlags() & Qt::WindowCloseButtonHint);
  EXPECT_EQ(buttons(w), u"Start,Close"_qs);
  EXPECT_EQ(w.lblTrigUpload->text(), u"Documents to Upload : 0"_qs);
  w.show();

  // FormShow starts the service: only Stop is left and the window is minimized or hidden, with a
  // blue status bar while it waits for the first tick.
  ASSERT_TRUE(w.FormShow());
  EXPECT_EQ(buttons(w), u"Stop"_qs);
  EXPECT_TRUE(w.isMinimized() || w.isHidden());
  EXPECT_EQ(w.panelVersion->text(), u"Version : "_qs + G().TillContext.ProgramVersion);
  EXPECT_EQ(w.serverStyler(), u"StatusBarBlue"_qs);
  EXPECT_EQ(w.panelServer1->text(), u"Waiting to Start Server"_qs);
  EXPECT_EQ(w.lblTillNo->text(), u"Till Number :  [1] - Till 1"_qs);

  // One timer tick connects to the head office: the bar turns green, the run interval shows and
  // the reconnect line hides.
  service().MainTimerTimer();
  EXPECT_EQ(w.serverStyler(), u"StatusBarGreen"_qs);
  EXPECT_EQ(w.panelServer1->text(), u"Connected to Server : KORVANE"_qs);
  EXPECT_EQ(w.panelServer2->text(), u"Last Connected : 10:00:00"_qs);
  EXPECT_EQ(w.lblBranch->text(), u"Branch :  [001] - Main Street"_qs);
  EXPECT_EQ(w.lblRunInterval->text(), u"Run Interval Every : 10 Seconds"_qs);
  EXPECT_FALSE(w.lblRunInterval->isHidden());
  EXPECT_TRUE(w.lblReconnect->isHidden());
  EXPECT_EQ(w.lblTrigUpload->text(), u"Triggers to Send : 0"_qs);
  EXPECT_EQ(w.lblTrigDownload->text(), u"Triggers to Receive : 0"_qs);
  EXPECT_TRUE(w.memNotes->toPlainText().contains(
      u"]  Connecting to Server [headoffice.db] - KORVANE  -  CONNECTED"_qs));

  // Stop brings back Start and Close with STOPPED; Start returns to Stop alone.
  w.btnStop->click();
  EXPECT_EQ(buttons(w), u"Start,Close"_qs);
  EXPECT_EQ(w.panelServer2->text(), u"STOPPED"_qs);
  w.btnStart->click();
  EXPECT_EQ(buttons(w), u"Stop"_qs);
}

TEST_F(MainWindow, FailedConnectionShowsTheWait) {
  // With a ReconnectWait of 1, the failed tick shows 00:01:00 at the first fake sleep and counts
  // down to 00:00:00 by the time it returns.
  writeSettings({{u"Service/ReconnectWait"_qs, u"1"_qs}});
  ui::TfrmOTS000 w(service());
  w.show();
  ASSERT_TRUE(w.FormShow());
  // Changing the host after FormShow makes the next tick's connection fail.
  G().ServiceSettings.HQHost = u"missing.db"_qs;
  QString firstReconnectText;
  clock.onSleep = [&] {
    if (clock.sleeps == 1) firstReconnectText = w.lblReconnect->text();
  };
  service().MainTimerTimer();
  EXPECT_EQ(firstReconnectText, u"Waiting To Re-Connect : 00:01:00"_qs);
  EXPECT_EQ(w.lblReconnect->text(), u"Waiting To Re-Connect : 00:00:00"_qs);
  EXPECT_FALSE(w.lblReconnect->isHidden());
  EXPECT_TRUE(w.lblRunInterval->isHidden());
  EXPECT_EQ(w.serverStyler(), u"StatusBarRed"_qs);
  EXPECT_EQ(w.panelServer1->text(), u"Connection to: [missing.db] - KORVANE   - FAILED "_qs);
}

TEST_F(MainWindow, OnlyCloseAnsweredYesClosesTheWindow) {
  ui::TfrmOTS000 w(service());
  QSignalSpy closed(&w, &ui::TfrmOTS000::closed);
  w.show();
  w.close();  // the close box is refused
  EXPECT_TRUE(w.isVisible());

  dialogs.promptAnswer = false;
  w.btnClose->click();
  ASSERT_EQ(dialogs.prompts.size(), 1u);
  EXPECT_EQ(dialogs.prompts[0], std::make_pair(u"Till Service"_qs, u"Close the Service ?"_qs));
  EXPECT_TRUE(w.isVisible());

  // Only a yes answer hides the window, emits closed once and closes the local till database.
  dialogs.promptAnswer = true;
  w.btnClose->click();
  EXPECT_FALSE(w.isVisible());
  EXPECT_EQ(closed.count(), 1);
  EXPECT_FALSE(tData.KorvaneTILL.isOpen());
}

}  // namespace
