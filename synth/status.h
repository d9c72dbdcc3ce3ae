// The outcome of a synthetic-media operation: empty error text means success.
#pragma once

#include <string>
#include <utility>

namespace vellara::synth {

class [[nodiscard]] Status {
 public:
  Status() = default;
  static Status failure(std::string message) { return Status(std::move(message)); }
  bool ok() const { return error_.empty(); }
  explicit operator bool() const { return ok(); }
  // Empty on success; otherwise what failed, in words.
  const std::string& error() const { return error_; }

 private:
  explicit Status(std::string message) : error_(message.empty() ? "failure" : std::move(message)) {}
  std::string error_;
};

}  // namespace vellara::synth
