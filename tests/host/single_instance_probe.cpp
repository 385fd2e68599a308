// A launch of its own for the single-instance tests.
//   single_instance_probe FOLDER launch ARGS…   exit 0 handed over, 3 became first, 1 failed
//   single_instance_probe FOLDER hold           becomes first, says "ready", waits to be killed
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "platform/posix/unix_single_instance.h"

int main(int argc, char** argv) {
  if (argc < 3) return 2;
  mirn::platform::UnixSingleInstance instance("com.vaun.mirn.windows", argv[1]);
  const std::string mode = argv[2];
  mirn::Handover mine{"/probe/cwd", std::vector<std::string>(argv + 3, argv + argc)};
  auto role = instance.acquire(mine);
  if (mode == "hold") {
    if (role != mirn::SingleInstance::Role::First) return 1;
    std::puts("ready");
    std::fflush(stdout);
    for (;;) pause();
  }
  switch (role) {
    case mirn::SingleInstance::Role::HandedOver:
      return 0;
    case mirn::SingleInstance::Role::First:
      return 3;
    default:
      std::fprintf(stderr, "%s\n", instance.problem().c_str());
      return 1;
  }
}
