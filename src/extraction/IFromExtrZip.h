#pragma once
// What the extraction job tells its owner, on the job's worker thread. The
// owner only reads the job and hands the news to its own thread.

enum class ExtrZipMessage : int {
  kStateChanged = 0,  // read state and result from the job
  kProgress = 1,      // the sizes have moved
};

class IFromExtrZip {
 public:
  virtual void OnExtrZipMessage(ExtrZipMessage kind) = 0;

 protected:
  ~IFromExtrZip() = default;
};
