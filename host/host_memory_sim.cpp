// Host memory in native builds: a simulated 32-bit address space (simulated_memory.h).
#include <cstring>
#include <string>

#include "host/simulated_memory.h"

namespace varnel {
namespace {
SimulatedMemory* g_current = nullptr;  // native test builds only; the DLL has no such state
}  // namespace

// Spaces nest like a stack: each remembers the one it displaced and its destructor puts that one
// back, so they must be destroyed in reverse order of construction.
SimulatedMemory::SimulatedMemory() : previous_(g_current) { g_current = this; }
SimulatedMemory::~SimulatedMemory() { g_current = previous_; }
SimulatedMemory* SimulatedMemory::current() { return g_current; }

// A 104-byte region at 0x10000 ends at 0x10068; adding 64 and rounding up to 16 puts the next at
// 0x100B0, in granule 2, while the first fills granules 0 and 1.
HostAddress SimulatedMemory::map(uint32_t n) {
  const HostAddress base = next_;
  // granules_ keeps raw pointers to these vectors, which stay valid because std::map does not move
  // its elements when others come or go.
  std::vector<uint8_t>& region = regions_[base] = std::vector<uint8_t>(n, 0);
  index_region(base, n, &region);
  // A gap after every region, so that running off its end is a fault, not the next region.
  next_ = (base + n + 64 + 15) & ~15u;
  return base;
}

void SimulatedMemory::index_region(HostAddress base, size_t n, std::vector<uint8_t>* region) {
  const size_t first = (base - kFirstBase) >> kGranuleBits;
  // An empty region still takes the granule of its base, as n - 1 would wrap for n = 0.
  const size_t last = (base - kFirstBase + (n == 0 ? 0 : n - 1)) >> kGranuleBits;
  if (granules_.size() <= last) granules_.resize(last + 1);
  for (size_t g = first; g <= last; ++g) granules_[g] = Granule{region == nullptr ? 0 : base, region};
}

HostAddress SimulatedMemory::map_text(std::string_view text) {
  const HostAddress a = map(static_cast<uint32_t>(text.size() + 1));
  put_bytes(a, text);
  return a;
}

void SimulatedMemory::unmap(HostAddress base) {
  const auto it = regions_.find(base);
  if (it == regions_.end()) return;
  // The granules are cleared while the vector still exists: its size tells which ones to clear,
  // and after the erase their pointers would dangle.
  index_region(base, it->second.size(), nullptr);
  regions_.erase(it);
}

std::vector<uint8_t>* SimulatedMemory::region_of(HostAddress a, size_t n, size_t& offset) {
  if (a < kFirstBase) return nullptr;
  const size_t g = (a - kFirstBase) >> kGranuleBits;
  if (g >= granules_.size()) return nullptr;
  const Granule& found = granules_[g];
  // A region may begin partway into its granule, so an address below its base can still land here.
  if (found.region == nullptr || a < found.base) return nullptr;
  const uint64_t off = static_cast<uint64_t>(a) - found.base;
  // The whole range must fit: in a 104-byte region, 4 bytes at offset 100 pass and at 101 fail.
  if (off + n > found.region->size()) return nullptr;
  offset = static_cast<size_t>(off);
  return found.region;
}

uint8_t* SimulatedMemory::locate(HostAddress a, size_t n) {
  size_t offset = 0;
  std::vector<uint8_t>* region = region_of(a, n, offset);
  return region == nullptr ? nullptr : region->data() + offset;
}

std::string SimulatedMemory::text_at(HostAddress a) {
  size_t offset = 0;
  std::vector<uint8_t>* region = region_of(a, 1, offset);
  if (region == nullptr) {
    ++faults_;
    return std::string();
  }
  const auto* begin = region->data() + offset;
  const auto* end = region->data() + region->size();
  const auto* zero = static_cast<const uint8_t*>(std::memchr(begin, 0, static_cast<size_t>(end - begin)));
  // Regions never touch (map leaves a gap after each), so the byte past the end is unmapped.
  if (zero == nullptr) ++faults_;
  return std::string(reinterpret_cast<const char*>(begin), static_cast<size_t>((zero == nullptr ? end : zero) - begin));
}

bool SimulatedMemory::read(HostAddress a, void* dst, size_t n) {
  uint8_t* p = locate(a, n);
  if (p == nullptr) {
    ++faults_;
    // A range that is only partly mapped is zeroed in full, with no mapped bytes copied.
    std::memset(dst, 0, n);
    return false;
  }
  std::memcpy(dst, p, n);
  return true;
}

bool SimulatedMemory::write(HostAddress a, const void* src, size_t n) {
  uint8_t* p = locate(a, n);
  if (p == nullptr) {
    ++faults_;
    return false;
  }
  std::memcpy(p, src, n);
  ++writes_;
  return true;
}

std::vector<uint8_t> SimulatedMemory::snapshot(HostAddress a, uint32_t n) {
  std::vector<uint8_t> out(n);
  read(a, out.data(), n);
  return out;
}

// Needs a live SimulatedMemory, as the current pointer is null until one is constructed.
static SimulatedMemory& space() { return *SimulatedMemory::current(); }

int32_t host_read_int32(HostAddress a) { return space().get_int32(a); }
float host_read_float32(HostAddress a) { return space().get_float(a); }
void host_copy_bytes(HostAddress a, void* dst, uint32_t n) { space().read(a, dst, n); }

Text text_at_address(HostAddress a) {
  if (a == 0) return Text();
  return space().text_at(a);
}

TextView text_view_at_address(HostAddress a, Text& scratch) {
  // The view refers to scratch, so it lasts only until scratch is changed or destroyed.
  scratch = text_at_address(a);
  return scratch;
}

void write_bits_at_address(uint32_t bits, HostAddress a, int32_t n) {
  const size_t count = (n >= 0 && n < 4) ? static_cast<size_t>(n) : 4u;
  space().write(a, &bits, count);
}

void write_at_address(float value, HostAddress a, int32_t n) {
  uint32_t bits;
  std::memcpy(&bits, &value, 4);
  write_bits_at_address(bits, a, n);
}

}  // namespace varnel
