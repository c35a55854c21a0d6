// The preprocessor on seeded pictures: letterbox geometry (regions, bars and their bytes, the
// cut of keep_proportions=2), the resized pixels, planar conversion and colour exchange, and the
// YUV planes with the cropping scalars of a tensor set.
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "digest.hpp"
#include "input_data.hpp"
#include "kavra/tensor.hpp"
#include "preprocessor.hpp"

namespace {

using namespace morvane::kavra;

void add_region(digest::Digest& d, const Rect& r) {
  d.value(r.origin.x);
  d.value(r.origin.y);
  d.value(r.size.x);
  d.value(r.size.y);
}

void add_tensor(digest::Digest& d, const Tensor& t) {
  d.value(static_cast<uint64_t>(t.size()));
  d.bytes(t.data(), t.size());
}

Tensor picture_tensor(Layout layout, int h, int w, int c, const std::string& format,
                      DataType type = DataType::uint8, Quantization q = {}) {
  const Shape shape = layout == Layout::nchw ? Shape{1, c, h, w} : Shape{1, h, w, c};
  return Tensor(shape, layout, type, format, q);
}

std::vector<uint8_t> constant_picture(int w, int h, const std::vector<uint8_t>& colour) {
  std::vector<uint8_t> px(static_cast<size_t>(w) * h * colour.size());
  for (size_t i = 0; i < px.size(); ++i) px[i] = colour[i % colour.size()];
  return px;
}

// Rows and columns at each edge of an nhwc byte tensor whose every byte is `fill`: top, bottom,
// left, right.
void add_bars(digest::Digest& d, const Tensor& t, uint8_t fill) {
  const Dimensions dims = t.dimensions();
  const auto* p = static_cast<const uint8_t*>(t.data());
  const auto filled = [&](int y0, int y1, int x0, int x1) {
    for (int y = y0; y < y1; ++y)
      for (int x = x0; x < x1; ++x)
        for (int k = 0; k < dims.c; ++k)
          if (p[(static_cast<size_t>(y) * dims.w + x) * dims.c + k] != fill) return false;
    return true;
  };
  int top = 0, bottom = 0, left = 0, right = 0;
  while (top < dims.h && filled(top, top + 1, 0, dims.w)) ++top;
  while (bottom < dims.h - top && filled(dims.h - 1 - bottom, dims.h - bottom, 0, dims.w)) ++bottom;
  while (left < dims.w && filled(0, dims.h, left, left + 1)) ++left;
  while (right < dims.w - left && filled(0, dims.h, dims.w - 1 - right, dims.w - right)) ++right;
  d.value(top);
  d.value(bottom);
  d.value(left);
  d.value(right);
}

// Picture files typed by their extension ("rgb", "bgr" give the data its colour format), in a
// temporary directory that goes with the object.
class Files {
 public:
  Files() {
    char tmpl[] = "/tmp/kavra_digest_XXXXXX";
    if (mkdtemp(tmpl) != nullptr) dir = tmpl;
  }
  ~Files() {
    for (const std::string& f : written) std::remove(f.c_str());
    if (!dir.empty()) rmdir(dir.c_str());
  }
  Files(const Files&) = delete;
  Files& operator=(const Files&) = delete;

  std::string write(const std::string& name, const std::vector<uint8_t>& bytes) {
    const std::string path = dir + "/" + name;
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    written.push_back(path);
    return path;
  }

 private:
  std::string dir;
  std::vector<std::string> written;
};

}  // namespace

