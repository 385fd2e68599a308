/*
 * Gives each test a registry and a dispatcher with the document commands bound to them, so that it
 * can send named requests and read the answers in line. SetUp points the data folder at the
 * temporary folder before it builds the registry, then registers the commands with the dialogs the
 * derived fixture supplies. The request helpers all end in one blocking call to the dispatcher,
 * while the window helpers open and boot a window on the registry directly.
 */
#pragma once
// A registry with the document commands bound to it, over a real data folder
// and documents folder in a temporary folder, and the calls a page makes.

#include <gtest/gtest.h>

#include <filesystem>
#include <future>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "files/identity.h"
#include "files_support.h"
#include "recording_shell.h"
#include "shell/document_commands.h"

namespace mirn {

struct DocumentCommandsTest : ::testing::Test {
  testing_files::TempDir tmp{"mirn-commands"};
  testing_files::EnvScope env;
  std::filesystem::path docs;
  RecordingShell windows;
  WindowTable shell;
  std::unique_ptr<Registry> registry;
  BlockingPool pool{2};
  Dispatcher dispatcher{pool};

  // The dialogs the commands may open.
  virtual Dialogs& dialogs() = 0;

  void SetUp() override {
    env.set("XDG_DATA_HOME", (tmp / "data").string());
    docs = tmp / "docs";
    std::filesystem::create_directories(docs);
    windows.windows.clear();
    // The last hook answers a constant 1234, which a draft saved through the commands then carries
    // as its savedMs.
    registry = std::make_unique<Registry>(shell, windows, Registry::Hooks{nullptr, nullptr, [] { return 1234u; }});
    register_document_commands(dispatcher, *registry, dialogs(), windows, docs);
  }
  void TearDown() override { pool.shutdown(); }

  Answer run(Request r) {
    std::promise<Answer> p;
    // The callback holds p by reference, so run must stay here until the answer is set, whichever
    // thread sets it.
    dispatcher.dispatch(std::move(r), [&](Answer a) { p.set_value(std::move(a)); });
    return p.get_future().get();
  }
  Answer call(const std::string& name, const std::string& label, const Json& args = Json::object()) {
    const std::string text = args.dump();
    return run(Request{name, label, "application/json", Bytes(text.begin(), text.end()), {}});
  }
  Answer raw(const std::string& name, const std::string& label, std::string_view bytes,
             std::vector<std::pair<std::string, std::string>> headers = {}) {
    return run(Request{name, label, "application/octet-stream", Bytes(bytes.begin(), bytes.end()), std::move(headers)});
  }
  std::string booted_window() {
    const std::string label = registry->open_window({});
    registry->window_boot(label);
    return label;
  }
  std::string window_with(const std::filesystem::path& file) {
    const std::string label = booted_window();
    Answer a = call("open_path", label, Json{{"path", lossless_path_text(file)}});
    EXPECT_EQ(a.kind, Answer::Kind::Json) << a.text;
    return label;
  }
};

}  // namespace mirn
