// kavra_yolov8_det run from the command line on anchor-based models, chosen by their metafile's
// type word: a YOLOv5 pyramid, RetinaNet and TFLite boxes-and-scores pairs, the TFLite detection
// output, and models whose detector cannot be set up.
#include <gtest/gtest.h>

#include <regex>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/videoio.hpp>

#include "app_test_support.hpp"

using namespace apps_test;

namespace {

const std::string kTimingLine =
    "preprocess cost time: [0-9]+ms; inference cost time: [0-9]+ms; postprocess cost time: [0-9.e+-]+ms;\n";

class AnchorDetVideo : public testing::TestWithParam<const char*> {};

// Every rigged model gives a person at canvas (8, 8, 16, 16) and a toothbrush at (38, 32, 12, 8);
// a 128 x 96 frame goes into the 64 x 64 canvas at scale 0.5, so both double in the frame.
TEST_P(AnchorDetVideo, DrawsThePersonAndTheToothbrush) {
  TempDir dir;
  ASSERT_TRUE(write_video(dir.file("in.avi"), 2, cv::Size(128, 96), 10, cv::Scalar(255, 0, 0)));
  const RunResult r = run_in(dir, yolov8_det_program(),
                             {"--model", test_model(GetParam()), "--fm", "file", "--sp", "in.avi"}, kCliEnv);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "");
  // One timing line per frame.
  EXPECT_TRUE(std::regex_match(r.out, std::regex("(" + kTimingLine + "){2}"))) << r.out;
  cv::VideoCapture cap(dir.file("output.avi"));
  cv::Mat frame;
  ASSERT_TRUE(cap.read(frame));
  // Red box edges (BGR) at the top-left corners, the blue picture inside.
  for (const cv::Point corner : {cv::Point(17, 17), cv::Point(77, 65)}) {
    const cv::Vec3b edge = frame.at<cv::Vec3b>(corner);
    EXPECT_GT(edge[2], 180) << corner << edge;
    EXPECT_LT(edge[0], 80) << corner << edge;
  }
  const cv::Vec3b inside = frame.at<cv::Vec3b>(32, 32);
  EXPECT_GT(inside[0], 180) << inside;
  // Nothing drawn where the entries below the threshold would be.
  const cv::Vec3b weak = frame.at<cv::Vec3b>(2, 2);
  EXPECT_GT(weak[0], 180) << weak;
}

INSTANTIATE_TEST_SUITE_P(Models, AnchorDetVideo,
                         testing::Values("anchor_rig_yolov5", "anchor_rig_retinanet",
                                         "anchor_rig_tflite_boxes", "anchor_rig_tflite_output"),
                         [](const testing::TestParamInfo<const char*>& info) {
                           return std::string(info.param);
                         });

class AnchorDetBadModel : public testing::TestWithParam<CliRow> {};

TEST_P(AnchorDetBadModel, ReportsOnceAtStartAndForEveryPicture) {
  TempDir dir;
  cv::imwrite(dir.file("in.png"), cv::Mat(48, 64, CV_8UC3, cv::Scalar(10, 20, 30)));
  const CliRow& row = GetParam();
  const RunResult r = run_in(dir, yolov8_det_program(), row.args, kCliEnv);
  EXPECT_EQ(r.out, row.out);
  EXPECT_EQ(r.err, row.err);
  EXPECT_EQ(r.status, row.status);
}

INSTANTIATE_TEST_SUITE_P(
    Models, AnchorDetBadModel,
    testing::Values(
        CliRow{"PyramidWithTwoAnchorListsForThreeOutputs",
               {"--model", test_model("anchor_rig_yolov5_two_lists"), "--fm", "img", "--sp", "in.png"},
               "No targets detected........\n",
               "E:Kavra: init():820: Anchor lists specified: 2, expected: 3\n"
               "E:Kavra: process():1045: Detector not correctly intialized\n",
               255},
        CliRow{"TfliteBoxesWithAZeroScale",
               {"--model", test_model("anchor_rig_tflite_zero_scale"), "--fm", "img", "--sp", "in.png"},
               "No targets detected........\n",
               "E:Kavra: init():405: Error, y_scale must not be 0: the box values are divided by it\n"
               "E:Kavra: process():1045: Detector not correctly intialized\n",
               255}),
    cli_row_name);

}  // namespace
