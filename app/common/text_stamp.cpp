// Character stamps for Hershey text (see text_stamp.hpp for why they give cv::putText's pixels).
#include "text_stamp.hpp"

#include <algorithm>
#include <cstdint>
#include <memory>
#include <unordered_map>
#include <vector>

#include <opencv2/imgproc.hpp>

namespace {

constexpr int kShift = 16;  // cv::putText's fixed point
constexpr int64_t kPhaseMask = (int64_t{1} << kShift) - 1;
constexpr char kFirst = ' ', kLast = '~';
// Beyond these, cv::putText draws: canvases would grow large and such texts are rare.
constexpr int kMaxThickness = 64;
constexpr double kMaxScale = 16.0;
constexpr size_t kMaxLength = 256;
// Table sizes per thread: when full, a table starts again.
constexpr size_t kMaxStamps = 1024;
constexpr size_t kMaxStyles = 8;

// One character drawn with its pen at one phase.
struct Stamp {
  struct Run {
    int y, x, length;  // relative to the ink's top-left corner
  };
  bool usable = false;  // false: texts with this character at this phase go to cv::putText
  cv::Rect ink;         // relative to the pen's whole pixel on the origin's row
  std::vector<Run> runs;
};

struct Style {
  int font = 0;
  double scale = 0;
  int thickness = 0;
  int64_t hscale = 0;                          // fixed-point pixels per font unit, as cv::putText takes it
  int advance[kLast - kFirst + 1] = {};        // font units
  std::unordered_map<uint32_t, Stamp> stamps;  // key: phase << 8 | character
};

struct Canvas {
  cv::Mat pixels;  // CV_8UC1: 255 where cv::putText draws
  cv::Point origin;
};

// A text drawn white on black with room all round; the origin's row depends only on the style.
Canvas render(const Style& s, const std::string& text) {
  int baseline = 0;
  const cv::Size size = cv::getTextSize(text, s.font, s.scale, s.thickness, &baseline);
  const int pad = 2 * s.thickness + cvCeil(16 * s.scale) + 4;
  Canvas c;
  c.origin = cv::Point(pad, pad + size.height);
  c.pixels = cv::Mat::zeros(size.height + baseline + 2 * pad, size.width + 2 * pad, CV_8UC1);
  cv::putText(c.pixels, text, c.origin, s.font, s.scale, cv::Scalar(255), s.thickness, cv::LINE_8, false);
  return c;
}

// The ink of the canvas from column `first` on, relative to the pen's whole pixel `pen`. Ink on
// the canvas edge may be a cut stroke: such a stamp is not used.
Stamp stamp_from(const cv::Mat& canvas, int first, cv::Point pen) {
  Stamp stamp;
  const cv::Mat part = canvas.colRange(first, canvas.cols);
  const cv::Rect ink = cv::boundingRect(part);
  if (!ink.empty() &&
      ((first == 0 && ink.x == 0) || ink.y == 0 || ink.br().x == part.cols || ink.br().y == part.rows)) {
    return stamp;
  }
  stamp.usable = true;
  for (int y = 0; y < ink.height; ++y) {
    const uint8_t* row = part.ptr<uint8_t>(ink.y + y) + ink.x;
    for (int x = 0; x < ink.width;) {
      if (row[x] == 0) {
        ++x;
        continue;
      }
      const int start = x;
      while (x < ink.width && row[x] != 0) ++x;
      stamp.runs.push_back({y, start, x - start});
    }
  }
  stamp.ink = cv::Rect(ink.x + first - pen.x, ink.y - pen.y, ink.width, ink.height);
  return stamp;
}

const Stamp& stamp_of(Style& s, char c, int phase);

Stamp make_stamp(Style& s, char c, int phase) {
  if (phase == 0) {
    const Canvas alone = render(s, std::string(1, c));
    return stamp_from(alone.pixels, 0, alone.origin);
  }
  // Other phases come from a prefix of one character and spaces whose advance has that phase.
  // Moving strokes right by less than a pixel moves no pixel left, so c's ink begins no further
  // left than at phase 0: with the prefix's ink ending before that, the columns after it hold c
  // alone. That the prefix's own columns show only the prefix is checked as well.
  const Stamp& alone = stamp_of(s, c, 0);
  if (!alone.usable || alone.runs.empty()) return alone;
  const int space = s.advance[0];
  for (int n = 1; n <= 64; ++n) {
    for (char p = kFirst + 1; p <= kLast; ++p) {
      const int64_t pen = (s.advance[p - kFirst] + static_cast<int64_t>(n) * space) * s.hscale;
      if ((pen & kPhaseMask) != phase) continue;
      const Stamp& lead = stamp_of(s, p, 0);
      if (!lead.usable || lead.runs.empty()) continue;
      const int pen_pixel = static_cast<int>(pen >> kShift);
      // A column of margin beyond what the argument needs.
      if (lead.ink.br().x >= pen_pixel + alone.ink.x - 1) continue;
      const std::string prefix = std::string(1, p) + std::string(static_cast<size_t>(n), ' ');
      const Canvas both = render(s, prefix + c);
      const Canvas lead_only = render(s, prefix);
      const int cut = lead_only.origin.x + lead.ink.br().x;
      if (cv::countNonZero(both.pixels.colRange(0, cut) != lead_only.pixels.colRange(0, cut)) != 0) {
        return Stamp{};
      }
      return stamp_from(both.pixels, cut, both.origin + cv::Point(pen_pixel, 0));
    }
  }
  return Stamp{};
}

const Stamp& stamp_of(Style& s, char c, int phase) {
  const uint32_t key = static_cast<uint32_t>(phase) << 8 | static_cast<uint8_t>(c);
  auto it = s.stamps.find(key);
  // The table is node-based: stamps made meanwhile for the prefix leave references valid.
  if (it == s.stamps.end()) it = s.stamps.emplace(key, make_stamp(s, c, phase)).first;
  return it->second;
}

// One table per thread: no locking.
Style& style_of(int font, double scale, int thickness) {
  thread_local std::vector<std::unique_ptr<Style>> styles;
  for (const auto& s : styles) {
    if (s->font == font && s->scale == scale && s->thickness == thickness) return *s;
  }
  if (styles.size() == kMaxStyles) styles.clear();
  auto s = std::make_unique<Style>();
  s->font = font;
  s->scale = scale;
  s->thickness = thickness;
  s->hscale = cvRound(scale * (1 << kShift));
  for (char c = kFirst; c <= kLast; ++c) {
    int baseline = 0;
    // At scale 1 without thickness the width is the sum of the advances, here of one character.
    s->advance[c - kFirst] = cv::getTextSize(std::string(1, c), font, 1.0, 0, &baseline).width;
  }
  styles.push_back(std::move(s));
  return *styles.back();
}

bool stampable(const cv::Mat& image, const std::string& text, int font, double scale, int thickness) {
  const int face = font & ~cv::FONT_ITALIC;
  if ((image.type() != CV_8UC3 && image.type() != CV_8UC1) || text.empty() || text.size() > kMaxLength ||
      font < 0 || face > cv::FONT_HERSHEY_SCRIPT_COMPLEX || thickness < 1 || thickness > kMaxThickness ||
      !(scale > 0 && scale <= kMaxScale) || cvRound(scale * (1 << kShift)) < 1) {
    return false;
  }
  return std::all_of(text.begin(), text.end(), [](char c) { return c >= kFirst && c <= kLast; });
}

}  // namespace

