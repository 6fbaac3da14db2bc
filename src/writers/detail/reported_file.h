// Private to the writers: opening and completing an output file with the diagnostic that every
// writer sends when its file cannot be written.
#pragma once

#include <string>
#include <string_view>

#include "writers/text_file.h"
#include "writers/writers.h"

namespace fbxbake::detail {

// Opens `file`; when it cannot be opened the diagnostic is sent and the file discards everything.
inline bool OpenReported(TextFile& file, const std::string& path, Diagnostics& diagnostics) {
  const bool opened = file.Open(path);
  if (!opened) SendDiagnostic(diagnostics, kWriteErrorDiagnostic);
  return opened;
}

// Completes `file`; a failure while writing is reported here (one that kept it from opening was
// reported when it was opened). True when the whole file is ready to be committed.
inline bool CompleteReported(TextFile& file, bool opened, Diagnostics& diagnostics) {
  const bool written = file.Complete();
  if (opened && !written) SendDiagnostic(diagnostics, kWriteErrorDiagnostic);
  return written;
}

// Runs `write(file)` on the caller's file, or on one of its own that it commits at once.
template <class Write>
bool WriteCommitted(TextFile* uncommitted, Diagnostics& diagnostics, Write write) {
  if (uncommitted != nullptr) return write(*uncommitted);
  TextFile file;
  const bool written = write(file);
  return CommitOutput(file, diagnostics) && written;
}

}  // namespace fbxbake::detail
