#pragma once
// How many of a download's workers take ranges, decided from the
// throughput measured at each count. It starts with a few (kFirst) and
// doubles while a doubling brings at least a quarter more bytes a second
// (on a host that limits each connection every doubling nearly doubles
// them, and then the next try takes four times as many); a try that does
// not goes back, and the next try waits longer each time. On a busy
// machine (more tasks ready to run than processors) a doubling must bring
// half as much again, and a count held a while is halved, to no fewer than
// kFirst, while half the workers bring nine tenths of the bytes. On a
// loopback host 2 to 8 connections were as fast as 32 with half the
// processor time, and under a CPU-bound process per core 4 beat 32.
//
// Each measurement follows one sample of settling after a change, in which
// the new connections start (the caller leaves out the samples in which
// workers beyond a lowered count still finish their ranges). The rule
// keeps no clock: the caller samples at its pace and hands each sample
// over. Used by one thread at a time.

#include <cstdint>

class WorkerCountRule {
 public:
  static constexpr uint32_t kFirst = 4;
  // Samples at one count after a failed try before the next; doubled after
  // each further failure, up to kLongestHold.
  static constexpr uint32_t kFirstHold = 8;
  static constexpr uint32_t kLongestHold = 128;

  // At most `limit` workers (at least 1).
  explicit WorkerCountRule(uint32_t limit);

  uint32_t Count() const { return m_nCount; }
  // One sample taken at Count(): its bytes a second, and whether the
  // machine was busy. Returns the count for the next sample.
  uint32_t OnSample(uint64_t bytesPerSecond, bool busy);

 private:
  enum class Phase { kSettling, kMeasuring, kTrying };

  // Moves to `count`, measured against `base` after a settling sample.
  void Try(uint32_t count, bool up);
  void Failed();

  uint32_t m_nLimit;
  uint32_t m_nCount;
  uint32_t m_nSettled;  // the count the try started from
  Phase m_phase = Phase::kSettling;
  bool m_bUp = true;     // the try doubles (else it halves)
  uint64_t m_nBase = 0;  // bytes a second at m_nSettled
  uint32_t m_nHold = 0;  // samples left before the next try
  uint32_t m_nNextHold = kFirstHold;
  uint32_t m_nStep = 2;  // the try after a kept one multiplies the count by this
};
