// The service of a benchmark's work folder, started as the program starts it:
// the settings file (written with the embedded default when missing), the
// till database built, the program-wide state fresh.
#pragma once

#include <QString>

#include <cstdio>
#include <cstdlib>
#include <memory>

#include "core/DataModules.h"
#include "core/Globals.h"
#include "core/Settings.h"
#include "core/WindowLog.h"
#include "service/Service.h"

// The program-wide start values for a work folder of the benchmark's, with its
// folders made; a folder that cannot be made ends the benchmark.
inline void InitBenchGlobals(const QString& workFolder) {
  QString error;
  if (!core::InitGlobals(workFolder, u"tillserver"_qs, &error)) {
    std::fprintf(stderr, "%s\n", qPrintable(error));
    std::exit(2);
  }
}

// Ends the benchmark when a step it stands on fails: its figures would
// measure the failure.
inline void Require(bool ok, const char* step) {
  if (ok) return;
  std::fprintf(stderr, "%s failed: %s\n", step, qPrintable(core::G().LastError));
  std::exit(2);
}

// The program-wide state of a benchmark's work folder, fresh: its folders made
// and the embedded default settings, which the caller then adjusts.
inline core::ServiceSettingsRec& BenchSettings(const QString& workFolder) {
  core::ResetGlobals();
  InitBenchGlobals(workFolder);
  core::ServiceSettingsRec& settings = core::G().ServiceSettings;
  core::ApplyEmbeddedDefaults(settings);
  return settings;
}

// Connects the till and head-office databases of the settings as a service
// cycle connects them; a failure ends the benchmark.
inline void ConnectBothDatabases() {
  const core::ServiceSettingsRec& s = core::G().ServiceSettings;
  Require(core::tData.ConnectDB_TIL(), "ConnectDB_TIL");
  Require(core::gData.ConnectDB_KVN(s.HQDBConnector, s.HQHost, s.HQDBase, s.HQUser, s.HQPswd),
          "ConnectDB_KVN");
}

inline void CloseBothDatabases() {
  core::tData.KorvaneTILL.close();
  core::gData.Korvane.close();
}

// Starts the service on `settingsFile`; a failed start-up ends the benchmark.
inline std::unique_ptr<core::TillService> StartedService(const QString& settingsFile) {
  core::ResetGlobals();
  auto service = std::make_unique<core::TillService>(
      core::ServiceOptions{settingsFile, u"kvnOTS.exe"_qs, false});
  if (!service->StartUp()) {
    std::fprintf(stderr, "start-up failed: %s\n", qPrintable(core::LogLines().join(u'\n')));
    std::exit(2);
  }
  return service;
}
