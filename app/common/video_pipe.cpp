// VideoPipe: one helper thread, one lock. The helper reads whenever no frame is waiting to be
// taken (the caller never waits for a read it could have overlapped), and otherwise writes the
// queued frames in order.
#include "video_pipe.hpp"

#include <utility>

namespace {
// Frames that may wait for the encoder before write() holds the caller back.
constexpr size_t kMaxQueued = 3;
}  // namespace

VideoPipe::VideoPipe(cv::VideoCapture& capture, cv::VideoWriter& writer, Ahead ahead)
    : _capture(capture), _writer(writer), _work_ahead(std::move(ahead)), _helper([this] { serve(); }) {}

VideoPipe::~VideoPipe() { close(); }

void VideoPipe::serve() {
  std::unique_lock<std::mutex> lock(_m);
  for (;;) {
    if (!_stop && !_have_ahead && !_source_ended) {
      lock.unlock();
      cv::Mat frame, prepared;
      bool got = false;
      std::exception_ptr error;
      try {
        got = _capture.read(frame) && !frame.empty();
      } catch (...) {
        error = std::current_exception();
      }
      if (got && _work_ahead) {
        try {
          prepared = _work_ahead(frame);
        } catch (...) {
          // Left empty: the caller's own work on the frame meets the failure again, in its place.
        }
      }
      lock.lock();
      if (got) {
        _ahead = std::move(frame);
        _ahead_prepared = std::move(prepared);
        _have_ahead = true;
      } else {
        _source_ended = true;
        _read_error = error;
      }
      _changed.notify_all();
      continue;
    }
    if (!_queue.empty() && !_write_error) {
      cv::Mat frame = std::move(_queue.front());
      _queue.pop_front();
      _writing = true;
      lock.unlock();
      std::exception_ptr error;
      try {
        _writer.write(frame);
      } catch (...) {
        error = std::current_exception();
      }
      frame.release();
      lock.lock();
      _writing = false;
      if (error) {
        // The frames after a failed one are not written, as a failing write in the loop
        // itself would end it there.
        _write_error = error;
        _queue.clear();
      }
      _changed.notify_all();
      continue;
    }
    if (_stop) return;
    _changed.wait(lock);
  }
}

bool VideoPipe::next(cv::Mat& frame, cv::Mat& prepared) {
  std::unique_lock<std::mutex> lock(_m);
  _changed.wait(lock, [this] { return _have_ahead || _source_ended; });
  if (_have_ahead) {
    frame = std::move(_ahead);
    prepared = std::move(_ahead_prepared);
    _ahead = cv::Mat();
    _ahead_prepared = cv::Mat();
    _have_ahead = false;
    _changed.notify_all();
    return true;
  }
  frame.release();
  prepared.release();
  if (_read_error) {
    std::exception_ptr error = std::exchange(_read_error, nullptr);
    std::rethrow_exception(error);
  }
  return false;
}

void VideoPipe::write(cv::Mat&& frame) {
  std::unique_lock<std::mutex> lock(_m);
  _changed.wait(lock, [this] { return _queue.size() < kMaxQueued || _write_error; });
  if (_write_error) {
    std::exception_ptr error = std::exchange(_write_error, nullptr);
    std::rethrow_exception(error);
  }
  _queue.push_back(std::move(frame));
  frame = cv::Mat();
  _changed.notify_all();
}

void VideoPipe::close() noexcept {
  {
    std::lock_guard<std::mutex> lock(_m);
    _stop = true;
  }
  _changed.notify_all();
  if (_helper.joinable()) _helper.join();
}

void VideoPipe::finish() {
  close();
  std::exception_ptr error = std::exchange(_write_error, nullptr);
  if (!error) error = std::exchange(_read_error, nullptr);
  if (error) std::rethrow_exception(error);
}
