// kavra_digest: runs every registered area on its fixed inputs and prints one FNV-1a 64 digest of
// all results; "--areas" also prints each area's own digest, to find the one that differs, and
// "--trace" every result chunk as well.
#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstring>

#include <stdlib.h>

#include "digest.hpp"

namespace morvane::kavra::digest {

bool trace = false;

std::vector<Area>& areas() {
  static std::vector<Area> all;
  return all;
}

}  // namespace morvane::kavra::digest

int main(int argc, char** argv) {
  using namespace morvane::kavra::digest;
  // Some inputs fail on purpose; their log lines are no result. A level set by the caller stays.
  setenv("KAVRA_NB_LOG_LEVEL", "4", 0);
  trace = argc > 1 && std::strcmp(argv[1], "--trace") == 0;
  const bool each = trace || (argc > 1 && std::strcmp(argv[1], "--areas") == 0);
  std::vector<Area> list = areas();
  std::sort(list.begin(), list.end(),
            [](const Area& a, const Area& b) { return std::strcmp(a.name, b.name) < 0; });
  Digest total;
  int compared = 0;
  for (const Area& area : list) {
    if (trace) std::printf("%s\n", area.name);
    Digest d;
    area.fn(d);
    const uint64_t h = d.result();
    if (each) std::printf("%-24s %016" PRIx64 "%s\n", area.name, h, area.compared ? "" : " (not compared)");
    if (!area.compared) continue;
    total.text(area.name);
    total.value(h);
    ++compared;
  }
  std::printf("kavra_digest %016" PRIx64 " (%d areas)\n", total.result(), compared);
  return compared == 0 ? 1 : 0;
}
