#include "qx_perturb.h"

#include <sched.h>
#include <sys/single_threaded.h>
#include <time.h>

#include <cstdint>
#include <cstdlib>

#include "qx_mutex.h"

namespace plat_detail {

unsigned PerturbSeedFromEnvironment() {
  const char* v = std::getenv("QX_PERTURB");
  return v ? unsigned(std::strtoul(v, nullptr, 0)) : 0u;
}

namespace {
const unsigned gSeed = PerturbSeedFromEnvironment();
// Each thread draws from a generator of its own, started from the seed and
// its token, so that threads do not all act at the same points.
thread_local uint32_t tDraws = 0;
}  // namespace

bool gPerturb = gSeed != 0;

void PerturbSlow() {
  // One thread meets no other: nothing to reorder.
  if (__libc_single_threaded) return;
  uint32_t x = tDraws;
  if (x == 0) x = (gSeed ^ (uint32_t(PlatThreadToken()) * 0x9E3779B9u)) | 1u;
  x ^= x << 13;
  x ^= x >> 17;
  x ^= x << 5;
  tDraws = x;
  // One point in eight yields, one in sixty-four sleeps 10 to 265 us: often
  // enough to change who goes first, rarely enough that the memory
  // manager's mutex, taken on every handle, keeps tests inside their time.
  const uint32_t pick = x & 63u;
  if (pick < 8) {
    sched_yield();
  } else if (pick == 8) {
    struct timespec t = {0, long(10 + ((x >> 8) & 255u)) * 1000L};
    nanosleep(&t, nullptr);
  }
}

}  // namespace plat_detail
