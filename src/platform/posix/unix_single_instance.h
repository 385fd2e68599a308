#pragma once

#include <atomic>
#include <string>
#include <thread>

#include "base/single_instance.h"

namespace mirn::platform {

// A lock file held with flock and a Unix-domain socket beside it, both in a
// folder private to the user.
class UnixSingleInstance final : public SingleInstance {
 public:
  // `folder` empty: $XDG_RUNTIME_DIR, else a private folder in the temporary one.
  UnixSingleInstance(std::string identifier, std::string folder = {});
  ~UnixSingleInstance() override;

  Role acquire(const Handover& mine) override;
  void listen(std::function<void(Handover)> received) override;
  void release() override;
  std::string problem() const override { return problem_; }

  static std::string default_folder(const std::string& identifier);

 private:
  Role hand_over(const Handover& mine);
  void serve(std::function<void(Handover)> received);

  std::string identifier_, folder_, lock_path_, socket_path_;
  std::string problem_;
  int lock_fd_ = -1;
  int listen_fd_ = -1;
  // The socket file as bound, to notice it removed or replaced while running.
  unsigned long long socket_dev_ = 0, socket_ino_ = 0;
  bool bind_socket();
  int stop_pipe_[2] = {-1, -1};
  std::thread thread_;
};

}  // namespace mirn::platform
