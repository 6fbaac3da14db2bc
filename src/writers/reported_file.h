// Private to the writers: opening and finishing an output file with the diagnostic that every
// writer sends when its file cannot be written.
#pragma once

#include <string>
#include <string_view>

#include "mesh/mesh.h"
#include "writers/text_file.h"

namespace fbxbake {

// Opens `file`; when it cannot be opened the diagnostic is sent and the file discards everything.
inline bool OpenReported(TextFile& file, const std::string& path, Diagnostics& diagnostics) {
  const bool opened = file.Open(path);
  if (!opened) SendDiagnostic(diagnostics, kWriteErrorDiagnostic);
  return opened;
}

// Finishes `file`; a failure while writing is reported here (one that kept it from opening was
// reported when it was opened). True when the whole file is in place.
inline bool FinishReported(TextFile& file, bool opened, Diagnostics& diagnostics) {
  const bool written = file.Finish();
  if (opened && !written) SendDiagnostic(diagnostics, kWriteErrorDiagnostic);
  return written;
}

}  // namespace fbxbake
