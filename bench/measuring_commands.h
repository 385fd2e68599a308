#pragma once

#include <string>

#include "base/window_shell.h"
#include "bridge/bridge.h"

// Only the measuring build (mirn-measure) compiles this; the shipped
// executable never carries these commands or the probe.
namespace mirn::bench {

// The page probe for the mode named by $MIRN_MEASURE ("startup" or "full"),
// injected at document end in every window; empty when no mode is asked for.
// With $MIRN_MEASURE_TEXT set, the first frame is taken once the editor
// shows that text.
std::string probe_script();

// The probe's own commands: bench_echo, bench_sink, bench_bytes, bench_report.
void register_measuring_commands(Dispatcher& dispatcher, WindowShell& shell);

}  // namespace mirn::bench
