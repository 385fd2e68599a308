/*
 * Measures the page-to-host channel from both ends: a script run inside the page times the calls,
 * and a few small host commands answer them. probe_script() builds that script from two
 * environment variables, and register_measuring_commands() adds the commands it calls by name.
 * Once the page has loaded and drawn, the script takes its first-frame figures, runs the transfer
 * tests in "full" mode only, and sends everything in one last bench_report. That call prints the
 * report and closes the windows, so it has to come after every other call. Command names, argument
 * names and answer shapes are agreed between script and handlers by hand, so a change to one side
 * needs the same change on the other.
 */
#include "bench/measuring_commands.h"

#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <string_view>

namespace mirn::bench {

namespace {

// Larger answers than this are refused, so that a typo cannot exhaust memory.
constexpr double kMaxBytes = 1024.0 * 1024 * 1024;

// A function of the mode and the text to wait for; probe_script() calls it
// with both baked in.
constexpr std::string_view kProbe = R"JS(
((MODE, SHOWN) => {
  const bridge = window.__mirnBridge;
  if (!bridge) return;
  const KiB = 1024, MiB = 1024 * KiB;
  const epochMs = () => performance.timeOrigin + performance.now();

  async function call(name, body, type) {
    const r = await fetch(bridge.endpoint + encodeURIComponent(name),
      { method: 'POST', body, headers: { 'content-type': type } });
    if (!r.ok) throw new Error(name + ' was answered ' + r.status + ': ' + (await r.text()));
    return r;
  }
  const callJson = (name, args) => call(name, JSON.stringify(args), 'application/json');

  // performance.now() ticks in whole milliseconds in this engine, too coarse
  // for one round trip. Each call therefore starts on a tick, and its end is
  // placed inside its tick by counting spins until the next tick, against
  // the spins of the whole tick after that (so the rate is measured then and
  // there, not once for the run).
  async function timed(work) {
    const s = performance.now();
    let t0;
    while ((t0 = performance.now()) === s);
    await work();
    const t1 = performance.now();
    let rest = 0;
    while (performance.now() === t1) rest++;
    const edge = performance.now();
    let whole = 0;
    while (performance.now() === edge) whole++;
    const fraction = whole > 0 ? Math.min(1, rest / whole) : 0;
    return t1 - t0 + (1 - fraction);
  }

  async function roundTrips(count) {
    // Warm the channel first so the figures describe steady use.
    for (let i = 0; i < 20; i++) await (await callJson('bench_echo', { i })).json();
    const echo = async (i) => {
      const back = await (await callJson('bench_echo', { i, text: 'round trip' })).json();
      if (back.i !== i) throw new Error('bench_echo answered ' + JSON.stringify(back));
    };
    // Back to back: the mean needs no fine clock.
    const t0 = performance.now();
    for (let i = 0; i < count; i++) await echo(i);
    const backToBackMeanMs = (performance.now() - t0) / count;
    const ms = [];
    for (let i = 0; i < count; i++) ms.push(await timed(() => echo(i)));
    return { ms, backToBackMeanMs };
  }

  // `size` bytes in calls of `slice` bytes each, one after the other; the
  // sliced runs show what cutting a large transfer into pieces would give.
  async function pageToHost(size, repeat, slice = size) {
    const data = new Uint8Array(size);
    // Touch every memory page so the first send does not pay for faulting it in.
    for (let i = 0; i < size; i += 4096) data[i] = (i >>> 12) & 255;
    const ms = [];
    for (let k = 0; k < repeat; k++) {
      const t0 = performance.now();
      for (let off = 0; off < size; off += slice) {
        const piece = data.subarray(off, Math.min(size, off + slice));
        const counted = await (await call('bench_sink', piece, 'application/octet-stream')).json();
        if (counted !== piece.length) throw new Error('bench_sink counted ' + counted + ' of ' + piece.length + ' bytes');
      }
      ms.push(performance.now() - t0);
    }
    return { size, slice, ms };
  }

  // The page's host module takes bulk bytes through window.__mirnBulk; where
  // it can be wrapped, the time the bytes reach the page and the time the
  // module spends decoding them are recorded by token. The probe reads the
  // answers itself, so the module never claims its copies: while the probe
  // waits, they are all kept under one name, which holds one answer at most.
  let probeWaiting = false;
  function watchBulk() {
    const d = Object.getOwnPropertyDescriptor(window, '__mirnBulk');
    if (!d || !d.configurable || typeof d.value !== 'function') return null;
    const original = d.value;
    const seen = new Map();
    Object.defineProperty(window, '__mirnBulk', {
      configurable: true,
      value: (token, index, size, base64) => {
        if (!probeWaiting) return original(token, index, size, base64);
        const enter = performance.now();
        const taken = original('mirn-bench-probe', index, size, base64);
        const decoded = performance.now();
        const s = seen.get(token);
        // The first piece's arrival, and the decoding of every piece.
        if (index === 0 || !s) seen.set(token, { enter, decoded, decodeMs: decoded - enter });
        else s.decodeMs += decoded - enter, s.decoded = decoded;
        return taken;
      },
    });
    return seen;
  }

  async function hostToPage(size, repeat, slice, bulkSeen) {
    slice = slice || size;
    const ms = [];
    const split = { toPageMs: [], decodeMs: [], answerMs: [] };
    let path = '';
    for (let k = 0; k < repeat; k++) {
      const t0 = performance.now();
      let toPage = 0, decode = 0, answer = 0, watched = !!bulkSeen;
      for (let off = 0; off < size; off += slice) {
        const want = Math.min(slice, size - off);
        const start = performance.now();
        probeWaiting = true;
        const r = await callJson('bench_bytes', { size: want }).finally(() => { probeWaiting = false; });
        const token = r.headers.get('x-mirn-bulk');
        let received;
        if (token) {
          // The host hands the bytes to the page's host module before it
          // answers, so a resolved answer means they are in the page already.
          path = 'bulk';
          received = want;
          const seen = bulkSeen && bulkSeen.get(token);
          if (seen) {
            bulkSeen.delete(token);
            toPage += seen.enter - start;
            decode += seen.decodeMs;
            answer += performance.now() - seen.decoded;
          } else {
            watched = false;
          }
        } else {
          path = 'stream';
          received = (await r.arrayBuffer()).byteLength;
          watched = false;
        }
        if (received !== want) throw new Error('bench_bytes delivered ' + received + ' of ' + want + ' bytes');
      }
      ms.push(performance.now() - t0);
      if (watched) {
        split.toPageMs.push(toPage);
        split.decodeMs.push(decode);
        split.answerMs.push(answer);
      }
    }
    return split.toPageMs.length ? { size, slice, path, ms, split } : { size, slice, path, ms };
  }

  // The page's own share of a bulk answer: turning the base64 text the host
  // hands over back into bytes, the way the page's host module does.
  function pageDecode(size) {
    const native = typeof Uint8Array.fromBase64 === 'function';
    const bytes = new Uint8Array(size);
    for (let i = 0; i < size; i++) bytes[i] = (i * 31 + (i >>> 8)) & 255;
    // Whole groups of three bytes per piece, so the pieces join into one text.
    const parts = [];
    for (let i = 0; i < size; i += 3 * 8192) parts.push(btoa(String.fromCharCode.apply(null, bytes.subarray(i, i + 3 * 8192))));
    const text = parts.join('');
    const t0 = performance.now();
    let out;
    if (native) {
      out = Uint8Array.fromBase64(text);
    } else {
      const bin = atob(text);
      out = new Uint8Array(bin.length);
      for (let i = 0; i < bin.length; i++) out[i] = bin.charCodeAt(i);
    }
    const ms = performance.now() - t0;
    if (out.length !== size || out[size - 1] !== bytes[size - 1]) throw new Error('the base64 decode lost bytes');
    return { size, native, base64Chars: text.length, ms };
  }

  async function full() {
    const bulkSeen = watchBulk();
    const trips = await roundTrips(1000);
    const out = {
      roundTripMs: trips.ms,
      roundTripBackToBackMeanMs: trips.backToBackMeanMs,
      pageToHost: [],
      hostToPage: [],
      pageDecode: pageDecode(64 * MiB),
      bulkWatched: !!bulkSeen,
    };
    for (const [size, repeat, slice] of [[64 * KiB, 10], [MiB, 5], [8 * MiB, 3], [64 * MiB, 3],
                                         [64 * MiB, 3, 8 * MiB], [64 * MiB, 3, MiB]])
      out.pageToHost.push(await pageToHost(size, repeat, slice));
    for (const [size, repeat, slice] of [[64 * KiB, 10], [255 * KiB, 10], [256 * KiB, 10], [MiB, 5], [8 * MiB, 3],
                                         [64 * MiB, 3], [64 * MiB, 3, 8 * MiB], [64 * MiB, 3, MiB],
                                         [64 * MiB, 1, 255 * KiB]])
      out.hostToPage.push(await hostToPage(size, repeat, slice, bulkSeen));
    return out;
  }

  const loaded = document.readyState === 'complete' ? Promise.resolve()
    : new Promise((resolve) => addEventListener('load', () => resolve(), { once: true }));
  const frame = () => new Promise((resolve) => requestAnimationFrame(() => resolve()));

  // With a document on the command line, the first frame that counts is the
  // one after the editor shows its text (SHOWN, from $MIRN_MEASURE_TEXT).
  const shown = () => new Promise((resolve) => {
    if (!SHOWN) return resolve();
    const look = () => {
      const content = document.querySelector('.cm-content');
      if (content && content.textContent.includes(SHOWN)) resolve();
      else requestAnimationFrame(look);
    };
    look();
  });

  loaded.then(shown).then(frame).then(frame).then(async () => {
    const nav = performance.getEntriesByType('navigation')[0];
    const report = {
      mode: MODE,
      shown: SHOWN,
      firstFrameEpochMs: epochMs(),
      timeOriginEpochMs: performance.timeOrigin,
      domContentLoadedMs: nav ? nav.domContentLoadedEventEnd : null,
      loadEndMs: nav ? nav.loadEventEnd : null,
      pageReady: !!document.getElementById('mode-write'),
    };
    if (MODE === 'full') {
      try {
        Object.assign(report, await full());
      } catch (err) {
        report.error = String((err && err.message) || err);
      }
    }
    await callJson('bench_report', { report }).catch(() => {});
  });
})
)JS";

}  // namespace

