// The screen as bench/speed.mjs watches a window come up: the root window is
// grabbed every few milliseconds (through shared memory when the X server
// offers it, so a grab costs a copy rather than a transfer) and each grab,
// shrunk to every STEP-th pixel in grey, goes to stdout as
//   float64 CLOCK_MONOTONIC ms before the grab, float64 ms after it,
//   uint32 width, uint32 height, width * height bytes
// (host byte order), until stdout is closed.
//   screen-watch [INTERVAL_MS (default 20)] [STEP (default 4)]
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <sys/ipc.h>
#include <sys/shm.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <vector>

namespace {

double now_ms() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return ts.tv_sec * 1000.0 + ts.tv_nsec / 1e6;
}

void sleep_until(double ms) {
  const double left = ms - now_ms();
  if (left <= 0) return;
  timespec ts{static_cast<time_t>(left / 1000),
              static_cast<long>((left - static_cast<long>(left / 1000) * 1000) * 1e6)};
  while (nanosleep(&ts, &ts) != 0 && errno == EINTR) {
  }
}

}  // namespace

int main(int argc, char** argv) {
  const double interval = argc > 1 ? std::atof(argv[1]) : 20;
  const int step = argc > 2 ? std::atoi(argv[2]) : 4;
  if (interval <= 0 || step <= 0) {
    std::fprintf(stderr, "usage: screen-watch [INTERVAL_MS] [STEP]\n");
    return 2;
  }
  Display* display = XOpenDisplay(nullptr);
  if (!display) {
    std::fprintf(stderr, "screen-watch: no display\n");
    return 1;
  }
  const int screen = DefaultScreen(display);
  const Window root = RootWindow(display, screen);
  XWindowAttributes attributes{};
  XGetWindowAttributes(display, root, &attributes);
  const int width = attributes.width;
  const int height = attributes.height;

  XShmSegmentInfo shm{};
  XImage* image = nullptr;
  if (XShmQueryExtension(display)) {
    image = XShmCreateImage(display, attributes.visual, attributes.depth, ZPixmap, nullptr, &shm, width, height);
    if (image) {
      shm.shmid = shmget(IPC_PRIVATE, static_cast<size_t>(image->bytes_per_line) * image->height, IPC_CREAT | 0600);
      shm.shmaddr = image->data = static_cast<char*>(shmat(shm.shmid, nullptr, 0));
      shm.readOnly = False;
      const bool attached = shm.shmid >= 0 && shm.shmaddr != reinterpret_cast<char*>(-1) && XShmAttach(display, &shm);
      XSync(display, False);
      // Marked for removal now, so that it goes with this process however it ends.
      if (shm.shmid >= 0) shmctl(shm.shmid, IPC_RMID, nullptr);
      if (!attached) {
        image->data = nullptr;
        XDestroyImage(image);
        image = nullptr;
      }
    }
  }
  const bool shared = image != nullptr;

  const uint32_t out_w = static_cast<uint32_t>((width + step - 1) / step);
  const uint32_t out_h = static_cast<uint32_t>((height + step - 1) / step);
  std::vector<unsigned char> grey(static_cast<size_t>(out_w) * out_h);
  double next = now_ms();
  for (;;) {
    const double before = now_ms();
    if (shared) {
      XShmGetImage(display, root, image, 0, 0, AllPlanes);
    } else {
      if (image) XDestroyImage(image);
      image = XGetImage(display, root, 0, 0, width, height, AllPlanes, ZPixmap);
    }
    const double after = now_ms();
    if (!image) return 1;
    const int bytes = image->bits_per_pixel / 8;
    size_t k = 0;
    for (int y = 0; y < height; y += step) {
      const auto* row =
          reinterpret_cast<const unsigned char*>(image->data) + static_cast<size_t>(y) * image->bytes_per_line;
      for (int x = 0; x < width; x += step) {
        const unsigned char* p = row + static_cast<size_t>(x) * bytes;
        grey[k++] = static_cast<unsigned char>((p[0] + p[1] + p[2]) / 3);
      }
    }
    if (std::fwrite(&before, sizeof before, 1, stdout) != 1 || std::fwrite(&after, sizeof after, 1, stdout) != 1 ||
        std::fwrite(&out_w, sizeof out_w, 1, stdout) != 1 || std::fwrite(&out_h, sizeof out_h, 1, stdout) != 1 ||
        std::fwrite(grey.data(), 1, grey.size(), stdout) != grey.size() || std::fflush(stdout) != 0)
      return 0;
    next += interval;
    if (next < now_ms()) next = now_ms();
    sleep_until(next);
  }
}