// One-colour pictures, so that every resized pixel is that colour whatever the resize filter's
// rounding: the tensor bytes show the bars and the placement exactly.
KAVRA_DIGEST_AREA(preprocess_letterbox) {
  digest::Random rng(0x1e77e4);
  struct Case {
    int in_w, in_h, c, t_w, t_h, kp;
  };
  std::vector<Case> cases = {{160, 120, 3, 64, 64, 1}, {120, 160, 3, 64, 64, 1}, {120, 160, 3, 64, 64, 2},
                             {200, 100, 3, 64, 63, 1}, {100, 201, 3, 63, 64, 1}, {100, 201, 3, 63, 64, 2},
                             {1, 1, 3, 9, 7, 1},       {1, 90, 1, 40, 40, 1},    {90, 1, 4, 40, 40, 1},
                             {150, 100, 3, 48, 32, 1}, {77, 77, 3, 30, 30, 2},   {160, 120, 3, 64, 64, 0}};
  for (int i = 0; i < 30; ++i) {
    Case c;
    c.in_w = 1 + rng.below(120);
    c.in_h = 1 + rng.below(120);
    const int channels[] = {1, 3, 4};
    c.c = channels[rng.below(3)];
    c.t_w = 1 + rng.below(60);
    c.t_h = 1 + rng.below(60);
    c.kp = rng.below(3);
    cases.push_back(c);
  }
  for (const Case& c : cases) {
    const uint8_t fill = static_cast<uint8_t>(rng.below(256));
    std::vector<uint8_t> colour(static_cast<size_t>(c.c));
    for (uint8_t& b : colour) b = static_cast<uint8_t>(fill + 1 + rng.below(255));  // never the fill
    const std::string format =
        "keep_proportions=" + std::to_string(c.kp) + " fill_color=" + std::to_string(fill);
    const std::vector<uint8_t> px = constant_picture(c.in_w, c.in_h, colour);
    const InputData data(px.data(), c.in_h, c.in_w, c.c);
    d.value(c.in_w);
    d.value(c.in_h);

    // Written straight into the tensor, through the nchw planes, and converted to floats.
    Tensor direct = picture_tensor(Layout::nhwc, c.t_h, c.t_w, c.c, format);
    Rect region{};
    d.value(Preprocessor().assign(direct, data, &region));
    add_region(d, region);
    add_tensor(d, direct);
    add_bars(d, direct, fill);
    Tensor planar = picture_tensor(Layout::nchw, c.t_h, c.t_w, c.c, format);
    d.value(Preprocessor().assign(planar, data, &region));
    add_region(d, region);
    add_tensor(d, planar);
    Tensor floats = picture_tensor(Layout::nhwc, c.t_h, c.t_w, c.c, format, DataType::float32);
    d.value(Preprocessor().assign(floats, data, &region));
    add_region(d, region);
    add_tensor(d, floats);

    // A cut must drop exactly the rows below the region: given another colour they vanish.
    if (region.size.y > 0 && region.size.y < c.in_h) {
      std::vector<uint8_t> two = px;
      const size_t kept = static_cast<size_t>(region.size.y) * c.in_w * c.c;
      for (size_t k = kept; k < two.size(); ++k) two[k] = static_cast<uint8_t>(~two[k]);
      const InputData cut(two.data(), c.in_h, c.in_w, c.c);
      Tensor t = picture_tensor(Layout::nhwc, c.t_h, c.t_w, c.c, format);
      d.value(Preprocessor().assign(t, cut, &region));
      add_region(d, region);
      add_tensor(d, t);
    }
  }
}

// Resized pixels of seeded pictures: stb_image_resize's own filter arithmetic, compiled into the
// support library without contracted multiply-adds, so every processor gives the same bytes. The
// last pictures are large enough to be made in bands of rows.
KAVRA_DIGEST_AREA(preprocess_resize) {
  digest::Random rng(0x2e512e);
  struct Case {
    int in_w, in_h, c, t_w, t_h, kp;
  };
  const Case cases[] = {{96, 72, 3, 40, 40, 1},     {40, 30, 3, 96, 80, 1},     {64, 64, 3, 37, 23, 0},
                        {50, 90, 1, 32, 32, 2},     {33, 17, 4, 50, 40, 1},     {120, 40, 3, 64, 64, 1},
                        {640, 360, 3, 320, 320, 1}, {200, 300, 4, 400, 400, 1}, {480, 640, 3, 320, 200, 2}};
  for (const Case& c : cases) {
    const std::vector<uint8_t> px = rng.bytes(static_cast<size_t>(c.in_w) * c.in_h * c.c);
    // Half the pictures smooth (a gradient with some noise), half plain noise.
    std::vector<uint8_t> smooth(px.size());
    for (int y = 0; y < c.in_h; ++y)
      for (int x = 0; x < c.in_w; ++x)
        for (int k = 0; k < c.c; ++k) {
          const size_t i = (static_cast<size_t>(y) * c.in_w + x) * c.c + k;
          smooth[i] = static_cast<uint8_t>(x * 2 + y * 3 + k * 40 + (px[i] & 7));
        }
    const std::string format = "keep_proportions=" + std::to_string(c.kp) + " fill_color=0";
    const std::vector<uint8_t>* pictures[] = {&px, &smooth};
    for (const std::vector<uint8_t>* pic : pictures) {
      const InputData data(pic->data(), c.in_h, c.in_w, c.c);
      Tensor t = picture_tensor(Layout::nhwc, c.t_h, c.t_w, c.c, format);
      Rect region{};
      d.value(Preprocessor().assign(t, data, &region));
      add_region(d, region);
      add_tensor(d, t);
    }
  }
}