// Turns the environment into a script that is ready to inject. The variables are read on each
// call, and an empty result means there is nothing to measure.
std::string probe_script() {
  const char* mode = std::getenv("MIRN_MEASURE");
  if (!mode) return {};
  const std::string m(mode);
  // The match is exact and case-sensitive, so "Full" or a variable set to nothing is refused like
  // any other word. Refusing gives the same empty script as an unset variable, plus a message on
  // stderr, which keeps stdout for report lines. Past this point the script can rely on MODE being
  // one of the two words.
  if (m != "startup" && m != "full") {
    std::fprintf(stderr, "mirn-measure: MIRN_MEASURE is \"startup\" or \"full\", not \"%s\"; not measuring\n", mode);
    return {};
  }
  // Unset and empty end the same way in the page: null and "" are both false in JavaScript, so the
  // wait for the editor's text is skipped.
  const char* shown = std::getenv("MIRN_MEASURE_TEXT");
  // kProbe is only a function expression in parentheses; the argument list added here is what runs
  // it. With mode full and no text the script ends in ("full", null); and with the text Hello it
  // ends in ("full", "Hello");. Both values go through JSON so that quotes, backslashes and
  // newlines in the text arrive escaped inside a string literal instead of breaking the script.
  return std::string(kProbe) + "(" + Json(m).dump() + ", " + (shown ? Json(std::string(shown)).dump() : "null") +
         ");\n";
}

