// A model loaded into ONNX Runtime, seen through the kavra tensor model.
#pragma once

#include <memory>
#include <string>

#include "kavra/tensor.hpp"

namespace morvane::kavra {

class Network {
 public:
  Network();
  ~Network();
  Network(Network&&) noexcept;
  Network& operator=(Network&&) noexcept;
  Network(const Network&) = delete;
  Network& operator=(const Network&) = delete;

  /// Loads `model` (".kavra", meta ""; or an ONNX ".nb" with its JSON metafile `meta`),
  /// replacing any model loaded before. On failure one line on standard error names the file
  /// and the reason, and the network is empty: no inputs, no outputs, predict() false.
  bool load_model(const std::string& model, const std::string& meta);

  /// Runs the model on the assigned inputs and fills the outputs; false with a reason on
  /// standard error when anything fails.
  bool predict();

  /// Tensors in model order; their buffers stay in place until the next load_model.
  Tensors& inputs();
  Tensors& outputs();

 private:
  struct Impl;
  std::unique_ptr<Impl> _impl;
};

}  // namespace morvane::kavra
