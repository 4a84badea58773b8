// The fixture of the service tests: the local tables that a cycle reads (company
// 01, branch 001 "Main Street", today's open period), the head office's trigger
// table, and a settings file in the work folder.
#pragma once

#include <QMap>
#include <memory>

#include "service/Service.h"
#include "support/TestEnv.h"

namespace testsupport {

// Remembers what the service asked of its window.
class RecordingView final : public core::ServiceView {
 public:
  void displayChanged(const core::ServiceDisplay& display) override {
    if (display.reconnectVisible &&
        (reconnectTexts.empty() || reconnectTexts.back() != display.reconnect))
      reconnectTexts.push_back(display.reconnect);
  }
  void minimiseToTray() override { ++minimised; }
  void closeWindow() override { ++closes; }

  std::vector<QString> reconnectTexts;
  int minimised = 0, closes = 0;
};

class ServiceTest : public TillTest {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Writes the settings file: the embedded default with these keys changed.
  void writeSettings(const QMap<QString, QString>& changes = {});
  // A service on the settings file of the work folder, with the recording view.
  core::TillService& service(bool waitToReconnect = true);
  // Whether the window log holds a line ending with the text.
  bool logged(const QString& text) const;

  RecordingView view;
  std::unique_ptr<core::TillService> service_;
};

}  // namespace testsupport
