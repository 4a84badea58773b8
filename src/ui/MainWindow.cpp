// The main window. See MainWindow.h.
#include "ui/MainWindow.h"

#include <QApplication>
#include <QCloseEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStatusBar>
#include <QStyle>
#include <QSystemTrayIcon>
#include <QVBoxLayout>

#include "core/Dialogs.h"
#include "core/Globals.h"
#include "ui/WidgetDialogs.h"

namespace ui {
namespace {

// The title serves both as the window title and as the tray icon's tooltip.
const QString kTitle = u"KORVANE : Offline Till Service"_qs;

// Each panel is a label added with stretch 1, so all panels of a bar share its width equally. The
// bar owns the label, and the label is returned so that it can be updated later.
QLabel* Panel(QStatusBar* bar, const QString& text) {
  auto* label = new QLabel(text, bar);
  bar->addWidget(label, 1);
  return label;
}

// The three stylers of the server status bar: blue while waiting to start,
// green when connected, red when the connection failed.
struct Styler {
  const char* name;
  const char* sheet;
};

// Returns references to function-local statics, so the name and sheet pointers stay valid after
// the call. Blue, and any value the switch does not name, falls through to the blue styler.
const Styler& StylerOf(core::ServerStyle style) {
  static const Styler blue{"StatusBarBlue", "QStatusBar { background: #2b5797; color: white; }"};
  static const Styler green{"StatusBarGreen", "QStatusBar { background: #1e7145; color: white; }"};
  static const Styler red{"StatusBarRed", "QStatusBar { background: #b91d47; color: white; }"};
  switch (style) {
    case core::ServerStyle::Green:
      return green;
    case core::ServerStyle::Red:
      return red;
    case core::ServerStyle::Blue:
      break;
  }
  return blue;
}

QString StylerSheet(core::ServerStyle style) { return QString::fromLatin1(StylerOf(style).sheet); }

// The cursor modes that the service core asks for.
void ShowCursorMode(const QString& mode) {
  while (QApplication::overrideCursor()) QApplication::restoreOverrideCursor();
  // The loop above has cleared every override cursor. A mode other than these three therefore
  // leaves the normal cursor.
  if (mode == u"BUSY"_qs)
    QApplication::setOverrideCursor(Qt::WaitCursor);
  else if (mode == u"SQL"_qs)
    QApplication::setOverrideCursor(Qt::BusyCursor);
  else if (mode == u"HAND"_qs)
    QApplication::setOverrideCursor(Qt::PointingHandCursor);
}

}  // namespace

// The service reference is kept for the window's lifetime, so the service must outlive the window.
TfrmOTS000::TfrmOTS000(core::TillService& service, QWidget* parent)
    : QWidget(parent), service_(service) {
  // FormCreate: system menu and minimise box only; the close box is disabled.
  setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                 Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint);
  setWindowTitle(kTitle);
  // One standard icon serves both the window and the tray icon.
  const QIcon icon = style()->standardIcon(QStyle::SP_ComputerIcon);
  setWindowIcon(icon);

  StatusBar1 = new QStatusBar(this);
  StatusBar1->setSizeGripEnabled(false);
  // The top bar always stays blue; only the server bar follows style_.
  StatusBar1->setStyleSheet(StylerSheet(core::ServerStyle::Blue));
  Panel(StatusBar1, u"MAIN000"_qs);
  Panel(StatusBar1, u"Offline Till Service"_qs);
  // Only the version panel is kept, because displayChanged rewrites it; the first two panels keep
  // their fixed texts.
  panelVersion = Panel(StatusBar1, u"Version : 99.99.99"_qs);

  StatusBarServer = new QStatusBar(this);
  StatusBarServer->setSizeGripEnabled(false);
  // style_ starts as Blue, so the server bar opens blue until the core reports another style.
  StatusBarServer->setStyleSheet(StylerSheet(style_));
  panelServer1 = Panel(StatusBarServer, u"Connected to Server : "_qs);
  panelServer2 = Panel(StatusBarServer, u"Last Connected : "_qs);

  lblBranch = new QLabel(u"Branch:"_qs, this);
  lblTillNo = new QLabel(u"Till Number:"_qs, this);
  memNotes = new QPlainTextEdit(this);
  memNotes->setReadOnly(true);
  memNotes->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  memNotes->setMinimumSize(640, 320);
  lblTrigUpload = new QLabel(u"Documents to Upload : 0"_qs, this);
  lblTrigDownload = new QLabel(u"Documents to Download : 0"_qs, this);
  lblRunInterval = new QLabel(u"Run Interval Every : 10 Seconds"_qs, this);
  lblReconnect = new QLabel(u"Waiting To Re-Connect : 999"_qs, this);
  // The reconnect label and the Stop button start hidden; displayChanged sets their visibility
  // from then on.
  lblReconnect->setVisible(false);
  btnStart = new QPushButton(u"Start"_qs, this);
  btnStop = new QPushButton(u"Stop"_qs, this);
  btnStop->setVisible(false);
  btnClose = new QPushButton(u"Close"_qs, this);

  auto* counts = new QGridLayout;
  counts->addWidget(lblTrigUpload, 0, 0);
  counts->addWidget(lblTrigDownload, 1, 0);
  counts->addWidget(lblRunInterval, 0, 1);
  counts->addWidget(lblReconnect, 1, 1);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  buttons->addWidget(btnStart);
  buttons->addWidget(btnStop);
  buttons->addWidget(btnClose);
  auto* heading = new QHBoxLayout;
  heading->addWidget(lblBranch, 1);
  heading->addWidget(lblTillNo, 1);
  auto* layout = new QVBoxLayout(this);
  layout->setSizeConstraint(QLayout::SetFixedSize);  // a single, fixed border
  layout->addWidget(StatusBar1);
  layout->addLayout(heading);
  layout->addWidget(memNotes);
  layout->addLayout(counts);
  layout->addLayout(buttons);
  layout->addWidget(StatusBarServer);