// Pictures of the tensor's own size: nhwc to nchw (three-channel vector split with its tails,
// and the general path), red/blue exchange both ways, element conversion, and batches of raw
// bytes.
KAVRA_DIGEST_AREA(preprocess_planar) {
  digest::Random rng(0x91a4a);
  Files files;
  struct Size {
    int w, h;
  };
  const Size sizes[] = {{7, 5}, {16, 3}, {33, 9}, {5, 1}, {64, 2}};
  const char* formats[] = {"", "rgb", "bgr"};
  const Layout layouts[] = {Layout::nhwc, Layout::nchw};
  for (const Size& s : sizes) {
    const std::vector<uint8_t> px = rng.bytes(static_cast<size_t>(s.w) * s.h * 3);
    const std::string name = "pic_" + std::to_string(s.w) + "x" + std::to_string(s.h);
    const InputData rgb(files.write(name + ".rgb", px));
    const InputData bgr(files.write(name + ".bgr", px));
    const InputData plain(px.data(), s.h, s.w, 3);
    for (const InputData* data : {&rgb, &bgr, &plain}) {
      for (const char* f : formats) {
        for (Layout layout : layouts) {
          Tensor t = picture_tensor(layout, s.h, s.w, 3, f);
          Rect region{};
          d.value(Preprocessor().assign(t, *data, &region));
          add_region(d, region);
          add_tensor(d, t);
        }
      }
    }
    Tensor q = picture_tensor(Layout::nchw, s.h, s.w, 3, "bgr", DataType::int8, {true, 0.5f, -3});
    d.value(Preprocessor().assign(q, rgb, nullptr));
    add_tensor(d, q);
    Tensor f = picture_tensor(Layout::nchw, s.h, s.w, 3, "bgr", DataType::float16);
    d.value(Preprocessor().assign(f, rgb, nullptr));
    add_tensor(d, f);

    // One, two and four channels take the general planar path.
    for (int c : {1, 2, 4}) {
      const std::vector<uint8_t> pc = rng.bytes(static_cast<size_t>(s.w) * s.h * c);
      const InputData data(pc.data(), s.h, s.w, c);
      Tensor t = picture_tensor(Layout::nchw, s.h, s.w, c, "");
      d.value(Preprocessor().assign(t, data, nullptr));
      add_tensor(d, t);
    }
    // A batch of two raw pictures.
    const std::vector<uint8_t> batch = rng.bytes(static_cast<size_t>(s.w) * s.h * 3 * 2);
    const InputData raw(batch.data(), batch.size(), InputType::raw, Shape{2, s.h, s.w, 3}, Layout::nhwc);
    Tensor t(Shape{2, 3, s.h, s.w}, Layout::nchw, DataType::uint8, "");
    d.value(Preprocessor().assign(t, raw, nullptr));
    add_tensor(d, t);
  }
}

// NV12 / NV21 luma and chroma into their tensors, one by one and as a set with the cropping
// scalars.
KAVRA_DIGEST_AREA(preprocess_yuv) {
  digest::Random rng(0x9e12);
  struct Size {
    int w, h;  // chroma tensor size; the picture is 2w x 2h
  };
  const Size sizes[] = {{5, 3}, {8, 8}, {17, 4}, {32, 9}};
  for (const Size& s : sizes) {
    const int W = 2 * s.w, H = 2 * s.h;
    const std::vector<uint8_t> yuv = rng.bytes(static_cast<size_t>(W) * H * 3 / 2);
    for (InputType type : {InputType::nv12, InputType::nv21}) {
      const InputData data(yuv.data(), yuv.size(), type, Shape{}, Layout::none);
      const char* chroma = type == InputType::nv12 ? "uv8" : "vu8";
      std::vector<Tensor> list;
      list.push_back(picture_tensor(Layout::nhwc, H, W, 1, "y8"));
      list.push_back(picture_tensor(Layout::nhwc, H, W, 1, "", DataType::float32));
      list.push_back(picture_tensor(Layout::nhwc, s.h, s.w, 2, chroma));
      list.push_back(picture_tensor(Layout::nchw, s.h, s.w, 2, chroma));
      list.push_back(picture_tensor(Layout::nchw, s.h, s.w, 2, "", DataType::int16));
      for (Tensor& t : list) {
        Rect region{};
        d.value(Preprocessor().assign(t, data, &region));
        add_region(d, region);
        add_tensor(d, t);
      }

      Tensors set;
      set.push_back(picture_tensor(Layout::nhwc, H, W, 1, "y8"));
      set.push_back(picture_tensor(Layout::nchw, s.h, s.w, 2, chroma));
      for (int k = 0; k < 4; ++k) set.push_back(Tensor(Shape{1}, Layout::none, DataType::int32, ""));
      for (const Rect roi : {Rect{}, Rect{{3, 1}, {s.w, s.h}}}) {
        Preprocessor p;
        p.set_roi(roi);
        Rect region{};
        d.value(p.assign(set, data, 0, &region));
        add_region(d, region);
        for (const Tensor& t : set) add_tensor(d, t);
      }
    }
  }
}
