// Document storage at its largest size (64 MiB): the encoding check against
// a plain memory copy, reading a document, and a safe save, with and without
// keeping the version it replaces, against the plainest durable write of the
// same bytes into the same folder. These are
// the host's part of a save only; the save as the user waits for it is row 5
// of bench/speed.mjs.
//   MIRN_BENCH_DIR  folder for the files (default: $TMPDIR, then /tmp)
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "files/documents.h"
#include "files/history.h"
#include "files/safe_save.h"

namespace {

using namespace mirn;
namespace fs = std::filesystem;

constexpr std::size_t kSize = 64 * 1024 * 1024;

const std::string& unit_text() {
  static const std::string unit =
      "# Überschrift\nPlain ASCII prose with some *emphasis* and `code`. Ça coûte 5 €. "
      "日本語のテキストも少し。Ελληνικά και русский текст. Emoji 😀🎉 and math ∑∫√.\n";
  return unit;
}

// Mostly prose, with two-, three- and four-byte sequences throughout.
std::string mixed_utf8(char pad) {
  std::string out;
  out.reserve(kSize);
  while (out.size() + unit_text().size() <= kSize) out += unit_text();
  out.append(kSize - out.size(), pad);  // ASCII, so no sequence is cut
  return out;
}

const std::string& utf8_text() {
  static const std::string text = mixed_utf8('x');
  return text;
}

// The same prose as UTF-16LE with its mark, surrogate pairs for the emoji.
const std::string& utf16le_text() {
  static const std::string text = [] {
    std::string unit16;
    const std::string& u = unit_text();
    auto put = [&unit16](std::uint32_t v) {
      unit16.push_back(static_cast<char>(v & 0xFF));
      unit16.push_back(static_cast<char>(v >> 8));
    };
    for (std::size_t i = 0; i < u.size();) {
      const auto c = static_cast<std::uint8_t>(u[i]);
      std::uint32_t cp;
      int len;
      if (c < 0x80) {
        cp = c, len = 1;
      } else if (c < 0xE0) {
        cp = c & 0x1F, len = 2;
      } else if (c < 0xF0) {
        cp = c & 0x0F, len = 3;
      } else {
        cp = c & 0x07, len = 4;
      }
      for (int k = 1; k < len; ++k) cp = (cp << 6) | (static_cast<std::uint8_t>(u[i + k]) & 0x3F);
      i += static_cast<std::size_t>(len);
      if (cp >= 0x10000) {
        put(0xD800 + ((cp - 0x10000) >> 10));
        put(0xDC00 + ((cp - 0x10000) & 0x3FF));
      } else {
        put(cp);
      }
    }
    std::string out = "\xFF\xFE";
    out.reserve(kSize);
    while (out.size() + unit16.size() <= kSize) out += unit16;
    while (out.size() < kSize) out += std::string("x\0", 2);
    return out;
  }();
  return text;
}

// A private folder for the files, removed at exit.
struct BenchFolder {
  fs::path path;
  BenchFolder() {
    const char* env = std::getenv("MIRN_BENCH_DIR");
    if (!env || !*env) env = std::getenv("TMPDIR");
    std::string tmpl = std::string(env && *env ? env : "/tmp") + "/mirn-storage-bench-XXXXXX";
    if (::mkdtemp(tmpl.data())) path = tmpl;
  }
  ~BenchFolder() {
    std::error_code ec;
    if (!path.empty()) fs::remove_all(path, ec);
  }
};

const fs::path& folder() {
  static BenchFolder f;
  return f.path;
}

bool write_and_sync(const fs::path& p, const std::string& bytes) {
  int fd = ::open(p.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return false;
  const char* at = bytes.data();
  std::size_t left = bytes.size();
  while (left > 0) {
    ssize_t n = ::write(fd, at, left);
    if (n <= 0) {
      ::close(fd);
      return false;
    }
    at += n;
    left -= static_cast<std::size_t>(n);
  }
  const bool synced = ::fsync(fd) == 0;
  return ::close(fd) == 0 && synced;
}

void BM_CheckEncodingUtf8Mixed(benchmark::State& state) {
  const std::string& text = utf8_text();
  if (check_encoding(text) != Encoding::Utf8) {
    state.SkipWithError("the mixed text was not taken as UTF-8");
    return;
  }
  for (auto _ : state) benchmark::DoNotOptimize(check_encoding(text));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(text.size()));
}
BENCHMARK(BM_CheckEncodingUtf8Mixed)->Unit(benchmark::kMillisecond);

void BM_CheckEncodingUtf16LE(benchmark::State& state) {
  const std::string& text = utf16le_text();
  if (check_encoding(text) != Encoding::Utf16LE) {
    state.SkipWithError("the text was not taken as UTF-16LE");
    return;
  }
  for (auto _ : state) benchmark::DoNotOptimize(check_encoding(text));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(text.size()));
}
BENCHMARK(BM_CheckEncodingUtf16LE)->Unit(benchmark::kMillisecond);