  // The tray icon is created hidden. It is shown only when the minimised window moves to the tray.
  TrayIcon1 = new QSystemTrayIcon(icon, this);
  TrayIcon1->setToolTip(kTitle);
  connect(TrayIcon1, &QSystemTrayIcon::activated, this,
          [this](QSystemTrayIcon::ActivationReason reason) {
            // Only a double-click restores the window; other activations of the tray icon are
            // ignored.
            if (reason == QSystemTrayIcon::DoubleClick) TrayIcon1DblClick();
          });
  connect(btnStart, &QPushButton::clicked, this, &TfrmOTS000::btnStartClick);
  connect(btnStop, &QPushButton::clicked, this, &TfrmOTS000::btnStopClick);
  connect(btnClose, &QPushButton::clicked, this, &TfrmOTS000::btnCloseClick);

  // Registers the cursor handler, the log view and the service view. The destructor clears them so
  // the core never calls into a destroyed window.
  core::SetCursorHandler(&ShowCursorMode);
  core::SetLogView(this);
  service_.setView(this);
}

TfrmOTS000::~TfrmOTS000() {
  service_.setView(nullptr);
  core::SetLogView(nullptr);
  core::SetCursorHandler(nullptr);
}

// Returns the result of the service's start-up.
bool TfrmOTS000::FormShow() { return service_.StartUp(); }

void TfrmOTS000::btnStartClick() { service_.Start(); }

void TfrmOTS000::btnStopClick() { service_.Stop(); }

void TfrmOTS000::btnCloseClick() {
  // The service is closed only on a Yes answer; No leaves everything running.
  if (core::ShowSystemPrompt(u"Till Service"_qs, u"Close the Service ?"_qs)) service_.Close();
}

QString TfrmOTS000::serverStyler() const { return QString::fromLatin1(StylerOf(style_).name); }

// Copies every text and visibility flag from the display. The style sheet is reapplied only when
// the server style changes, for example from Blue to Green on a connection.
void TfrmOTS000::displayChanged(const core::ServiceDisplay& d) {
  panelVersion->setText(d.versionPanel);
  if (d.serverStyle != style_) {
    style_ = d.serverStyle;
    StatusBarServer->setStyleSheet(StylerSheet(style_));
  }
  panelServer1->setText(d.serverPanel1);
  panelServer2->setText(d.serverPanel2);
  lblBranch->setText(d.branch);
  lblTillNo->setText(d.tillNo);
  lblTrigUpload->setText(d.trigUpload);
  lblTrigDownload->setText(d.trigDownload);
  lblRunInterval->setText(d.runInterval);
  lblRunInterval->setVisible(d.runIntervalVisible);
  lblReconnect->setText(d.reconnect);
  lblReconnect->setVisible(d.reconnectVisible);
  btnStart->setVisible(d.startVisible);
  btnStop->setVisible(d.stopVisible);
  btnClose->setVisible(d.closeVisible);
}

// Minimising raises a window-state change, and changeEvent turns that into the move to the tray.
void TfrmOTS000::minimiseToTray() { showMinimized(); }

// closing_ is set before close(), so closeEvent accepts this close rather than refusing it.
void TfrmOTS000::closeWindow() {
  closing_ = true;
  close();
}

// Converts the core's carriage returns so that each logged line breaks correctly in the log view.
void TfrmOTS000::logLineAdded(const QString& line) { memNotes->appendPlainText(ForDisplay(line)); }

void TfrmOTS000::logCleared() { memNotes->clear(); }

// The base handler runs first. Only a state change that leaves the window minimised sends it to
// the tray.
void TfrmOTS000::changeEvent(QEvent* event) {
  QWidget::changeEvent(event);
  if (event->type() == QEvent::WindowStateChange && isMinimized()) ApplicationEvents1Minimize();
}

// Minimised: to the tray with the balloon hint, or plainly minimised where the
// desktop has no tray.
void TfrmOTS000::ApplicationEvents1Minimize() {
  // Without a tray the window stays plainly minimised; hiding it here would leave no way to
  // restore it.
  if (!QSystemTrayIcon::isSystemTrayAvailable()) return;
  // Hides the window so that only the tray icon remains, then shows a balloon telling the user how
  // to restore it.
  hide();
  TrayIcon1->show();
  TrayIcon1->showMessage(u"KORVANE Offline Till Service"_qs,
                         u"To SHOW the Program Window, Double click the system tray icon"_qs,
                         QSystemTrayIcon::Information);
}

// Reverses the move to the tray: the tray icon is hidden and the window is restored, raised and
// activated.
void TfrmOTS000::TrayIcon1DblClick() {
  TrayIcon1->hide();
  showNormal();
  raise();
  activateWindow();
}

// Every close that closeWindow did not start is ignored, so the window stays open.
void TfrmOTS000::closeEvent(QCloseEvent* event) {
  if (!closing_) {  // the close box and the window manager's close are refused
    event->ignore();
    return;
  }
  // FormClose
  service_.Shutdown();
  // The service shuts down before the close is accepted. The closed signal follows, and the
  // program then ends.
  event->accept();
  emit closed();
}

}  // namespace ui
