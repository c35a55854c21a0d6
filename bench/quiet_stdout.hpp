// Standard output goes nowhere while a benchmark runs; the reporter prints after it.
#pragma once

#include <iostream>
#include <sstream>

class Quiet {
 public:
  Quiet() : _old(std::cout.rdbuf(_sink.rdbuf())) {}
  ~Quiet() { std::cout.rdbuf(_old); }
  Quiet(const Quiet&) = delete;
  Quiet& operator=(const Quiet&) = delete;
  void clear() { _sink.str(""); }

 private:
  std::ostringstream _sink;
  std::streambuf* _old;
};
