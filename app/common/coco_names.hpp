// The 80 COCO detection class names, shared by the object and the segmentation programs.
#pragma once

#include <string>
#include <vector>

/// The names in their standard order, index 0 "person" to 79 "toothbrush".
const std::vector<std::string>& coco_class_names();
