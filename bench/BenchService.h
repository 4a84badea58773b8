// The service of a benchmark's work folder, started as the program starts it:
// the settings file (written with the embedded default when missing), the
// till database built, the program-wide state fresh.
#pragma once

#include <QString>

#include <cstdio>
#include <cstdlib>
#include <memory>

#include "core/Globals.h"
#include "core/WindowLog.h"
#include "service/Service.h"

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
