#pragma once
// What one archive of an extraction job tells the job while it is unpacked:
// progress on the job's worker thread; the question whether to go on from
// any thread that unpacks its entries.

#include <cstdint>

class IFromExtrZipFile {
 public:
  // `archiveProgress`: uncompressed bytes of this archive written so far.
  // Returns false when the job has been asked to stop.
  virtual bool OnExtrZipFileProgress(uint64_t archiveProgress) = 0;
  // False once the job has been asked to stop.
  virtual bool OnExtrZipFileContinue() = 0;

 protected:
  ~IFromExtrZipFile() = default;
};
