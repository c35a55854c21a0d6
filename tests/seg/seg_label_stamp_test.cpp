// Every label the segmentation program can draw: each class name with each score text, in the
// class's colour, stamped with the pixels of cv::putText.
#include <gtest/gtest.h>

#include <string>
#include <thread>

#include <opencv2/imgproc.hpp>

#include "coco_names.hpp"
#include "draw.hpp"
#include "text_stamp.hpp"

namespace {

TEST(SegLabelStamp, EveryClassWithEveryScoreText) {
  const std::vector<std::string>& names = coco_class_names();
  cv::Mat background(720, 1280, CV_8UC3);
  cv::RNG(12).fill(background, cv::RNG::UNIFORM, 0, 256);
  // A new thread: the tables start empty, as in the program.
  std::vector<double> differences(names.size(), -1);
  std::thread fresh([&] {
    for (size_t id = 0; id < names.size(); ++id) {
      const cv::Scalar colour = random_color(static_cast<int>(id));
      cv::Mat got = background.clone(), want = background.clone();
      for (int k = 0; k <= 100; ++k) {
        const std::string text = names[id] + " " + cv::format("%d.%02d", k / 100, k % 100);
        // Apart from each other, at odd and even columns and rows.
        const cv::Point origin(4 + 210 * (k % 6) + k % 3, 20 + 40 * (k / 6) + k % 2);
        put_text_stamped(got, text, origin, cv::FONT_HERSHEY_SIMPLEX, 0.5, colour, 2);
        cv::putText(want, text, origin, cv::FONT_HERSHEY_SIMPLEX, 0.5, colour, 2, cv::LINE_8, false);
      }
      differences[id] = cv::norm(got, want, cv::NORM_INF);
    }
  });
  fresh.join();
  for (size_t id = 0; id < names.size(); ++id) EXPECT_EQ(differences[id], 0.0) << names[id];
}

}  // namespace
