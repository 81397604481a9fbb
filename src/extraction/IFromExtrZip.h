#pragma once
// What the extraction job tells its owner, on the job's worker thread. The
// owner only reads the job and hands the news to its own thread.

class IFromExtrZip {
 public:
  enum : int {
    kStateChanged = 0,  // read state and result from the job
    kProgress = 1,      // the sizes have moved
  };
  virtual void OnExtrZipMessage(int kind) = 0;

 protected:
  ~IFromExtrZip() = default;
};
