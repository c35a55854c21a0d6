// kavra_ppocr: text detection and recognition on a camera or an image; prints the joined text
// of every picture and whether one of the built-in keywords occurs in it.
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "frame.hpp"
#include "ppocr.hpp"

namespace {

// UTF-8, 3 to 27 bytes each; matched as plain byte substrings of the joined line, which has no
// blanks, so no entry holds one.
const std::vector<std::string> key_words = {
    "欢迎光临",  "文字识别", "紧急出口", "禁止吸烟", "注意安全", "小心地滑", "请勿触摸", "危险",
    "停车场",    "收银台",   "营业时间", "发票",     "合计",     "身份证",   "电话号码", "有限公司",
    "OCR",       "EXIT",     "STOP",     "DANGER",   "WARNING",  "INVOICE",  "TOTAL",    "PARKING",
    "EMERGENCY", "Kavra",    "Password", "Welcome",  "Hello",    "高速公路",
};

}  // namespace

bool findKeywords(std::vector<std::string> texts) {
  std::string line;
  for (const std::string& text : texts) line += text;
  std::string joined;
  joined.reserve(line.size());
  for (char c : line) {
    if (c != ' ') joined += c;
  }
  std::cout << joined << std::endl;
  for (const std::string& word : key_words) {
    if (joined.find(word) != std::string::npos) return true;
  }
  return false;
}

namespace {

class PpocrStep : public PictureStep {
 public:
  explicit PpocrStep(const ProgramOptions& options)
      : _ocr(std::make_unique<PPOCR>(options.models.at(0), options.models.at(1))) {}

  size_t process(cv::Mat& picture) override {
    _texts = _ocr->infterence_ppocr_system(picture);
    const bool found = findKeywords(_texts);
    std::cout << (found ? "1" : "0") << std::endl;
    return _texts.size();
  }

  cv::Mat shown(cv::Mat& picture) override { return _ocr->visualizeOCR(picture, _texts); }

 private:
  std::unique_ptr<PPOCR> _ocr;
  std::vector<std::string> _texts;
};

}  // namespace

int main(int argc, char** argv) {
  return run_program(argc, argv, program_values(Program::ppocr),
                     [](const ProgramOptions& options) { return std::make_unique<PpocrStep>(options); });
}
