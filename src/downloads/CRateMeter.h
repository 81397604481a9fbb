#pragma once
// CRateMeter turns a series of (time, byte count) samples into a speed: the
// average over the samples of the last window. The progress timer feeds it on
// the user-interface thread; it has no lock.

#include <cstdint>
#include <deque>

class CRateMeter {
 public:
  // Forgets every sample and keeps `windowMs` from now on.
  void Reset(uint32_t windowMs);
  // `time` is the millisecond clock, which may wrap.
  void AddSample(uint32_t time, uint64_t bytes);
  // Bytes per second between the oldest and the newest sample; 0 with fewer
  // than two samples, no time between them, or a count that went back.
  int32_t Rate() const;

 private:
  struct Sample {
    uint32_t time;
    uint64_t bytes;
  };
  uint32_t m_dwWindow = 0;
  std::deque<Sample> m_samples;
};
