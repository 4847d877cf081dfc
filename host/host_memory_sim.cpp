// Host memory in native builds: a simulated 32-bit address space (simulated_memory.h).
#include <string>

#include "host/simulated_memory.h"

namespace varnel {
namespace {
SimulatedMemory* g_current = nullptr;  // native test builds only; the DLL has no such state
}  // namespace

SimulatedMemory::SimulatedMemory() : previous_(g_current) { g_current = this; }
SimulatedMemory::~SimulatedMemory() { g_current = previous_; }
SimulatedMemory* SimulatedMemory::current() { return g_current; }

HostAddress SimulatedMemory::map(uint32_t n) {
  const HostAddress base = next_;
  regions_[base] = std::vector<uint8_t>(n, 0);
  // A gap after every region, so that running off its end is a fault, not the next region.
  next_ = (base + n + 64 + 15) & ~15u;
  return base;
}

HostAddress SimulatedMemory::map_text(std::string_view text) {
  const HostAddress a = map(static_cast<uint32_t>(text.size() + 1));
  put_bytes(a, text);
  return a;
}

void SimulatedMemory::unmap(HostAddress base) { regions_.erase(base); }

uint8_t* SimulatedMemory::locate(HostAddress a, size_t n) {
  auto it = regions_.upper_bound(a);
  if (it == regions_.begin()) return nullptr;
  --it;
  const uint64_t off = static_cast<uint64_t>(a) - it->first;
  if (off + n > it->second.size()) return nullptr;
  return it->second.data() + off;
}

bool SimulatedMemory::read(HostAddress a, void* dst, size_t n) {
  uint8_t* p = locate(a, n);
  if (p == nullptr) {
    ++faults_;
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

static SimulatedMemory& space() { return *SimulatedMemory::current(); }

int32_t host_read_int32(HostAddress a) { return space().get_int32(a); }
float host_read_float32(HostAddress a) { return space().get_float(a); }
void host_copy_bytes(HostAddress a, void* dst, uint32_t n) { space().read(a, dst, n); }

Text text_at_address(HostAddress a) {
  if (a == 0) return Text();
  Text out;
  for (HostAddress p = a;; ++p) {
    char c = 0;
    if (!space().read(p, &c, 1) || c == 0) break;
    out.push_back(c);
  }
  return out;
}

void write_at_address(float value, HostAddress a, int32_t n) {
  const size_t count = (n >= 0 && n < 4) ? static_cast<size_t>(n) : 4u;
  space().write(a, &value, count);
}

}  // namespace varnel
