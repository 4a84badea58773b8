// TfrmOTS000, the main window of the till server: its status bars, labels,
// visible log, the Start, Stop and Close buttons and the tray icon. It draws
// what the service core shows (ServiceDisplay) and forwards the buttons to it;
// the service itself runs in the core.
//
// Invariants: the window's own close box is disabled, so the window closes only
// through Close answered Yes or a start-up that cannot go on; closing it stops
// the service and closes both connections.
#pragma once

#include <QWidget>

#include "core/WindowLog.h"
#include "service/Service.h"

class QLabel;
class QPlainTextEdit;
class QPushButton;
class QStatusBar;
class QSystemTrayIcon;

namespace ui {

class TfrmOTS000 final : public QWidget, public core::ServiceView, public core::LogView {
  Q_OBJECT
 public:
  explicit TfrmOTS000(core::TillService& service, QWidget* parent = nullptr);
  ~TfrmOTS000() override;

  // The start-up sequence; false (and the window closes) when it cannot go on.
  [[nodiscard]] bool FormShow();
  void btnStartClick();
  void btnStopClick();
  void btnCloseClick();  // asks "Close the Service ?"
  void TrayIcon1DblClick();

  // The styler of the server status bar: "StatusBarBlue", "StatusBarGreen" or
  // "StatusBarRed".
  QString serverStyler() const;

  QStatusBar *StatusBar1, *StatusBarServer;
  QLabel *panelVersion, *panelServer1, *panelServer2;
  QPlainTextEdit* memNotes;
  QLabel *lblBranch, *lblTillNo, *lblTrigUpload, *lblTrigDownload, *lblRunInterval, *lblReconnect;
  QPushButton *btnStart, *btnStop, *btnClose;
  QSystemTrayIcon* TrayIcon1;

  // core::ServiceView
  void displayChanged(const core::ServiceDisplay& display) override;
  void minimiseToTray() override;
  void closeWindow() override;
  // core::LogView
  void logLineAdded(const QString& line) override;
  void logCleared() override;

 signals:
  // The window has closed: the program ends.
  void closed();

 protected:
  void changeEvent(QEvent* event) override;
  void closeEvent(QCloseEvent* event) override;

 private:
  void ApplicationEvents1Minimize();

  core::TillService& service_;
  core::ServerStyle style_ = core::ServerStyle::Blue;
  bool closing_ = false;
};

}  // namespace ui
