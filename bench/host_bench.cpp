// The host's own work, without GTK or a web view.
#include <benchmark/benchmark.h>
#include <glib.h>

#include <cstdint>
#include <string>
#include <vector>

#include "base/base64.h"
#include "base/runtime.h"
#include "bridge/assets.h"
#include "bridge/bridge.h"
#include "files/changed_bytes.h"
#include "files/identity.h"

namespace {

using namespace mirn;

constexpr std::size_t kMiB = 1024 * 1024;

// Percent-encodes every byte outside the URL-unreserved set, the way the page
// encodes file names for the x-name header.
std::string percent_encode(const std::string& raw) {
  static const char* hex = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : raw) {
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_' ||
        c == '.' || c == '~') {
      out.push_back(static_cast<char>(c));
    } else {
      out.push_back('%');
      out.push_back(hex[c >> 4]);
      out.push_back(hex[c & 15]);
    }
  }
  return out;
}

void BM_DecodeHeader(benchmark::State& state) {
  const std::string unit = "Notizen – Überblick 日本語 📄 draft (2).md ";
  std::string raw;
  while (raw.size() < static_cast<std::size_t>(state.range(0))) raw += unit;
  const std::string header = percent_encode(raw);
  if (decode_header(header) != raw) {
    state.SkipWithError("decode_header did not give back the name");
    return;
  }
  for (auto _ : state) benchmark::DoNotOptimize(decode_header(header));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(header.size()));
  state.counters["header_bytes"] = static_cast<double>(header.size());
}
BENCHMARK(BM_DecodeHeader)->Arg(256)->Arg(4096)->Arg(64 * 1024);

// Text shaped like a multilingual document: mostly ASCII, with two-, three-
// and four-byte sequences spread through it.
const std::string& mixed_utf8() {
  static const std::string text = [] {
    const std::string unit =
        "# Überschrift\nPlain ASCII prose with some *emphasis* and `code`. Ça coûte 5 €. "
        "日本語のテキストも少し。Ελληνικά και русский текст. Emoji 😀🎉 and math ∑∫√.\n";
    std::string out;
    out.reserve(64 * kMiB + unit.size());
    while (out.size() + unit.size() <= 64 * kMiB) out += unit;
    // Pad with ASCII so the size is exact and no sequence is cut.
    out.append(64 * kMiB - out.size(), 'x');
    return out;
  }();
  return text;
}

void BM_IsValidUtf8Mixed(benchmark::State& state) {
  const std::string& text = mixed_utf8();
  if (!is_valid_utf8(text)) {
    state.SkipWithError("the mixed text was judged invalid");
    return;
  }
  for (auto _ : state) benchmark::DoNotOptimize(is_valid_utf8(text));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(text.size()));
}
BENCHMARK(BM_IsValidUtf8Mixed)->Unit(benchmark::kMillisecond);

void BM_IsValidUtf8Ascii(benchmark::State& state) {
  static const std::string text(64 * kMiB, 'a');
  for (auto _ : state) benchmark::DoNotOptimize(is_valid_utf8(text));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(text.size()));
}
BENCHMARK(BM_IsValidUtf8Ascii)->Unit(benchmark::kMillisecond);