void put_text_stamped(cv::Mat& image, const std::string& text, cv::Point origin, int font, double scale,
                      const cv::Scalar& colour, int thickness) {
  const auto draw_directly = [&] {
    cv::putText(image, text, origin, font, scale, colour, thickness, cv::LINE_8, false);
  };
  if (!stampable(image, text, font, scale, thickness)) return draw_directly();
  Style& style = style_of(font, scale, thickness);
  // Emptied before the lookups, so that the stamps found stay; one text's new stamps (its
  // characters and their prefix characters) may pass the bound for a while.
  if (style.stamps.size() + 3 * text.size() > kMaxStamps) style.stamps.clear();
  struct Placed {
    const Stamp* stamp;
    int x;  // the pen's whole pixel from the origin
  };
  thread_local std::vector<Placed> placed;
  placed.clear();
  int64_t pen = 0;
  int64_t left = INT64_MAX, top = INT64_MAX, right = INT64_MIN, bottom = INT64_MIN;
  for (const char c : text) {
    const Stamp& stamp = stamp_of(style, c, static_cast<int>(pen & kPhaseMask));
    if (!stamp.usable) return draw_directly();
    const int x = static_cast<int>(pen >> kShift);
    if (!stamp.runs.empty()) {
      placed.push_back({&stamp, x});
      left = std::min<int64_t>(left, x + stamp.ink.x);
      right = std::max<int64_t>(right, x + stamp.ink.br().x);
      top = std::min<int64_t>(top, stamp.ink.y);
      bottom = std::max<int64_t>(bottom, stamp.ink.br().y);
    }
    pen += style.advance[c - kFirst] * style.hscale;
  }
  if (placed.empty()) return;  // spaces only: no ink
  // Only where all the ink keeps a pixel from every edge: cv::putText clips its fixed-point strokes
  // at the edges, and a stroke end up to half a pixel beyond ink on the first column or row moves
  // when clipped, which can drop pixels there.
  if (origin.x + left < 1 || origin.y + top < 1 || origin.x + right > image.cols - 1 ||
      origin.y + bottom > image.rows - 1) {
    return draw_directly();
  }
  // As cv::putText converts the colour.
  const cv::Vec3b ink(cv::saturate_cast<uint8_t>(colour[0]), cv::saturate_cast<uint8_t>(colour[1]),
                      cv::saturate_cast<uint8_t>(colour[2]));
  const bool grey = image.type() == CV_8UC1;
  for (const Placed& p : placed) {
    const int x0 = origin.x + p.x + p.stamp->ink.x;
    const int y0 = origin.y + p.stamp->ink.y;
    for (const Stamp::Run& run : p.stamp->runs) {
      if (grey) {
        uint8_t* row = image.ptr<uint8_t>(y0 + run.y) + x0 + run.x;
        std::fill(row, row + run.length, ink[0]);
      } else {
        cv::Vec3b* row = image.ptr<cv::Vec3b>(y0 + run.y) + x0 + run.x;
        std::fill(row, row + run.length, ink);
      }
    }
  }
}