// The floor for any pass over the bytes: copying them into memory already
// touched once.
void BM_Memcpy(benchmark::State& state) {
  const std::string& text = utf8_text();
  std::string copy(text.size(), '\0');
  for (auto _ : state) {
    std::memcpy(copy.data(), text.data(), text.size());
    benchmark::DoNotOptimize(copy.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(text.size()));
}
BENCHMARK(BM_Memcpy)->Unit(benchmark::kMillisecond);

void BM_ReadDocument(benchmark::State& state) {
  const fs::path p = folder() / "read.md";
  if (folder().empty() || !write_and_sync(p, utf8_text())) {
    state.SkipWithError("could not write the document");
    return;
  }
  for (auto _ : state) {
    std::string bytes = read_document(p);
    benchmark::DoNotOptimize(bytes.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(kSize));
  fs::remove(p);
}
BENCHMARK(BM_ReadDocument)->Unit(benchmark::kMillisecond)->UseRealTime();

// The look at the original that a save makes twice: the whole file against
// the bytes it held when opened.
void BM_CheckOnDisk(benchmark::State& state) {
  const fs::path p = folder() / "check.md";
  if (folder().empty() || !write_and_sync(p, utf8_text())) {
    state.SkipWithError("could not write the document");
    return;
  }
  for (auto _ : state) benchmark::DoNotOptimize(check_on_disk(p, std::string_view(utf8_text())));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(kSize));
  fs::remove(p);
}
BENCHMARK(BM_CheckOnDisk)->Unit(benchmark::kMillisecond)->UseRealTime();

// Each save changes the document, so every round really writes: the two
// versions take turns, each saved against the other as the bytes on disk.
void BM_SaveSafely(benchmark::State& state) {
  static const std::string other = mixed_utf8('y');
  const std::string* versions[2] = {&utf8_text(), &other};
  const fs::path p = folder() / "saved.md";
  if (folder().empty() || !write_and_sync(p, *versions[1])) {
    state.SkipWithError("could not write the document");
    return;
  }
  int turn = 0;
  for (auto _ : state) {
    try {
      save_safely(p, *versions[turn], std::string_view(*versions[1 - turn]));
    } catch (const std::exception& e) {
      state.SkipWithError(e.what());
      break;
    }
    turn = 1 - turn;
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(kSize));
  fs::remove(p);
}
BENCHMARK(BM_SaveSafely)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3.0);

// The same save with the version it replaces kept first, as every save
// keeps it by default: beside BM_SaveSafely, the cost of keeping.
void BM_SaveKeepingVersion(benchmark::State& state) {
  static const std::string other = mixed_utf8('y');
  const std::string* versions[2] = {&utf8_text(), &other};
  const fs::path p = folder() / "kept.md";
  // The history goes to the bench's own folder, never the user's.
  ::setenv("XDG_DATA_HOME", (folder() / "data").c_str(), 1);
  if (folder().empty() || !write_and_sync(p, *versions[1])) {
    state.SkipWithError("could not write the document");
    return;
  }
  int turn = 0;
  for (auto _ : state) {
    const std::string_view replaced(*versions[1 - turn]);
    try {
      save_safely(p, *versions[turn], replaced, nullptr, [&] { keep_version(p, replaced); });
    } catch (const std::exception& e) {
      state.SkipWithError(e.what());
      break;
    }
    turn = 1 - turn;
  }
  state.counters["kept"] = static_cast<double>(list_versions(p).size());
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(kSize));
  forget_versions(p);
  fs::remove(p);
}
BENCHMARK(BM_SaveKeepingVersion)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3.0);

void BM_WriteAndFsync(benchmark::State& state) {
  static const std::string other = mixed_utf8('y');
  const std::string* versions[2] = {&utf8_text(), &other};
  const fs::path p = folder() / "plain.md";
  if (folder().empty()) {
    state.SkipWithError("no folder");
    return;
  }
  int turn = 0;
  for (auto _ : state) {
    if (!write_and_sync(p, *versions[turn])) {
      state.SkipWithError("write or fsync failed");
      break;
    }
    turn = 1 - turn;
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(kSize));
  fs::remove(p);
}
BENCHMARK(BM_WriteAndFsync)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3.0);

}  // namespace

int main(int argc, char** argv) {
  // What a user waits for is more than this: the page handing the text over,
  // the transfer, then this. That whole save is row 5 of bench/speed.mjs.
  std::printf(
      "Document storage, the host's own part of a save only. The whole save as the\n"
      "user waits for it (Ctrl+S to the title's mark gone) is row 5 of the speed table\n"
      "(bench/speed.mjs, MIRN_BENCH_ROWS=5 make bench).\n\n");
  std::fflush(stdout);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
