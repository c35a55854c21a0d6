// Model paths typed by their extension.
#include "model_file.hpp"

#include <filesystem>
#include <iostream>

#include "arg_parser.hpp"

// Sorts the path by extension into the arguments for the check, then loads; an unknown extension
// returns before either call.
void load_model_file(morvane::kavra::Network& network, const std::string& path, const char* error) {
  const std::string extension = std::filesystem::path(path).extension().string();
  std::string model;
  std::string legacy;
  std::string meta;
  if (extension == ".kavra") {
    model = path;
  } else if (extension == ".nb") {
    legacy = path;
    // Only the last extension is replaced: "a/net.v2.nb" gives "a/net.v2.json", in the same
    // directory.
    meta = std::filesystem::path(path).replace_extension(".json").string();
  } else {
    std::cerr << error << std::endl;
    return;
  }
  morvane::kavra::validate_model_arg(model, legacy, meta, "");
  network.load_model(model, meta);
}
