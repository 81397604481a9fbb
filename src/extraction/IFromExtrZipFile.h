#pragma once
// What one archive of an extraction job tells the job while it is unpacked,
// on the job's worker thread.

#include <cstdint>

class IFromExtrZipFile {
 public:
  // `archiveProgress`: uncompressed bytes of this archive written so far.
  // Returns false when the job has been asked to stop.
  virtual bool OnExtrZipFileProgress(uint64_t archiveProgress) = 0;

 protected:
  ~IFromExtrZipFile() = default;
};
