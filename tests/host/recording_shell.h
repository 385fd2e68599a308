/*
 * Keeps a pretend set of windows in memory, so that code driving a WindowShell can be tested with
 * no display. Many calls append a line of text to one shared list, which lets a test compare the
 * order of what was asked. Public fields work in both directions: some script results and
 * failures, others hold captured callbacks that the test runs when it chooses. Only the event list
 * is guarded by the mutex, so the rest must not be used from two threads at once.
 */
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "base/window_shell.h"

namespace mirn {

// Records what the host asks of its windows; stands in for the desktop where
// no window is needed.
class RecordingShell : public WindowShell {
 public:
  std::vector<std::string> calls;
  std::vector<std::string> urls;
  bool url_result = true;
  std::set<std::string> windows{"doc-1"};

  // Throws for a label outside the set, so a late call on a closed window fails. request_close and
  // emit skip this check and accept such a label.
  void need(const std::string& label) const {
    if (!windows.contains(label)) throw WindowError("gone");
  }
  bool fail_open = false;
  std::optional<std::vector<Monitor>> monitor_list = std::vector<Monitor>{{0, 0, 1920, 1080, 1}};
  std::map<std::string, Placement> placements;
  // The call and the placement are recorded before fail_open is looked at, so a failed attempt
  // still shows in both. The label joins the set only on success.
  void open_window(const std::string& label, const Placement& placement) override {
    calls.push_back("open " + label);
    placements[label] = placement;
    if (fail_open) throw WindowError("no display");
    windows.insert(label);
  }
  bool has_window(const std::string& label) const override { return windows.contains(label); }
  std::vector<std::string> window_labels() const override { return {windows.begin(), windows.end()}; }
  void bring_forward(const std::string& label) override {
    need(label);
    calls.push_back("forward " + label);
  }
  void set_title(const std::string& label, const std::string& title) override {
    need(label);
    calls.push_back("title " + label + " " + title);
  }
  void set_size(const std::string& label, int w, int h) override {
    need(label);
    calls.push_back("size " + std::to_string(w) + "x" + std::to_string(h));
  }
  void set_fullscreen(const std::string& label, bool on) override {
    need(label);
    calls.push_back(std::string("fullscreen ") + (on ? "on" : "off"));
  }
  WindowState window_state(const std::string& label) const override {
    need(label);
    WindowState s;
    s.width = 860;
    s.height = 800;
    s.title = "Mirn";
    return s;
  }
  void request_close(const std::string& label) override { calls.push_back("close " + label); }
  // Each quit step waits here, in order, for the test to answer it.
  std::vector<std::pair<std::string, std::function<void(bool)>>> leave_steps;
  void leave_step(const std::string& label, const std::string& step, std::function<void(bool)> answer) override {
    need(label);
    calls.push_back(step + " " + label);
    leave_steps.emplace_back(step + " " + label, std::move(answer));
  }
  // Adds no line to calls and notifies nobody, since set_destroyed_handler drops the handler it is
  // given. A test that wants the host to learn of the closing must pass the news on itself.
  void destroy(const std::string& label) override {
    need(label);
    windows.erase(label);
  }
  std::vector<MenuItem> menu;
  void set_menu(const std::string& label, const std::vector<MenuItem>& m) override {
    need(label);
    menu = m;
  }
  std::vector<std::pair<std::string, MenuItemChange>> changes;
  void update_menu_item(const std::string& label, const std::string& id, const MenuItemChange& c) override {
    need(label);
    changes.emplace_back(id, c);
  }
  std::function<void(std::optional<std::string>)> pending_popup;
  void popup_menu(const std::string& label, const std::vector<MenuItem>&, double, double,
                  std::function<void(std::optional<std::string>)> chosen) override {
    need(label);
    pending_popup = std::move(chosen);
  }
  // Events may come from any thread (watchers), so they are kept under a lock.
  struct Event {
    std::string label, name;
    Json payload;
  };
  std::function<void(const Event&)> on_emit;  // runs on the emitting thread
  void emit(const std::string& label, const std::string& event, const Json& payload) override {
    Event e{label, event, payload};
    // Runs before the event is stored and with the lock free, so the callback may call events()
    // without blocking itself, but it will not find this event there yet.
    if (on_emit) on_emit(e);
    {
      std::lock_guard lock(events_mutex_);
      events_.push_back(std::move(e));
    }
    events_changed_.notify_all();
  }
  std::vector<Event> events() const {
    std::lock_guard lock(events_mutex_);
    return events_;
  }
  // Whether at least `n` events arrived before `limit` passed.
  bool wait_for_events(std::size_t n, std::chrono::milliseconds limit) const {
    std::unique_lock lock(events_mutex_);
    return events_changed_.wait_for(lock, limit, [&] { return events_.size() >= n; });
  }
  // Runs on the calling thread, so the work has finished when this returns.
  void run_on_main(std::function<void()> work) override { work(); }
  void set_destroyed_handler(std::function<void(const std::string&)>) override {}
  std::optional<std::vector<Monitor>> monitors() const override { return monitor_list; }
  void set_geometry_handler(std::function<void(const std::string&, const WindowSample&)>) override {}
  bool open_url(const std::string& url) override {
    urls.push_back(url);
    return url_result;
  }
  void startup_complete(const std::string& id) override { calls.push_back("startup-complete " + id); }

 private:
  mutable std::mutex events_mutex_;
  mutable std::condition_variable events_changed_;
  std::vector<Event> events_;
};

}  // namespace mirn
