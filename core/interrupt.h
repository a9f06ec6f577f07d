// How a long computation asks its host whether the user wants it stopped.
// The kernels know no host: the gateway hands them a poll, and a kernel that
// finds it set throws `interrupted`, unwinding every buffer it owns.
#pragma once

#include <exception>

namespace waveprob {

struct interrupt_poll {
  bool (*requested)(void* context) = nullptr;  // null: never interrupted
  void* context = nullptr;

  bool operator()() const { return requested != nullptr && requested(context); }
};

class interrupted : public std::exception {
 public:
  const char* what() const noexcept override { return "interrupted"; }
};

// Throws `interrupted` if the host asks for it.  Cheap enough to call once
// per column of an image.
inline void stop_if_requested(const interrupt_poll& poll) {
  if (poll()) throw interrupted();
}

}  // namespace waveprob
