// simulated_memory.h — the native build's stand-in for the host's memory: a 32-bit address
// space made of regions that tests map and fill byte for byte. Any access outside a mapped
// region reads as zero bytes, writes nothing, and is counted as a fault, so a test can
// prove that the module touched nothing it should not.
//
//   SimulatedMemory mem;                       // becomes the current space
//   HostAddress rec = mem.map(104);            // zero-filled, 16-byte aligned
//   mem.put_int32(rec + 20, 250);
//   ... TallyEngine::evaluate(rec) ...
//   EXPECT_EQ(mem.faults(), 0);
//
// Only native test builds have it; the DLL reads real pointers.
#pragma once

#include <atomic>
#include <cstdint>
#include <cstring>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "host/host_memory.h"

namespace varnel {

class SimulatedMemory {
 public:
  SimulatedMemory();   // installs itself as the current space
  ~SimulatedMemory();  // uninstalls itself
  SimulatedMemory(const SimulatedMemory&) = delete;
  SimulatedMemory& operator=(const SimulatedMemory&) = delete;

  static SimulatedMemory* current();

  // Maps a new zero-filled region of n bytes and gives its address (never 0).
  HostAddress map(uint32_t n);
  HostAddress map_text(std::string_view text);  // the bytes and a terminating zero
  void unmap(HostAddress base);

  void put_int32(HostAddress a, int32_t v) { write(a, &v, 4); }
  void put_float(HostAddress a, float v) { write(a, &v, 4); }
  void put_bytes(HostAddress a, std::string_view bytes) { write(a, bytes.data(), bytes.size()); }
  int32_t get_int32(HostAddress a) { int32_t v = 0; read(a, &v, 4); return v; }
  float get_float(HostAddress a) { float v = 0; read(a, &v, 4); return v; }
  std::vector<uint8_t> snapshot(HostAddress a, uint32_t n);

  // Byte-level access used by the primitives; outside a region: zeros, and a fault.
  bool read(HostAddress a, void* dst, size_t n);
  bool write(HostAddress a, const void* src, size_t n);
  int faults() const { return faults_; }
  int writes() const { return writes_; }

  // A zero-terminated text at `a`, read byte by byte as far as the region holding it goes;
  // running off its end is one fault, and the text stops there.
  std::string text_at(HostAddress a);

 private:
  // The region holding [a, a + n) and the offset of a in it, or nullptr.
  std::vector<uint8_t>* region_of(HostAddress a, size_t n, size_t& offset);
  uint8_t* locate(HostAddress a, size_t n);
  void index_region(HostAddress base, size_t n, std::vector<uint8_t>* region);

  static constexpr HostAddress kFirstBase = 0x10000;
  // Regions are 16-byte aligned with a gap of 64 bytes or more after each, so no 64-byte
  // granule of the space holds bytes of two regions: a lookup is one index.
  static constexpr unsigned kGranuleBits = 6;
  struct Granule {
    HostAddress base = 0;
    std::vector<uint8_t>* region = nullptr;
  };
  std::map<HostAddress, std::vector<uint8_t>> regions_;
  std::vector<Granule> granules_;  // granule (a - kFirstBase) >> kGranuleBits
  HostAddress next_ = kFirstBase;
  // Counted atomically: a host may call from several threads at once, each thread reading
  // and writing records of its own, mapped beforehand.
  std::atomic<int> faults_{0};
  std::atomic<int> writes_{0};
  SimulatedMemory* previous_ = nullptr;
};

}  // namespace varnel
