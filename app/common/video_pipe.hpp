// The video branch's source and "output.avi" served by one helper thread: it reads the next
// frame ahead (and does the caller's work that needs nothing of the frames before it), and
// encodes the frames handed to it, in their order, while the caller works on the current one.
#pragma once

#include <condition_variable>
#include <deque>
#include <exception>
#include <functional>
#include <mutex>
#include <thread>

#include <opencv2/core.hpp>
#include <opencv2/videoio.hpp>

class VideoPipe {
 public:
  /// Work on a frame read ahead, done on the helper; what it throws is dropped, with its result.
  using Ahead = std::function<cv::Mat(const cv::Mat&)>;

  /// Starts the helper; `capture` and `writer` are open and used by the helper alone until
  /// finish() or close() has returned. `ahead`, when set, is applied to every frame read.
  VideoPipe(cv::VideoCapture& capture, cv::VideoWriter& writer, Ahead ahead = nullptr);
  /// close().
  ~VideoPipe();
  VideoPipe(const VideoPipe&) = delete;
  VideoPipe& operator=(const VideoPipe&) = delete;

  /// The next frame of the source, as capture.read gives it, and what `ahead` made of it (empty
  /// without `ahead` or when it threw); false once the source has no more frames (or gives an
  /// empty one). Throws what the helper's read threw.
  bool next(cv::Mat& frame, cv::Mat& prepared);
  /// Hands `frame` over to be written after the frames handed before; the matrix is moved
  /// from, so the caller never draws into a frame that is being encoded. Waits while a few
  /// frames are still waiting. Throws what an earlier write threw.
  void write(cv::Mat&& frame);
  /// Writes every frame handed over, stops the helper and throws what it threw, if anything.
  void finish();
  /// The same without throwing: for a caller that is already leaving with an error.
  void close() noexcept;

 private:
  void serve();

  cv::VideoCapture& _capture;
  cv::VideoWriter& _writer;
  std::mutex _m;
  std::condition_variable _changed;
  const Ahead _work_ahead;
  cv::Mat _ahead;           // the frame read ahead, when _have_ahead
  cv::Mat _ahead_prepared;  // and what _work_ahead made of it
  bool _have_ahead = false;
  bool _source_ended = false;  // no frame after the ones given
  std::deque<cv::Mat> _queue;  // frames to write, oldest first
  bool _writing = false;       // the helper is writing the frame taken from the queue
  bool _stop = false;          // finish() or close(): no more reading; write what is queued
  std::exception_ptr _read_error, _write_error;
  std::thread _helper;
};