// The bench_report handler keeps a reference to the shell and uses it again in deferred work, so
// the shell must outlive both the dispatcher's handlers and the tasks it has queued.
void register_measuring_commands(Dispatcher& dispatcher, WindowShell& shell) {
  for (const char* name : {"bench_echo", "bench_sink", "bench_bytes", "bench_report"}) dispatcher.allow(name);

  // No arguments are declared here because the calls differ: the warm-up sends only i, the
  // measured trips send i and text. The whole argument object goes back, and the page compares i
  // to be sure it got the answer to its own call.
  dispatcher.add_immediate("bench_echo", {}, [](Call& call) { return Answer::of(call.args()); });

  // Answers with the byte count alone, so the reply stays tiny and the time measured is that of
  // the upload. The page compares the count with what it sent: 64 MiB in 8 MiB slices makes eight
  // calls, each of which must be answered 8388608.
  dispatcher.add_immediate_raw("bench_sink", [](Call& call) { return Answer::of(call.raw().bytes.size()); });

  dispatcher.add_immediate("bench_bytes", {{"size", Arg::Number}}, [](Call& call) {
    const double size = call.number("size");
    // Written as a negated range so that NaN, which fails every comparison, is refused too. The
    // check must stay ahead of the casts below, since converting a negative or too large double to
    // size_t is undefined. Both ends are allowed, and a fraction is cut off by the cast.
    if (!(size >= 0 && size <= kMaxBytes)) throw CommandError("bench_bytes: size out of range");
    // Made once per size and handed out shared, as a document's stored bytes are.
    static std::map<std::size_t, std::shared_ptr<const std::string>> made;
    // A size not seen before gets a null pointer here, which the next test fills in. Entries are
    // never dropped, so each distinct size stays in memory until the process ends. The probe's
    // sliced runs add sizes of their own: 64 MiB in pieces of 255 KiB is 257 full pieces and a
    // last one of 1024 bytes.
    auto& bytes = made[static_cast<std::size_t>(size)];
    // Only the first call for a size pays for making the bytes, so its timing includes the fill
    // and later repeats do not. Size zero also stores a real, empty string and is not made again.
    if (!bytes) {
      std::string fill(static_cast<std::size_t>(size), '\0');
      // The cast keeps the low byte. Adding i >> 8 shifts the pattern by one in each block of 256,
      // which would otherwise repeat exactly: byte 0 is 0 and byte 256 is 7936 + 1, which leaves
      // 1.
      for (std::size_t i = 0; i < fill.size(); ++i) fill[i] = static_cast<char>(i * 31 + (i >> 8));
      bytes = std::make_shared<const std::string>(std::move(fill));
    }
    // The map keeps its own reference, so the bytes outlast this answer and serve the next call of
    // the same size. The page accepts them either way they may arrive, as bulk pieces named by a
    // header or as the response body.
    return Answer::raw(bytes);
  });

  // Ends the run for every window, not just the one that reported: the first report to arrive
  // closes them all.
  dispatcher.add_immediate("bench_report", {{"report", Arg::Object}}, [&shell](Call& call) {
    // Compact JSON escapes newlines inside strings, so a report is always a single line that a
    // reader can find by its prefix, the same one bare-webview prints.
    const std::string line = "MIRN-BENCH " + call.value("report").dump() + "\n";
    std::fwrite(line.data(), 1, line.size(), stdout);
    // A piped stdout is buffered in blocks, so without the flush the line could sit unseen while
    // the windows close.
    std::fflush(stdout);
    // Twice deferred: the report's own answer, queued after this handler
    // returns, goes out before the windows do.
    shell.run_on_main([&shell] {
      shell.run_on_main([&shell] {
        // The labels are fetched once, before the first window is destroyed, so each is looked up
        // again at its turn in case it has gone in the meantime.
        for (const auto& label : shell.window_labels())
          if (shell.has_window(label)) shell.destroy(label);
      });
    });
    // The page uses nothing from this answer and ignores a failure, but the call still has to be
    // completed.
    return Answer::null();
  });
}

}  // namespace mirn::bench
