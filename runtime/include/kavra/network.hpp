// A model loaded into ONNX Runtime, seen through the kavra tensor model.
#pragma once

#include <memory>
#include <string>

#include "kavra/tensor.hpp"

namespace morvane::kavra {

/// The longest spin after a run that Network::set_spin_after_run accepts, in microseconds.
constexpr int kMaxSpinAfterRunUs = 100000;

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

  /// How long, in microseconds, the engine's workers of the models loaded after this call keep
  /// spinning after each run before they sleep: 0 (the default) stops them when the run ends, and
  /// the value is held to 0..100000. A run that starts within that time finds them awake, and a
  /// woken worker makes the first nodes of a run late. For a loop whose work between two runs is
  /// short and on one thread; work that needs every processor after a run is slowed by it.
  void set_spin_after_run(int microseconds);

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