// What every window start pays for the page's HTML.
void BM_ServeIndex(benchmark::State& state) {
  const AssetTable& assets = embedded_assets();
  std::size_t bytes = 0;
  for (auto _ : state) {
    ServedAsset asset = assets.serve("/", nullptr);
    bytes += asset.body.size();
    benchmark::DoNotOptimize(asset.body.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(bytes));
}
BENCHMARK(BM_ServeIndex)->Unit(benchmark::kMicrosecond);

// Every file of the page, as one window start asks for them.
void BM_ServeWholePage(benchmark::State& state) {
  const AssetTable& assets = embedded_assets();
  std::size_t bytes = 0;
  for (auto _ : state) {
    for (const AssetEntry& e : assets.entries()) {
      ServedAsset asset = assets.serve(e.path, nullptr);
      bytes += asset.body.size();
      benchmark::DoNotOptimize(asset.body.data());
    }
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(bytes));
  state.counters["files"] = static_cast<double>(assets.entries().size());
}
BENCHMARK(BM_ServeWholePage)->Unit(benchmark::kMicrosecond);

struct DispatchFixture {
  BlockingPool pool{1};
  Dispatcher dispatcher{pool};
  DispatchFixture() {
    dispatcher.allow("bench_echo");
    dispatcher.allow("bench_sink");
    dispatcher.add_immediate("bench_echo", {{"i", Arg::Number}, {"text", Arg::Text}},
                             [](Call& call) { return Answer::of(call.args()); });
    dispatcher.add_immediate_raw("bench_sink", [](Call& call) { return Answer::of(call.raw().bytes.size()); });
  }
  ~DispatchFixture() { pool.shutdown(); }
};

// One JSON call as the channel hands it over: parse, check, run, answer.
void BM_DispatchImmediate(benchmark::State& state) {
  DispatchFixture f;
  const std::string body = R"({"i":1,"text":"round trip"})";
  Answer last;
  for (auto _ : state) {
    Request req{"bench_echo", "doc-1", "application/json", Bytes(body.begin(), body.end()), {}};
    f.dispatcher.dispatch(std::move(req), [&last](Answer a) { last = std::move(a); });
    benchmark::DoNotOptimize(last.json);
  }
  if (last.kind != Answer::Kind::Json || last.json.value("i", 0) != 1) state.SkipWithError("bench_echo did not echo");
}
BENCHMARK(BM_DispatchImmediate);

// A raw call with the document headers decoded, as a save sends it.
void BM_DispatchRawWithHeaders(benchmark::State& state) {
  DispatchFixture f;
  const Bytes body(static_cast<std::size_t>(state.range(0)), 'm');
  const std::vector<std::pair<std::string, std::string>> headers = {{"content-type", "application/octet-stream"},
                                                                    {"x-name", percent_encode("Überblick 日本語.md")},
                                                                    {"x-save-as", "0"},
                                                                    {"x-ext", "md"}};
  Answer last;
  for (auto _ : state) {
    Request req{"bench_sink", "doc-1", "application/octet-stream", body, headers};
    f.dispatcher.dispatch(std::move(req), [&last](Answer a) { last = std::move(a); });
    benchmark::DoNotOptimize(last.json);
  }
  if (last.kind != Answer::Kind::Json || last.json.get<std::size_t>() != body.size())
    state.SkipWithError("bench_sink did not count the body");
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * state.range(0));
}
BENCHMARK(BM_DispatchRawWithHeaders)->Arg(1024)->Arg(1024 * 1024);

// The host's share of a large byte answer on the bulk path: the bytes become
// base64 pieces before they are handed to the page.
void BM_Base64EncodeBulkAnswer(benchmark::State& state) {
  std::string bytes(static_cast<std::size_t>(state.range(0)), '\0');
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 31 + (i >> 8));
  constexpr std::size_t kPiece = 3u << 20;
  for (auto _ : state) {
    for (std::size_t at = 0; at < bytes.size(); at += kPiece) {
      std::string text = mirn::base64_encode(std::string_view(bytes).substr(at, kPiece));
      benchmark::DoNotOptimize(text);
    }
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * state.range(0));
}
BENCHMARK(BM_Base64EncodeBulkAnswer)->Arg(64 * kMiB)->Unit(benchmark::kMillisecond);

// Not the host's work but the price every fresh whole copy of a large
// transfer pays on this machine (allocating and first touching its pages);
// it frames the channel's 64 MiB figures.
void BM_FreshBuffer(benchmark::State& state) {
  const auto size = static_cast<std::size_t>(state.range(0));
  for (auto _ : state) {
    std::vector<std::uint8_t> fresh(size);
    benchmark::DoNotOptimize(fresh.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * state.range(0));
}
BENCHMARK(BM_FreshBuffer)->Arg(64 * kMiB)->Unit(benchmark::kMillisecond);

// A save of one typed letter in a large document as the host builds it: the
// new bytes from those it holds, every piece checked against its SHA-256.
// Beside BM_FreshBuffer of the same size, which the result pays too.
void BM_ApplyChangedBytes(benchmark::State& state) {
  const auto size = static_cast<std::size_t>(state.range(0));
  std::string held(size, 'a');
  for (std::size_t i = 0; i < size; ++i) held[i] = static_cast<char>('a' + (i * 7 + (i >> 10)) % 26);
  std::string result = held;
  result.insert(size / 2, "x");
  ChangedBytes changes;
  changes.base = held.size();
  changes.size = result.size();
  changes.edits = {{size / 2, 0, 1}};
  changes.inserted = "x";
  // The page names its pieces of about 16 KiB.
  for (std::size_t at = 0; at < result.size(); at += 16384) {
    const std::string_view piece = std::string_view(result).substr(at, 16384);
    changes.pieces.push_back({piece.size(), sha256(piece)});
  }
  for (auto _ : state) {
    auto built = apply_changed_bytes(held, changes);
    if (!built) state.SkipWithError("the edits were refused");
    benchmark::DoNotOptimize(built);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * state.range(0));
}
BENCHMARK(BM_ApplyChangedBytes)->Arg(64 * kMiB)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
