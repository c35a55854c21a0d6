// cv::putText at a fraction of its cost for short labels drawn over and over.
//
// cv::putText draws each character's Hershey strokes on their own, in 16.16 fixed point, in one
// colour with nothing blended: a text's pixels are the union of its characters' pixels. The pen
// moves by a whole number of font units times cvRound(scale * 65536) per character, and a
// character whose pen stands at a given fraction of a pixel (its phase) covers the same pixels
// wherever it is, up to a whole-pixel shift. Each (character, phase) is rendered once per thread
// into runs of pixels; a text is stamped from them, the same pixels as cv::putText, whether or not
// the whole text was seen before.
#pragma once

#include <string>

#include <opencv2/core.hpp>

/// Exactly cv::putText(image, text, origin, font, scale, colour, thickness, cv::LINE_8, false).
/// Printable ASCII text on a CV_8UC3 or CV_8UC1 picture is stamped where all its ink lies inside the picture,
/// a pixel from every edge; all else (other picture types, other characters, text on or over an
/// edge, unusual sizes, and pen phases that no prefix of one character and spaces gives, which
/// some scales that are no multiple of a half have) is drawn by cv::putText itself.
void put_text_stamped(cv::Mat& image, const std::string& text, cv::Point origin, int font, double scale,
                      const cv::Scalar& colour, int thickness);
